# enumerate, zip, map, filter and reversed: results, argument rules and the
# way errors of the underlying iterators pass through.


def err(f):
    try:
        r = f()
        print("no error", r)
    except Exception as e:
        print(type(e).__name__)


# enumerate
print(list(enumerate("ab", 5)))
print(list(enumerate(start=1, iterable=[])))
print(list(enumerate(iterable="xy", start=-1)))
print(list(enumerate([])))
e = enumerate([10, 20])
print(iter(e) is e, next(e), next(e))
err(lambda: next(e))
err(lambda: enumerate(5))
err(lambda: enumerate())
err(lambda: enumerate([1], 2, 3))
err(lambda: enumerate([1], "a"))
big = enumerate("ab", 2**30 - 1)
print(list(big))

# zip
print(list(zip()))
a = iter([1, 2, 3])
print(list(zip(a, "ab")))
print(list(a))
print(list(zip("abc", range(10), [True, False, None])))
print(list(zip([1])))
err(lambda: zip(1, [2]))
err(lambda: zip(x=[1]))
z = zip("a")
print(iter(z) is z)

# map
print(list(map(pow, [2, 3], [3, 2])))
print(list(map(str, range(3))))
print(list(map(lambda x, y, z: x + y + z, "ab", "cde", "fgh")))
print(list(map(abs, [])))
err(lambda: map(abs))
err(lambda: map())
err(lambda: map(abs, 3))
err(lambda: list(map(abs, ["x"])))
err(lambda: list(map(5, [1])))

# filter
print(list(filter(None, [0, 1, "", "a", [], [0], None, 2.5])))
print(list(filter(lambda x: x % 2, range(10))))
print(list(filter(lambda x: x > 100, range(10))))
err(lambda: filter(None))
err(lambda: filter(None, [1], [2]))
err(lambda: filter(None, 7))
err(lambda: list(filter(lambda x: 1 / x, [1, 0])))

# reversed
print(list(reversed([1, 2, 3])))
print(list(reversed((1, 2, 3))))
print(list(reversed("abc")))
print(list(reversed(range(4))))
print(list(reversed(b"xy")))
print(list(reversed([])))
d = {"a": 1, "b": 2, "c": 3}
print(list(reversed(d)) == list(d)[::-1], list(reversed({"k": 0})))
err(lambda: reversed(5))
err(lambda: reversed(x for x in [1]))
err(lambda: reversed())
err(lambda: reversed([1], [2]))
l = [1, 2, 3, 4]
r = reversed(l)
print(next(r))
l.clear()
print(list(r))


class OwnReversed:
    def __reversed__(self):
        return "own"


print(reversed(OwnReversed()))


class Seq:
    def __len__(self):
        return 3

    def __getitem__(self, i):
        return i * 10


print(list(reversed(Seq())))


class LenOnly:
    def __len__(self):
        return 2


err(lambda: reversed(LenOnly()))


class BadIndex:
    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise KeyError(i)


err(lambda: list(reversed(BadIndex())))


# errors raised by an underlying iterator pass through unchanged
def gen():
    yield 1
    raise ValueError("boom")


for f in (enumerate, lambda g: zip(g, g), lambda g: map(abs, g), lambda g: filter(None, g)):
    try:
        print(list(f(gen())))
    except ValueError as ex:
        print("ValueError", ex)

# nesting
print(sorted(dict(zip("abc", map(lambda x: x * x, filter(None, reversed(range(4)))))).items()))
print([i for i, _ in enumerate(zip("ab", "cd"))])
