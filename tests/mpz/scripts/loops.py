# Values that grow in loops: factorials, Fibonacci numbers, digit sums.
f = 1
for i in range(1, 101):
    f *= i
print(f)
a, b = 0, 1
for i in range(300):
    a, b = b, a + b
print(a)
s = 0
n = f
while n:
    s += n % 10
    n //= 10
print(s)
t = 0
for i in range(200):
    t = (t << 7) ^ (i * 2654435761)
print(t)
print(t >> 1000, t >> 100)
