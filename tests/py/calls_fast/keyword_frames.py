# Calls with keywords, star parameters and defaults get their frame from the
# interpreter as positional calls do; these cases check what that path must
# keep: binding errors raised at the call (caught by the caller, which goes
# on), exceptions handled inside such a callee and in its callers, the
# collection of star arguments into fresh objects, and deep recursion.


def kw(a, b=2, *, c=3):
    return (a, b, c)


def star(*args, **kwargs):
    return (args, sorted(kwargs.items()))


def handles(x, *, d):
    try:
        return 10 // x
    except ZeroDivisionError:
        return d


def deep(n, *rest, step=1):
    return deep(n + step, *rest, step=step)


def outer(**opts):
    try:
        return kw(**opts)
    except TypeError:
        return "outer caught"


print(kw(1), kw(1, c=5), kw(b=4, a=0), star(), star(1, 2, z=3, y=4))
print(handles(2, d="d"), handles(0, d="d"))
for opts in ({"a": 1}, {"b": 1}, {"a": 1, "e": 2}, {"a": 1, "c": 1, "b": 0}):
    print(outer(**opts))
for bad in (lambda: kw(1, a=2), lambda: kw(), lambda: kw(1, 2, 3), lambda: handles(1)):
    try:
        bad()
    except TypeError:
        print("TypeError")
# Every call keeps its own star objects.
first = star(1, k=1)
second = star(2, k=2)
print(first, second)
for attempt in range(2):
    try:
        deep(0, 1, 2, step=2)
    except RuntimeError:
        print("deep RuntimeError", attempt, kw(attempt, c=attempt))


def raises_inside(v, *, key):
    return {}[key] + v


def caller():
    try:
        raises_inside(1, key="missing")
    except KeyError as e:
        return "caller caught " + repr(e.args[0])


print(caller())
