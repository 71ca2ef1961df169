# Products of small ints that leave the small-int range, and // and % of
# int objects by small ints, at the edges of the ranges and every sign
# combination: the double-word paths must give the digit-array results.
S_MAX = 2**30 - 1
S_MIN = -2**30
factors = [S_MAX, S_MIN, S_MAX - 1, S_MIN + 1, 32768, -32768, 32769, 46341, -46341, 65536, 7919, -1, 2, 3]
for a in factors:
    for b in factors:
        p = a * b
        q = a
        q *= b
        print(a, b, p, q == p, type(p).__name__)

dividends = [2**30, -2**30 - 1, 2**31, -2**31, 2**32 + 5, -(2**32) - 5, 2**62 - 1, -2**62, 2**63 - 1,
             -2**63, -2**63 + 1, 2**63, -2**63 - 1, 2**64 + 7, -(2**64) - 7, 5003 * 135589, 2**100 + 3]
divisors = [1, -1, 2, -2, 3, -3, 5003, -5003, S_MAX, S_MIN, 65536, -65535]
for a in dividends:
    for b in divisors:
        r = a % b
        q = a // b
        x = a
        x %= b
        y = a
        y //= b
        print(a, b, q, r, x == r, y == q, q * b + r == a, divmod(a, b) == (q, r))

for a in (2**40, -2**40, 2**70):
    for op in ("a % 0", "a // 0", "a % False"):
        try:
            eval(op)
        except ZeroDivisionError as e:
            print(op, "ZeroDivisionError")

class Big(int):
    def __mod__(self, other):
        return "own mod"
    def __floordiv__(self, other):
        return "own floordiv"

b = Big(2**40)
print(b % 7, b // 7, True % 1, 2**40 % True)
total = 0
for i in range(130000, 140000):
    total += (i * 7919) % 5003 + (i * -7919) // 5003
print(total)

# + and - of int objects and small ints, either side, across the small-int
# edges and the double-word edges.
bigs = [2**30, -2**30 - 1, 2**31 + 7, -2**40, 2**62, 2**63 - 2, 2**63 - 1, -2**63, -2**63 + 1, 2**63, 2**64 + 1]
smalls = [0, 1, -1, 2, S_MAX, S_MIN, 12345]
for a in bigs:
    for b in smalls:
        s1 = a + b
        s2 = b + a
        d1 = a - b
        d2 = b - a
        x = a
        x += b
        y = b
        y -= a
        print(a, b, s1, s1 == s2, d1, d2, x == s1, y == d2, type(a - a + b).__name__)
acc = 0
for i in range(40000, 40100):
    acc += i * i + 3 * i - i * i
print(acc)
