# List paths with a quick case beside the general one: copying a list or
# tuple into a new list, sorting small ints (compared as words) next to big
# ints, floats and mixed values, popping the last item or another one, and
# built-in methods called with a wrong argument count.

# list() of a list or tuple is a copy; of other iterables it is gathered.
src = [3, 1, 2]
cases = [src, (4, 5), [], (), range(3), "ab", {7: 0}, (x for x in (8, 9))]
for c in cases:
    r = list(c)
    print(type(c).__name__, r, r is c)
copy = list(src)
copy.append(0)
print(src, copy)
sub = type("sub", (list,), {})
s = sub([5, 6])
print(type(list(s)).__name__, list(s))

# Small ints sort by value across the sign and around the small-int limits;
# other numbers take the general comparison.
big = 1 << 40
values = [
    [5, -3, 0, 7, -3, 2],
    [2**30 - 1, -(2**30), 2**30, -(2**30) - 1, 0, big, -big],
    [3, 1.5, -2, 2.5, big, 0.0],
    [True, 2, False, -1],
    [1, 1, 1],
    [9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1],
]
for v in values:
    print(sorted(v), sorted(v, reverse=True), sorted(v, key=lambda x: -x))

# A key of small ints, and keys that are tuples.
rows = [(i * 37 % 11, -i) for i in range(12)]
print(sorted(rows, key=lambda p: p[0] * 1000 + p[1]))
print(sorted(rows))
# Tuples whose leading small ints are equal go on to other items and to the
# lengths; other leading items take the general comparison.
print(sorted([(1, "b"), (1, "a"), (0, "c"), (0,), (1,), (2, "a", 1), (2, "a"), (-1, "z")]))
print(sorted([(1.5, 2), (1, 3), (big, 0), (1, 2), (-big, 5), (1, 2, 0)], reverse=True))
print(sorted([(3, 2), (3, 2), (3, 1)], key=lambda t: t))

# Mixed values that cannot be ordered raise TypeError.
for bad in ([1, "a"], ["a", 1], [None, 2]):
    try:
        sorted(bad)
        print("sorted")
    except TypeError:
        print("TypeError")

# Popping from the end and from elsewhere.
a = list(range(10))
print(a.pop(), a.pop(-1), a.pop(0), a.pop(3), a)
while a:
    a.pop()
print(a)
try:
    a.pop()
except IndexError:
    print("IndexError")

# Built-in methods and functions called with a wrong number of arguments.
calls = [
    lambda: [].append(),
    lambda: [].append(1, 2),
    lambda: [].insert(1),
    lambda: [].reverse(1),
    lambda: [1].pop(0, 1),
    lambda: [].append(x=1),
    lambda: [1].index(),
    lambda: len(),
    lambda: len([], []),
]
for c in calls:
    try:
        c()
        print("no error")
    except TypeError:
        print("TypeError")

# Searching and comparing items: small ints and interned strings compare by
# their words, everything else (equal floats and bools, big ints, strings
# made at run time) by the general equality.
part = "ab"
made = part + "cd"
items = [1, 2.0, True, 1 << 40, "abcd", made, (1, 2), None, -5]
probes = [1, 2, 1.0, 0, 1 << 40, (1 << 40) + 1, "abcd", made, "abc" + "d", (1, 2), None, -5, 5, "x"]
for p in probes:
    print(repr(p), p in items, p in tuple(items), items.count(p), tuple(items).count(p))
    try:
        print(items.index(p), tuple(items).index(p))
    except ValueError:
        print("ValueError")
print(items == list(items), [1, "x", 2] == [1, "x", 2.0], [1, "x"] < [1, "y"], (1, "x") == (1.0, "x"))
print([1, 2, 3] == [1, 2, 4], (made, 1) == ("abcd", 1), ["a", 1] == ["a", 1], ("a", 2) < ("a", 3))

# tuple() of a list is a copy of its items, of a tuple the tuple itself.
src = [1, [2], "three"]
t = tuple(src)
src.append(4)
print(t, tuple(()), tuple([]), tuple(t) is t, type(tuple(sub([1]))).__name__)
