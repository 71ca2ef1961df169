# Key lookups in dicts, sets and instance members along every path: small
# and large tables, qstr and heap-string keys, strings too long to intern,
# tombstones, keys whose __eq__ changes the table under the lookup, and the
# comparison fast paths of sorting and sequence ordering.


class Obj:
    pass


def members(n):
    # Instances with 0..n attributes: the small tables that are scanned.
    o = Obj()
    names = ["a%d" % i for i in range(n)]
    for i, name in enumerate(names):
        setattr(o, name, i)
    got = [getattr(o, name) for name in names]
    missing = [hasattr(o, name) for name in ("zz", "a%d" % n, "__dict__x")]
    return got, missing


for n in (0, 1, 2, 3, 4, 5, 6, 8, 11, 12, 13, 17, 30):
    print(n, members(n))

# Stores over existing members, deletes and re-adds inside a full table.
o = Obj()
o.x, o.y, o.z, o.w = 1, 2, 3, 4
o.x += 10
o.w *= 5
del o.y
print(hasattr(o, "y"), o.x, o.z, o.w)
o.y = 7
o.v = 8
del o.x
del o.z
o.x = 9
print(sorted(o.__dict__.items()))

# Names built at run time find the interned keys, and the other way round.
d = {"append": 1, "alpha": 2, "x" * 300: 3, "beta" * 70: 4}
print(d["app" + "end"], d["".join(["al", "pha"])], d["x" * 150 + "x" * 150], d["be" + "ta" + "beta" * 69])
print(("x" * 300) in d, ("x" * 299) in d, ("beta" * 70)[1:] in d)
built = {}
for i in range(300):
    built["k%03d" % i] = i
    built[str(i) + "-" * (i % 7)] = -i
print(len(built), built["k042"], built["42"], built["45---"], "k300" in built)
print(sum(built[k] for k in ["k%03d" % i for i in range(0, 300, 3)]))
for i in range(0, 300, 2):
    del built["k%03d" % i]
print(len(built), "k002" in built, built["k003"], sorted(built)[:4])
print(getattr([], "ap" + "pend") is not None, getattr(o, "v" + ""))

# Large qstr-keyed namespaces: globals of this module and a class with many
# attributes (tables of more than 255 slots).
Big = type("Big", (), {"m%d" % i: i for i in range(400)})
print(Big.m0, Big.m255, Big.m256, Big.m399, hasattr(Big, "m400"))
b = Big()
for i in range(0, 400, 7):
    setattr(b, "m%d" % i, -i)
print(b.m0, b.m7, b.m8, b.m399, b.m399 + b.m392)

# Integer and negative keys, deleted and reinserted.
ints = {}
for i in range(-600, 600, 3):
    ints[i] = i * i
for i in range(-600, 600, 6):
    del ints[i]
print(len(ints), ints[-597], ints[3], -600 in ints, 597 in ints, ints.get(-3), ints.get(0, "none"))
s = set(range(-1000, 1000, 7))
s -= set(range(-1000, 1000, 14))
print(len(s), -993 in s, -1000 in s, 0 in s, 7 in s, sorted(s)[:5])
s2 = {v * 65537 for v in range(200)}
print(len(s2), 65537 * 199 in s2, 65537 * 200 in s2, 5 in s2)

# Equal values of other types find int keys.
print({1: "a", 2: "b"}[2.0], {2.0: "f"}[2], 3.0 in {1, 2, 3}, True in {1}, {True: "t"}[1])


class Collide:
    """Keys of one hash whose __eq__ may change the table it is searched in."""

    def __init__(self, name, action=None):
        self.name = name
        self.action = action

    def __hash__(self):
        return 7

    def __eq__(self, other):
        if self.action is not None:
            action, self.action = self.action, None
            action()
        return isinstance(other, Collide) and self.name == other.name

    def __repr__(self):
        return "C(%s)" % self.name


# A dict emptied by the __eq__ of a key met on the probe chain.
d = {}
d[Collide("a", lambda: d.clear())] = 1
try:
    print(d[Collide("b")])
except KeyError as e:
    print("KeyError", e, len(d))

# A dict grown by __eq__ during the lookup: the probe starts again.
d = {}
d[Collide("a", lambda: d.update({i: i for i in range(40)}))] = 1
d[Collide("b")] = 2
print(len(d), d[Collide("b")], sorted(k for k in d if isinstance(k, int))[-1])

# The same for an insertion and a deletion.
d = {}
d[Collide("a", lambda: d.clear())] = 1
d[Collide("b")] = 2
print(len(d), list(d.values()))
d = {}
d[Collide("a")] = 1
d[Collide("b", lambda: d.update({i: i for i in range(40)}))] = 2
del d[Collide("a")]
print(len(d), Collide("a") in d, Collide("b") in d)

# Sets: emptied and grown under the probe.
s = set()
s.add(Collide("a", lambda: s.clear()))
print(Collide("b") in s, len(s))
s = set()
s.add(Collide("a", lambda: s.update(range(40))))
s.add(Collide("b"))
print(len(s), Collide("b") in s, Collide("a") in s)
s.discard(Collide("b"))
print(len(s), Collide("b") in s)

# Sorting and ordering of small ints, mixed numbers and tuples.
vals = [(i * 7919) % 1009 - 500 for i in range(300)]
print(sorted(vals)[:6], sorted(vals, reverse=True)[:6], sorted(vals) == sorted(vals, reverse=True)[::-1])
mixed = [3, 1.5, -2, 2.5, 0, -0.5, 10, 7.25, -1 << 40, 1 << 40]
print(sorted(mixed), sorted(mixed, reverse=True))
pairs = [(v % 10, v) for v in vals[:40]]
print(sorted(pairs)[:5], max(pairs), min(pairs))
print((1, 2) < (1, 3), (1, 2) < (1, 2), (1, 2) <= (1, 2), (2,) > (1, 9), (1, 2) >= (1, 2, 0))
print((1, 2.5) < (1, 3), (1, 2) == (1, 2.0), (-1, "a") < (-1, "b"), [5, -3] > [5, -4], (0, 1) == (0, 2))
print((1, float("nan")) < (1, 2), (1, float("nan")) == (1, float("nan")), [float("inf"), 1] > [2.0])
try:
    sorted([3, "a", 1])
except TypeError:
    print("TypeError")

# Small ints looked up among elements of other types that may equal them.
fs = {1.0, 2.0, 5, 1 << 40, 7.5}
fs.discard(5)
print(2 in fs, 1 in fs, 5 in fs, 3 in fs, (1 << 40) in fs, sorted(fs))


class Pair(tuple):
    pass


keyed = sorted(range(30), key=lambda v: (v % 4, -v))
print(keyed[:8], sorted([Pair((2, 1)), (1, 5), Pair((1, 2))]), sorted([(1, "b"), (1, "a"), (0, "z")], reverse=True))

# Mixed keys in one table: ints, interned names, built strings, bytes of the
# same text, and str subclasses with an equality of their own.
class Loose(str):
    def __eq__(self, other):
        return isinstance(other, str) and self.lower() == other.lower()

    def __hash__(self):
        return hash(self.lower())


mixed = {}
for i in range(120):
    mixed[i] = "int"
    mixed["m%d" % i] = "str"
    mixed[("m%d" % i).encode()] = "bytes"
mixed["name"] = "qstr"
mixed[Loose("ab")] = "loose"
print(len(mixed), mixed[7], mixed["m" + "7"], mixed[b"m7"], mixed["na" + "me"], mixed["ab"])
print(mixed.get("m119"), mixed.get("m120"), mixed.get(b"m120"), mixed.get(119), mixed.get(120.0), mixed.get(7.0))
for i in range(0, 120, 2):
    del mixed["m%d" % i]
    del mixed[i]
print(len(mixed), "m2" in mixed, "m3" in mixed, b"m2" in mixed, 3 in mixed, 2 in mixed, mixed.get(Loose("M3")))
texts = {"m%d" % i for i in range(50)} | {i for i in range(50)} | {Loose("Zz")}
print(len(texts), "m49" in texts, "m50" in texts, 49 in texts, Loose("ZZ") in texts, "m" + "0" in texts)

# Small ints added over deleted slots, among elements of other types, and
# into full tables.
grow = set()
for i in range(300):
    grow.add(i * 37 % 211)
    if i % 3 == 0:
        grow.discard(i * 11 % 211)
    if i % 50 == 0:
        grow.add(float(i) + 0.5)
        grow.add(i * 1.0)
print(len(grow), sorted(x for x in grow if x < 20), 50 in grow, 50.0 in grow, 100.5 in grow)
