# sum, min, max and len over lists and tuples (read in place) and over other
# iterables: the same results, the same first-of-equals, overflow into big
# ints, mixed numbers, and lists changed by the operators they call.

cases = [
    [],
    [5],
    [3, 1, 2],
    (3, 1, 2),
    [1073741823, 1],
    [-1073741824, -1],
    [1073741823, 1073741823, -1073741823],
    [2 ** 40, 1, -(2 ** 40)],
    [1, 2.5, 3],
    (1.5, 1, True),
    [True, True, 1],
    [1, 1.0, True],
    [1.0, 1, True],
    range(5),
    {3: 0, 1: 0},
    "bca",
]
for c in cases:
    kind = type(c).__name__
    s = sum(c) if not isinstance(c, str) else None
    lo = min(c, default="empty")
    hi = max(c, default="empty")
    print(kind, len(c), s, repr(lo), repr(hi))
print(sum([1, 2], 10), sum((0.5, 0.25), 1), sum([[1], [2]], []), sum(((1,), (2,)), ()))
print(sum(x for x in [1, 2, 3]), min(iter([4, 2, 9])), max(x * 2 for x in (1, 7, 3)))
print(min([3, 1, 2], key=lambda v: -v), max((3, 1, 2), key=lambda v: -v))
print(min(["b", "a", "c"]), max(("b", "a", "c")), min([(2, 1), (1, 9), (1, 2)]))
print(max([1, 5, 5.0, 5]), min([2, 2.0, 2]), max([5.0, 5]), type(max([5, 5.0])).__name__)


class Grows:
    """An item whose comparison or sum appends to the list being read."""

    def __init__(self, target, v):
        self.target = target
        self.v = v

    def __radd__(self, other):
        if len(self.target) < 6:
            self.target.append(1)
        return other + self.v

    def __lt__(self, other):
        if len(self.target) < 6:
            self.target.append(0)
        return self.v < (other.v if isinstance(other, Grows) else other)

    def __gt__(self, other):
        if len(self.target) < 6:
            self.target.append(9)
        return self.v > (other.v if isinstance(other, Grows) else other)


a = [1, 2]
a.append(Grows(a, 10))
print(sum(a), len(a), a[3:])
b = [3]
b.append(Grows(b, 4))
print(min(b), len(b), b[2:])
c = [5]
c.append(Grows(c, 1))
print(max(c), len(c), c[2:])

shrink = [1, 2, 3, 4]


def key_pop(v):
    if shrink:
        shrink.pop()
    return v


print(min(shrink, key=key_pop), shrink)


class MyList(list):
    def __iter__(self):
        return iter([100, 200])

    def __len__(self):
        return 7


m = MyList([1, 2, 3])
print(sum(m), min(m), max(m), len(m))
for bad in [[1, "a"], ("a", 1)]:
    for name, f in (("sum", sum), ("min", min), ("max", max)):
        try:
            print(f(bad))
        except TypeError:
            print(name, "TypeError")
print(len((1, 2)), len([]), len(b"abc"), len(bytearray(b"ab")), len(()), len("h\u00e9"))
