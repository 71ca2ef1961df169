# Built-in functions that take a range of argument counts, called with each
# count inside and outside their range, with and without keywords; and sort
# keys of every kind of callable. Calls within the range go to the native
# function directly, the others through the checking call, which must refuse
# them; keys of bytecode functions are called directly, the rest through the
# general call: all must sort alike.


def attempt(thunk):
    try:
        return repr(thunk())
    except TypeError:
        return "TypeError"
    except (IndexError, ValueError, AttributeError) as e:
        return type(e).__name__


class Box:
    size = 3


# (name, callable, argument lists); each argument list is tried as given.
a = [10, 20, 30, 40]
CASES = [
    ("pop", lambda *args: list(a).pop(*args), [(), (0,), (-1,), (1, 2), (9,)]),
    ("index", lambda *args: a.index(*args), [(), (20,), (20, 0), (20, 0, 4), (20, 0, 4, 5)]),
    ("min", min, [(), (3,), (3, 1), (3, 1, 2), ([4, 2],)]),
    ("max", max, [(), ([],), (3, 1), (3, 1, 2), ([4, 2],)]),
    ("getattr", getattr, [(), (a,), (Box, "size", None), (Box, "nope", 7), (Box, "nope", 7, 8)]),
    ("divmod", divmod, [(), (7,), (7, 2), (7, 2, 1)]),
    ("insert", lambda *args: (lambda l: (l.insert(*args), l))(list(a)), [(), (0,), (1, 5), (-1, 6), (1, 2, 3)]),
    ("setattr", setattr, [(), (Box,), (Box, "size"), (Box, "size", 4), (Box, "size", 4, 5)]),
    ("globals", lambda *args: type(globals(*args)).__name__, [(), (1,), (1, 2)]),
]
for name, fn, arg_lists in CASES:
    print(name, [attempt(lambda: fn(*args)) for args in arg_lists])

# Keywords are refused by built-ins without them, taken by those with them.
print(attempt(lambda: divmod(7, y=2)), attempt(lambda: max([1, 5], key=lambda v: -v)),
      attempt(lambda: [3, 1].pop(index=0)), attempt(lambda: min(3, 1, default=0)))


class Weight:
    def __init__(self, factor):
        self.factor = factor

    def of(self, v):
        return (v * self.factor) % 7

    def __call__(self, v):
        return -v


def weigh(v):
    return (v % 5, v)


def closure_key(m):
    return lambda v: v % m


values = [17, 3, 29, 8, 3, 41, 12, 0, -5, 26]
KEYS = [
    ("none", None),
    ("function", weigh),
    ("lambda", lambda v: -v),
    ("closure", closure_key(4)),
    ("builtin", abs),
    ("bound method", Weight(3).of),
    ("instance", Weight(1)),
    ("class", str),
]
for name, key in KEYS:
    # Not stable: equal keys may come in any order, so the keys of the
    # result are checked and the items printed beside them in one order.
    key_of = key if key is not None else (lambda v: v)
    s = sorted(values, key=key)
    r = sorted(values, key=key, reverse=True)
    keys = [key_of(v) for v in s]
    print(name, keys == sorted(keys), [key_of(v) for v in r] == sorted(keys, reverse=True))
    print("  ", sorted(zip(keys, s)))


# A key function that raises, and one called with a wrong count.
def bad_key(v):
    if v == 29:
        raise IndexError
    return v


print(attempt(lambda: sorted(values, key=bad_key)))
print(attempt(lambda: sorted(values, key=lambda a, b: a)))
print(attempt(lambda: sorted(values, key=divmod)))
