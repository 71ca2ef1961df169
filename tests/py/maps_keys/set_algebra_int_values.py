# Set intersection and difference between sets of small ints (read by value)
# and sets holding other kinds of element equal to small ints (True, 1.0,
# big ints), across value ranges narrow, wide, negative and at the ends of
# the small-int range. Results are printed sorted, numbers as ints (which
# of two equal elements a result keeps is left open).


def canon(x):
    return repr(int(x)) if type(x) in (int, float, bool) else repr(x)


def show(label, s):
    print(label, len(s), sorted(canon(x) for x in s))


def lcg_values(seed, n, lo, hi):
    out = []
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) % 2147483648
        out.append(lo + seed % (hi - lo))
    return out


cases = [
    ("narrow", lcg_values(1, 60, 0, 40), lcg_values(2, 60, 10, 50)),
    ("wide", lcg_values(3, 40, 0, 5000), lcg_values(4, 40, 0, 5000)),
    ("sparse", [0, 100000, 7, 3], [3, 100000, 99999, -5]),
    ("negative", lcg_values(5, 30, -60, 5), lcg_values(6, 30, -30, 30)),
    ("ends", [-(2 ** 30), 2 ** 30 - 1, 0, 1], [2 ** 30 - 1, -(2 ** 30), 5]),
    ("big", [2 ** 40, 2 ** 30, 5, 6], [2 ** 40, 2 ** 30, 6, 7]),
    ("bool_float", [1, 2, 3, 0], [True, 2.0, 9]),
    ("to_bool_float", [True, 2.0, 9, False], [1, 2, 3, 0]),
    ("mixed", [1, "a", 2, (3,)], [1, 2, "a", (3,), 4]),
    ("empty_other", [1, 2, 3], []),
    ("one", [5], [5]),
]
for name, a, b in cases:
    s, t = set(a), set(b)
    show(name + " &", s & t)
    show(name + " -", s - t)
    show(name + " r&", t & s)
    show(name + " r-", t - s)
    show(name + " fs&", frozenset(a) & frozenset(b))
    u = set(s)
    u &= t
    show(name + " &=", u)
    u = set(s)
    u -= t
    show(name + " -=", u)
    show(name + " inter", s.intersection(b))
    show(name + " diff", s.difference(b, [a[0]]))

# After removals the other set holds deletion marks among its values.
s = set(range(200))
t = set(range(0, 400, 3))
for v in range(0, 400, 9):
    t.discard(v)
show("marks &", s & t)
show("marks -", s - t)
