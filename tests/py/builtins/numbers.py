# bin, hex, oct, divmod, pow and round on ints (small and long) and floats.
for v in [0, 5, -5, 255, 2**40, -(2**40)]:
    print(bin(v), hex(v), oct(v))
for a, b in [(7, 2), (-7, 2), (7, -2), (2**40, 3), (-(2**40), 7)]:
    print(divmod(a, b))
print(divmod(7.5, 2), divmod(-7.5, 2))
try:
    divmod(1, 0)
except ZeroDivisionError:
    print("ZeroDivisionError")
print(pow(2, 10), pow(2, 100), pow(2, -1), pow(2.0, 3))
for v in [2.5, 3.5, -2.5, -0.5, 0.5, 1.5, 7.49]:
    print(v, round(v), type(round(v)).__name__)
for v, n in [(25, -1), (35, -1), (-25, -1), (15, -1), (149, -2), (150, -2), (250, -2), (7, 0), (7, 3), (2**40 + 5, -1)]:
    print(v, n, round(v, n))
for v, n in [(1.25, 1), (2.5, 0), (1234.5, -2), (0.125, 2)]:
    print(v, n, round(v, n))
print(round(True), round(5, None))
inf = 1e300 * 1e300
for bad in [inf - inf, inf]:
    try:
        round(bad)
    except (ValueError, OverflowError) as e:
        print(type(e).__name__)
