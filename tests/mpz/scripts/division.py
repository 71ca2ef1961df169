# Long division at its corners: one-digit divisors, dividend and divisor of
# equal length, every normalisation shift of the divisor's top digit,
# quotient estimates that need one or two refinement steps or the final
# add-back, and all four sign combinations of each. Checked also by
# multiplying back, so that a wrong pair that prints the same fails too.

# Pairs whose quotient digits hit the estimate's corrections with 16-bit
# digits: the add-back after the subtraction went negative ...
ADD_BACK = [
    (0xFFFFFFFF7FFF881D85128000, 0xFFFFFFFFFFFF7FFF0000),
    (0xE4A08000800021CA9CBA2279FFFF, 0x180000000FFFF),
    (0x7FFF00000001FFFF7FFF0000, 0x10000000100018000),
    (0x10001FFFF0001FFFF, 0x17FFFFFFF),
    (0x80000001FFFF000000010001, 0x7FFFFFFFFFFF0001),
    (0xFFFF000000018000FFFF8000, 0xFFFF00008000),
]
# ... and two refinement steps of the estimate.
REFINE_TWICE = [
    (0xFFFF00010000A16C, 0x8000FFFF0001),
    (0xFFFF4AEC7FFF7FFFFFFF, 0x8000FFFF),
    (0x100005D99183E, 0x14017FFFF),
    (0x1FFFF80008000FFFF0000, 0x10001FFFF),
]


def check(a, b):
    q, r = divmod(a, b)
    ok = q * b + r == a and (r == 0 or (r < 0) == (b < 0)) and abs(r) < abs(b)
    ok = ok and a // b == q and a % b == r
    return "%x %x %s" % (q, r, "ok" if ok else "BAD")


def all_signs(a, b):
    return [check(sa * a, sb * b) for sa in (1, -1) for sb in (1, -1)]


def show(title, pairs):
    for a, b in pairs:
        print(title, " ".join(all_signs(a, b)))


show("add-back", ADD_BACK)
show("refine", REFINE_TWICE)

# One-digit divisors against long dividends, including the largest digit.
long_value = 3 ** 200 + 12345
show("short", [(long_value, d) for d in (1, 2, 3, 7, 10, 255, 0x8000, 0xFFFF)])
show("short-small", [(0x10000, 0xFFFF), (0xFFFFFFFF, 0xFFFF), (5, 0xFFFF)])

# Divisors with their top digit at every bit length, so every shift 0..15
# is taken; the dividend is a little longer and a lot longer.
pairs = []
for bits in range(17, 33):
    d = (1 << (bits - 1)) | 0x5A5A
    pairs.append(((7 ** 40) | 1, d))
    pairs.append((2 ** 400 - 1, d * 0x10001 + 3))
show("shift", pairs)

# Equal lengths: quotient 0, 1 or a few, and the equal magnitudes.
x = 2 ** 160 + 2 ** 80 + 99
show("equal-len", [(x, x), (x, x + 1), (x + 1, x), (x * 3, x + x // 2), (2 ** 176 - 1, 2 ** 160 + 1)])

# Dividend shorter than the divisor, with the floor step needing room for
# the divisor's digits.
show("shorter", [(5, 2 ** 100 + 7), (2 ** 40 + 1, 2 ** 200 - 1), (0, 2 ** 90)])

# Quotients of one digit on long numbers, as in digit-by-digit generators.
big = 10 ** 300 + 1
show("one-digit-quotient", [(big * k + k * 7, big) for k in (1, 9, 65535)])

# Operands reused as results: the same object on both sides.
y = 2 ** 130 + 5
print("self", y // y, y % y, divmod(y, y), (-y) // y, (-y) % y)
z = 2 ** 100 + 3
z //= 7
print("inplace", z)
z %= 2 ** 40 + 1
print("inplace", z)

# Modular products as the hand-written modular powers do them.
m = (1 << 127) - 1
acc, base = 1, 3
for _ in range(200):
    acc = acc * base % m
    base = base * base % m
print("modprod", acc, base)
