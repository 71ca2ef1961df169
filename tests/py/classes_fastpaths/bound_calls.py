# Calls that pass an instance ahead of the caller's arguments: __init__ of
# every argument shape, bound methods called through a value, special
# methods, and raises from inside that must leave later calls sound.


class Args:
    def __init__(self, *args, **kw):
        self.args = args
        self.kw = sorted(kw.items())

    def method(self, a, b=2, *rest, c=3, **more):
        return (a, b, rest, c, sorted(more.items()))


cases = [
    ((), {}),
    ((1,), {}),
    ((1, 2, 3, 4, 5, 6, 7), {}),
    ((), {"x": 1}),
    ((1, 2), {"x": 1, "y": 2, "z": 3}),
    (tuple(range(100)), {}),
    (tuple(range(40)), {"k%d" % i: i for i in range(30)}),
]
for args, kw in cases:
    a = Args(*args, **kw)
    print(len(a.args), a.args[:3], a.args[-2:], len(a.kw), a.kw[:2])

m = Args().method
for args, kw in [((1,), {}), ((1, 5), {}), ((1, 5, 6, 7), {"c": 9}), ((1,), {"q": 0, "b": 4}),
                 (tuple(range(100)), {"c": -1, "z": 1})]:
    r = m(*args, **kw)
    print(r[0], r[1], len(r[2]), r[2][:2], r[3], r[4])


class Strict:
    def __init__(self, a, b):
        if a > b:
            raise ValueError("a > b")
        self.a = a
        self.b = b


made = 0
for a, b in [(1, 2), (3, 1), (2, 2), (5, 0), (0, 9)]:
    try:
        s = Strict(a, b)
        made += s.b - s.a
    except ValueError as e:
        print("refused", a, b, e)
for bad in [(), (1,), (1, 2, 3)]:
    try:
        Strict(*bad)
    except TypeError:
        print("TypeError for", len(bad))
print("made", made)


class Node:
    def __init__(self, depth):
        self.child = Node(depth - 1) if depth else None
        self.depth = depth

    def total(self, acc=0):
        return self.child.total(acc + self.depth) if self.child else acc


print(Node(30).total(), Node(30).total(acc=100))
f = Node(3).total
print(f(), f(1), [f(i) for i in range(3)])


class Num:
    def __init__(self, v):
        self.v = v

    def __add__(self, other):
        if not isinstance(other, Num):
            raise TypeError("only Num")
        return Num(self.v + other.v)

    def __call__(self, *more):
        return self.v + sum(more)


n = Num(1)
for k in range(5):
    n = n + Num(k)
print(n.v, n(), n(1, 2, 3), n(*range(50)))
try:
    n + 1
except TypeError as e:
    print("raised", e)
print((n + Num(1)).v)
