# Big integers: digits of pi from an unbounded spigot, factorials and their
# digit sums, Fibonacci numbers by fast doubling, modular powers and
# conversion of big values to decimal text.

PI_DIGITS = 1000
PI_REPEATS = 20


def pi_digits(count):
    # Each step either emits a digit or takes in one more term of the series.
    q, r, t, k, n, l = 1, 0, 1, 1, 3, 3
    out = []
    while len(out) < count:
        if 4 * q + r - t < n * t:
            out.append(n)
            q, r, n = 10 * q, 10 * (r - n * t), (10 * (3 * q + r)) // t - 10 * n
        else:
            q, r, t, k, n, l = q * k, (2 * q + r) * l, t * l, k + 1, (q * (7 * k + 2) + r * l) // (t * l), l + 2
    return out


def factorial(n):
    f = 1
    for i in range(2, n + 1):
        f *= i
    return f


def fib_pair(n):
    # (F(n), F(n + 1)) by fast doubling.
    if n == 0:
        return 0, 1
    a, b = fib_pair(n >> 1)
    c = a * (2 * b - a)
    d = a * a + b * b
    if n & 1:
        return d, c + d
    return c, d


def digit_sum(v):
    return sum(int(ch) for ch in str(v))


pi_sum = 0
for rep in range(PI_REPEATS):
    digits = pi_digits(PI_DIGITS - 25 * rep)
    pi_sum += sum(digits)
print("pi", "".join(str(d) for d in digits[:20]), pi_sum)
residues = 0
for n in range(300, 500):
    f = factorial(n)
    residues = (residues + f % 1000000007) % 1000000007
print("factorial", digit_sum(f), len(str(f)), residues)
for n in range(4000, 5000, 2):
    F, _ = fib_pair(n)
print("fib", len(str(F)), F % 1000000007, F >> 3400)
m = (1 << 127) - 1


def modpow(b, e, m):
    # Square-and-multiply by hand: the board's builtin pow takes no modulus.
    r = 1
    b %= m
    while e:
        if e & 1:
            r = r * b % m
        b = b * b % m
        e >>= 1
    return r


print("pow", modpow(3, 10 ** 6, m), modpow(2, m - 1, m))
x = 1
for i in range(1, 500):
    x = x * (2 ** 64 + i) // (i + 1) + (x & 0xFFFF)
print("mixed", x % 999999937, x.bit_length(), -x // 12345 % 1000)
