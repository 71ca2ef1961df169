# Small-int arithmetic, comparisons and the edges of the small-int range.
for a, b in [(7, 2), (7, -2), (-7, 2), (-7, -2), (0, 5), (13, 13)]:
    print(a, b, a + b, a - b, a * b, a // b, a % b, divmod(a, b) if False else (a // b, a % b))
    print(a < b, a <= b, a > b, a >= b, a == b, a != b)
    print(a & b, a | b, a ^ b, ~a, -a, +a, abs(a))
print(1 >> 100, 5 >> 1, -5 >> 1, 3 << 4, 1 << 29)
print(2 ** 10, 3 ** 0, (-2) ** 3)
x = 10
x += 5
x -= 3
x *= 2
x //= 5
x %= 3
print(x)
big = 1073741823
print(big, -big - 1)
for bad in ["1 // 0", "1 % 0", "1 << -1"]:
    try:
        eval_result = None
        if bad == "1 // 0":
            1 // 0
        elif bad == "1 % 0":
            1 % 0
        else:
            1 << -1
    except ZeroDivisionError:
        print(bad, "ZeroDivisionError")
    except ValueError:
        print(bad, "ValueError")
print(int("42"), int("-7"), int(True), int(), int(" 12 "))
print(True + 1, False * 3, bool(0), bool(3))
