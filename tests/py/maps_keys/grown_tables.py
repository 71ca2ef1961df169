# exp: by hand
# Tables built at once (dict(d), d.update(d2) into an empty dict, set(s),
# s & t, s - t) must be slot for slot what adding the same keys one by one
# gives: same iteration order, same flags, same room for later adds. The
# one-by-one builds here go through the ordinary add path, so each line
# compares the two ways on one kind of keys. Keys whose hash or equality
# may run Python code take the ordinary path.


def lcg(x):
    return (x * 1103515245 + 12345) & 0x3FFFFFFF


def keys_of(kind, n, seed):
    out = []
    for _ in range(n):
        seed = lcg(seed)
        if kind == "int":
            out.append(seed % (3 * n + 1) - n)
        elif kind == "heap str":
            out.append("k%d" % (seed % 1000))
        elif kind == "qstr":
            out.append(("alpha", "beta", "gamma", "delta", "pi", "x", "y", "z")[seed % 8])
        elif kind == "mixed":
            out.append(seed % 300 if seed % 3 else ("s%d" % (seed % 300) if seed % 2 else b"b%d" % (seed % 9)))
        else:
            out.append((seed % 7, seed % 5))
    return out


def one_by_one(d):
    r = {}
    for k in d:
        r[k] = d[k]
    return r


SIZES = [0, 1, 2, 3, 5, 12, 13, 17, 18, 46, 47, 48, 60, 73, 74, 97, 200]
for kind in ("int", "heap str", "qstr", "mixed", "tuple"):
    bad = []
    for n in SIZES:
        keys = keys_of(kind, n, n + 11)
        d = {}
        for i, k in enumerate(keys):
            d[k] = i
        if n % 2:
            for k in keys[::4]:
                d.pop(k, None)  # deleted slots in the source
        ref = one_by_one(d)
        fast = dict(d)
        upd = {}
        upd.update(d)
        if list(fast.items()) != list(ref.items()) or list(upd.items()) != list(ref.items()):
            bad.append(n)
        # Later adds and deletions see the same table.
        for t in (fast, ref):
            for i in range(9):
                t[("extra", i)] = i
            for k in keys[1::5]:
                t.pop(k, None)
        if list(fast.items()) != list(ref.items()):
            bad.append(-n)
        s = set(d)
        si = set()
        for k in d:
            si.add(k)
        other = set(keys[::3])
        both = set()
        only = set()
        for k in s:
            (both if k in other else only).add(k)
        if list(s) != list(si) or list(s & other) != list(both) or list(s - other) != list(only):
            bad.append(n + 1000)
    print(kind, "differs at", bad)

# A dict of qstr keys built at once still finds them by heap strs, and
# knows when an int key joins them.
d = dict({"alpha": 1, "beta": 2, "gamma": 3})
probe = "".join(["al", "pha"])
print(d[probe], probe in d, "be" + "ta" in d, 7 in d)
d[7] = "seven"
print(d[7], d["gamma"], len(d))
e = dict(d)
print(e[7], e["".join(["ga", "mma"])], sorted(map(str, e)))

# Elements whose equality is Python code: the other side of & and - has one.
class Same:
    def __init__(self, v):
        self.v = v

    def __hash__(self):
        return hash(self.v)

    def __eq__(self, o):
        return (o.v if isinstance(o, Same) else o) == self.v


s = set(range(10))
t = {Same(3), Same(4), 5}
def plain(r):
    return sorted(x.v if isinstance(x, Same) else x for x in r)


print(plain(s & t), plain(s - t), plain(t & {3, 5}), plain(t - {3, 5}))
print(sorted(dict.fromkeys(range(5)).items()), dict(dict()), set(set()), set() & {1}, {1} - {1})
from collections import OrderedDict
print(list(OrderedDict(dict(zip(range(20, 0, -3), "abcdefg")))) == list(dict(zip(range(20, 0, -3), "abcdefg"))))
