# collections.namedtuple: construction rules, field access, printing and the
# tuple behaviour underneath.
from collections import namedtuple


def err(f):
    try:
        r = f()
        print("no error", r)
    except Exception as e:
        print(type(e).__name__)


P = namedtuple("P", "x y")
p = P(1, y=2)
print(p)
print(repr(p), str(p))
print(p.x, p.y, p[0], p[1], p[-1])
print(P(1, 2) == (1, 2), (1, 2) == P(1, 2), P(1, 2) != (1, 3))
print(len(p), list(p), tuple(p), 2 in p)
print(p + (3,), p[0:1], p * 2)
print(hash(P(1, 2)) == hash((1, 2)))
print(isinstance(p, tuple), isinstance(p, P), type(p) is P)
print(P(y=5, x=4))
x, y = P(7, 8)
print(x, y)
print(P(1, 2) < P(1, 3), sorted([P(2, 1), P(1, 2)]))
print(p.count(1), p.index(2))

err(lambda: P(1))
err(lambda: P(1, 2, 3))
err(lambda: P(1, x=2))
err(lambda: P(1, z=2))
err(lambda: P(x=1, y=2, z=3))
err(lambda: P())
err(lambda: p.z)


def store():
    P(1, 2).x = 5


def delete():
    del p.x


err(store)
err(delete)

Q = namedtuple("Q", ["a", "b", "c"])
print(Q(1, "s", [3]))
R = namedtuple("R", ("only",))
print(R(None), R(only=R(0)))
T = namedtuple("T", "  spaced\tfields\nhere ")
print(T(1, 2, 3))
E = namedtuple("E", "")
print(E(), len(E()), E() == ())
err(lambda: namedtuple("X", 5))
err(lambda: namedtuple("X"))
# every namedtuple type is separate
print(P(1, 2) == Q(1, 2, 3), P(1, 2) == Q(1, 2, 3)[:2])
print({P(1, 2): "a"}[(1, 2)])
