# Integer loops on small ints: arithmetic, comparisons, shifts and masks.
# Every intermediate value stays below 2**30 so it fits a small-int word.

LIMIT = 75000
MASK = (1 << 16) - 1


def collatz_steps(n):
    steps = 0
    while n != 1:
        if n & 1:
            n = 3 * n + 1
        else:
            n >>= 1
        steps += 1
    return steps


def gcd(a, b):
    while b:
        a, b = b, a % b
    return a


def mix(seed, rounds):
    x = seed
    for i in range(rounds):
        x ^= (x << 5) & MASK
        x ^= x >> 7
        x = (x * 12829 + i) & MASK
    return x


longest = 0
longest_at = 0
total = 0
for n in range(1, LIMIT):
    s = collatz_steps(n)
    total += s
    if s > longest:
        longest = s
        longest_at = n

g = 0
for a in range(1, 900):
    for b in range(a, 900, 7):
        g += gcd(a * 7 + 1, b * 3 + 2)

print("collatz", total, longest, longest_at)
print("gcd", g)
print("mix", mix(12345, 400000))
