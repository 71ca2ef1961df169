# Sequence unpacking and starred assignment, with the length errors.
a, b = 1, 2
a, b = b, a
print(a, b)
(x, y), z = (1, 2), 3
print(x, y, z)
first, *rest = [1, 2, 3, 4]
print(first, rest)
*init, last = range(5)
print(init, last)
h, *mid, t = "abcde"
print(h, mid, t)
p, *q, r = (1, 2)
print(p, q, r)
for bad in [[1, 2, 3], [1]]:
    try:
        a, b = bad
    except ValueError:
        print("ValueError", len(bad))
try:
    a, *b, c = (1,)
except ValueError:
    print("ValueError starred")
def g():
    yield 1
    yield 2
m, n = g()
print(m, n)
try:
    m, n = iter([1, 2, 3])
except ValueError:
    print("ValueError iterator")
