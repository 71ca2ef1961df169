# Functions with every kind of argument: positional, defaults, *args,
# keyword-only (with and without defaults), **kwargs, star calls.
def f(a, b=2, *args, c, d=4, **kw):
    return (a, b, args, c, d, sorted_items(kw))

def sorted_items(d):
    keys = []
    for k in d:
        keys.append(k)
    # insertion order is enough for these calls
    return [(k, d[k]) for k in keys]

print(f(1, c=3))
print(f(1, 5, 6, 7, c=8, e=9))
print(f(a=1, c=2, d=3, z=4))
print(f(*[1, 2, 3], **{"c": 5, "y": 6}))
print(f(*range(3), c=0))

def g(x, y):
    return x - y
print(g(y=1, x=10), g(5, y=2))

def h(*args, **kwargs):
    return len(args), len(kwargs)
print(h(), h(1, 2), h(a=1), h(1, *(2, 3), b=2, **{"c": 3}))

for call in ["g(1)", "g(1, 2, 3)", "g(1, x=2)", "g(1, z=2)", "f(1)", "kwonly()"]:
    def kwonly(*, k):
        return k
    try:
        if call == "g(1)":
            g(1)
        elif call == "g(1, 2, 3)":
            g(1, 2, 3)
        elif call == "g(1, x=2)":
            g(1, x=2)
        elif call == "g(1, z=2)":
            g(1, z=2)
        elif call == "f(1)":
            f(1)
        else:
            kwonly()
    except TypeError:
        print(call, "TypeError")

def defaults(a, b=[]):
    b.append(a)
    return b
print(defaults(1), defaults(2))

lam = lambda x, y=3: x * y
print(lam(2), lam(2, 5))
print(f.__name__, lam.__name__)

def rec(n):
    return 1 if n <= 1 else n * rec(n - 1)
print(rec(10))

def ret_none():
    pass
print(ret_none())

def multi():
    return 1, 2, 3
a, b, c = multi()
print(a, b, c)
