# Big-integer multiplication and division on their own: products of
# operands from one digit to a few thousand bits, long division of each
# product by one of its factors and by unrelated divisors, divmod with
# every sign, and modular reduction of a running product. The checksums
# fold the low bits and the lengths of the results.

MASK = (1 << 61) - 1


def make_values(count, seed, limbs):
    # Deterministic operands of growing size from a linear congruential mixer.
    vals = []
    x = seed
    for i in range(count):
        v = 0
        for _ in range(1 + i % limbs):
            x = (x * 1103515245 + 12345) & 0x7FFFFFFF
            v = (v << 31) | x
        vals.append(v | 1)
    return vals


def products(vals, rounds):
    check = 0
    for r in range(rounds):
        for i in range(len(vals)):
            a = vals[i]
            b = vals[(i * 7 + r) % len(vals)]
            p = a * b
            q, m = divmod(p, b)
            if q != a or m != 0:
                check ^= 1 << 60
            check = (check * 31 + (p & MASK) + p.bit_length()) & MASK
    return check


def divisions(vals, rounds):
    check = 0
    n = len(vals)
    for r in range(rounds):
        for i in range(n):
            a = vals[i] * vals[(i + r + 3) % n] + r
            d = vals[(i * 5 + r) % n] >> (i % 40)
            if d == 0:
                d = 12345
            q = a // d
            m = a % d
            check = (check * 131 + (q & MASK) + (m & 0xFFFFFF)) & MASK
            q2, m2 = divmod(-a, d)
            check = (check + (q2 & 0xFFFF) + (m2 & 0xFFFF)) & MASK
    return check


def small_divisors(v, rounds):
    # Division by one-digit and two-digit divisors, as base conversion does.
    check = 0
    for r in range(rounds):
        x = v + r
        while x:
            x, d = divmod(x, 10007 + r)
            check = (check * 7 + d) & MASK
    return check


def modular_products(vals, m, rounds):
    acc = 1
    for r in range(rounds):
        for v in vals:
            acc = acc * (v % m + r) % m
    return acc


vals = make_values(48, 20261220, 24)
big = make_values(12, 977, 130)
print("products", products(vals, 2700), products(big, 3000))
print("divisions", divisions(vals, 1800), divisions(big, 2000))
print("small", small_divisors(vals[-1] * vals[-2] * vals[-3], 2400))
m = (1 << 521) - 1
print("modprod", modular_products(vals, m, 4000) % 1000000007)
print("sizes", sum(v.bit_length() for v in vals + big), (vals[10] * vals[20]) // vals[30] % 999983)
