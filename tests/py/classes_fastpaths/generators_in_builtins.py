# Generators consumed by built-in functions (which take their values
# through the general next-value call) and by for loops: values, return
# values, exceptions from the body, finished and running generators.


def count(n, ret=None):
    for i in range(n):
        yield i
    return ret


def failing(n):
    yield from range(n)
    raise ValueError("body failed after %d" % n)


def leaks_stop(n):
    yield from range(n)
    raise StopIteration("inside")


consumers = [
    ("sum", sum),
    ("list", list),
    ("tuple", tuple),
    ("sorted", lambda g: sorted(g, reverse=True)),
    ("max", lambda g: max(g, default="empty")),
    ("min", lambda g: min(g, default="empty")),
    ("zip", lambda g: list(zip(g, "abcdef"))),
    ("enumerate", lambda g: list(enumerate(g))),
    ("map", lambda g: list(map(lambda v: v * v, g))),
    ("filter", lambda g: list(filter(lambda v: v % 2, g))),
    ("any", any),
    ("all", all),
    ("join", lambda g: "-".join(str(v) for v in g)),
    ("set", lambda g: sorted(set(g))),
    ("dict", lambda g: dict((v, v + 1) for v in g)),
    ("for", lambda g: [v for v in g]),
]
makers = [
    ("count(0)", lambda: count(0)),
    ("count(4)", lambda: count(4, "done")),
    ("failing(3)", lambda: failing(3)),
    ("leaks_stop(2)", lambda: leaks_stop(2)),
]
for cname, consume in consumers:
    row = []
    for mname, make in makers:
        try:
            row.append(repr(consume(make())))
        except Exception as e:
            row.append(type(e).__name__ + ":" + str(e))
    print(cname, row)

# next() with and without a default; a finished generator stays finished.
g = count(2, "ret")
print(next(g), next(g), next(g, "default"), next(g, "default"))
try:
    next(g)
except StopIteration as e:
    print("StopIteration", e.args)
g = count(3, "ret")
print(sum(g), sum(g), list(g))

# A generator that consumes itself through a built-in is already running.
def selfish():
    yield sum(me)


me = selfish()
try:
    next(me)
except ValueError:
    print("ValueError: generator already executing")

# The value of a generator's return reaches yield from, but not sum.
def outer():
    r = yield from count(3, "inner result")
    yield r


print(list(outer()), sum(x for x in count(5)))
