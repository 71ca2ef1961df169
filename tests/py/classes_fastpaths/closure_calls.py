# Closures called with every argument shape: the captured cells go ahead of
# the arguments, on the machine stack for a few words and on the heap past
# that, with keywords after them.


def make(*cells):
    a, b, c, d, e, f = (cells + (0,) * 6)[:6]
    shapes = {
        0: lambda *args, **kw: (args, sorted(kw.items())),
        1: lambda *args, **kw: (a, args, sorted(kw.items())),
        3: lambda *args, **kw: (a + b + c, args, sorted(kw.items())),
        6: lambda *args, **kw: (a + b + c + d + e + f, args, sorted(kw.items())),
    }
    return shapes[len(cells)]


for cells in [(), (1,), (1, 2, 3), (1, 2, 3, 4, 5, 6)]:
    fn = make(*cells)
    for args, kw in [((), {}), ((7,), {}), ((7, 8), {"k": 1}), (tuple(range(9)), {}),
                     ((1,), {"p": 1, "q": 2, "r": 3})]:
        print(len(cells), fn(*args, **kw))


def counter():
    n = 0

    def bump(by=1, *, twice=False):
        nonlocal n
        n += by * (2 if twice else 1)
        return n

    return bump


c = counter()
print([c(), c(5), c(by=2), c(1, twice=True), c(*[3]), c(**{"by": 4, "twice": True})])
try:
    c(1, 2)
except TypeError:
    print("TypeError")
print(c())
