# Binding of calls with keywords, star parameters and keyword-only
# parameters: every signature below is called with every call shape, and
# the bound values (or the refusal) are printed. Keyword calls and star
# parameters are bound by the general path; its order of checks decides
# which calls are refused, so refusals are listed too (the type only: the
# wording is ours).


def sig_pos(a, b):
    return (a, b)


def sig_def(a, b=20, c=30):
    return (a, b, c)


def sig_all_def(a=1, b=2):
    return (a, b)


def sig_star(a, *rest):
    return (a, rest)


def sig_star_def(a, b=5, *rest):
    return (a, b, rest)


def sig_kw(a, **extra):
    return (a, sorted(extra.items()))


def sig_kwonly(a, *, k):
    return (a, k)


def sig_kwonly_def(a, *, k=7, m):
    return (a, k, m)


def sig_kwonly_all_def(*, k=1, m=2):
    return (k, m)


def sig_full(a, b=2, *rest, k, m=9, **extra):
    return (a, b, rest, k, m, sorted(extra.items()))


def sig_cell(a, b=3, **extra):
    # a and b are captured: they start as cells holding the bound values
    def inner():
        return (a, b, sorted(extra))

    return inner()


SIGS = [sig_pos, sig_def, sig_all_def, sig_star, sig_star_def, sig_kw, sig_kwonly, sig_kwonly_def,
        sig_kwonly_all_def, sig_full, sig_cell]

# (positional arguments, keyword arguments)
CALLS = [
    ((), {}),
    ((1,), {}),
    ((1, 2), {}),
    ((1, 2, 3), {}),
    ((1, 2, 3, 4, 5), {}),
    ((), {"a": 10}),
    ((), {"b": 11}),
    ((1,), {"b": 12}),
    ((1,), {"a": 13}),
    ((), {"a": 1, "b": 2}),
    ((), {"b": 2, "a": 1}),
    ((1,), {"c": 14}),
    ((1, 2), {"c": 15}),
    ((1,), {"k": 16}),
    ((1,), {"k": 17, "m": 18}),
    ((1,), {"m": 19}),
    ((), {"k": 20}),
    ((), {"m": 21, "k": 22}),
    ((1, 2, 3), {"k": 23}),
    ((1, 2, 3, 4), {"k": 24, "z": 25, "y": 26}),
    ((1,), {"z": 27}),
    ((1,), {"extra": 28}),
    ((1,), {"rest": 29}),
    ((1, 2), {"a": 30}),
]


def show(f, args, kwargs):
    try:
        return repr(f(*args, **kwargs))
    except TypeError:
        return "TypeError"


for f in SIGS:
    print(f.__name__)
    for args, kwargs in CALLS:
        print("  ", args, sorted(kwargs.items()), "->", show(f, args, kwargs))

# Keyword pairs written in the call itself (not through a dict), as a
# compiled call passes them, in loops that use the same frame again.
acc = []
for i in range(3):
    acc.append(sig_def(i, c=i * 2))
    acc.append(sig_def(c=i, a=-i))
    acc.append(sig_kw(i, x=i, y=-i))
    acc.append(sig_full(i, k=i, q=1))
    acc.append(sig_star(i, i + 1, i + 2))
    acc.append(sig_kwonly_def(i, m=i))
print(acc)

# A keyword that repeats a positional argument, a keyword given twice
# through a dict and a name, and a non-string key are refused.
for thunk in (
    lambda: sig_def(1, a=2),
    lambda: sig_kw(1, **{"x": 1}, x=2),
    lambda: sig_kw(1, **{1: 2}),
    lambda: sig_full(1, 2, 3, 4),
    lambda: sig_kwonly(1, 2),
):
    try:
        thunk()
        print("bound")
    except TypeError:
        print("TypeError")

# Signatures too wide for the short decoding (dozens of defaults, a
# keyword-only tail), and a function whose code info takes two size bytes
# (many lines), bound by keywords and positionally.
for n in (31, 32, 33, 64):
    names = ["p%d" % i for i in range(n)]
    src = "def wide(a, %s, *, k=-1, **kw):\n    return (a, %s, k, sorted(kw))\n" % (
        ", ".join("%s=%d" % (p, i) for i, p in enumerate(names)), " + ".join(names))
    ns = {}
    exec(src, ns)
    wide = ns["wide"]
    print(n, wide(0), wide(1, 2, 3), wide(1, p5=100, k=7), wide(a=2, z=1), show(wide, (), {}),
          show(wide, (1,), {"p0": 1, "a": 2}))
body = "    x = a\n" + "    x = x + 1\n" * 150
ns = {}
exec("def long_body(a, b=2, **kw):\n" + body + "    return x + b + len(kw)\n", ns)
print(ns["long_body"](1), ns["long_body"](1, b=5, c=3), show(ns["long_body"], (), {"b": 1}))
