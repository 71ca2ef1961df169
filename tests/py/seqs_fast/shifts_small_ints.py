# Shifts of small ints around the edges of the small-int range and of the
# machine word: counts of 0, 1, 29 to 33 and far beyond, negative values,
# results that leave the small ints, negative counts, and the in-place forms.

values = [0, 1, -1, 3, -3, 12345, -12345, 1073741823, -1073741824, 536870912, -536870913]
counts = [0, 1, 2, 29, 30, 31, 32, 33, 64, 100]
for v in values:
    left = []
    right = []
    for c in counts:
        left.append(v << c)
        right.append(v >> c)
    print(v, left)
    print(v, right)
for v in values:
    x = v
    x <<= 3
    y = v
    y >>= 3
    print(x, y, (v << 1) >> 1 == v, type(v << 31).__name__)
for v, c in [(1, -1), (-1, -1), (0, -5), (5, -1073741824)]:
    for name, f in (("<<", lambda a, b: a << b), (">>", lambda a, b: a >> b)):
        try:
            print(f(v, c))
        except ValueError:
            print(v, name, c, "ValueError")
print(True << 3, 5 >> True, (2 ** 40) >> 38, 3 << (2 ** 3))
