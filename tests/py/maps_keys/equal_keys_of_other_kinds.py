# Dict and set keys that are equal across kinds: small ints, bools, floats,
# big ints, heap strings equal to interned ones, and instances with their own
# __hash__ and __eq__. Lookups that compare small ints by their words must
# still find such keys, and adds must not make a second entry for them.


class Five:
    def __hash__(self):
        return 5

    def __eq__(self, other):
        return other == 5 or isinstance(other, Five)


def show(d):
    return sorted((repr(k), v) for k, v in d.items())


# Equal numbers of three kinds are one key; the first key stays.
d = {}
for i in range(40):
    d[i] = "int"
d[True] = "bool"
d[1.0] = "float"
d[2.0] = "float"
print(len(d), d[1], d[2], repr(list(k for k in d if k == 1)[0]), True in d, 3.0 in d, 2.5 in d)

# Keys that are not small ints sit on the chains small ints probe.
d = {}
for n, k in enumerate([1.0, 3.0, True, 2**40, -7, Five(), "5", 7.5]):
    d[k] = n
for k in [1, 3, 5, -7, 7, 2**40, 2**40 + 1]:
    print(k, k in d, d.get(k, "-"))
del d[5]
print(5 in d, len(d))
d[5] = "five"
print(show(d)[:3], d[1], d[5], d[5.0], len(d))

# Deleted slots reused by small ints, and lookups past them.
d = {}
for i in range(200):
    d[i * 3] = i
for i in range(0, 200, 2):
    del d[i * 3]
for i in range(200, 260):
    d[i] = -i
print(len(d), sum(d), sum(d.values()), min(d), max(d), 6 in d, 9 in d, 300 in d)
d[True] = "t"
print(d[1], len(d))

# Sets: the same, with removal and the combined operators.
s = set(range(50))
s.add(True)
s.add(1.0)
s.add(3.0)
print(len(s), 1 in s, 1.5 in s, Five() in s)
s.discard(2.0)
s.remove(True)
print(len(s), 1 in s, 2 in s, 0 in s)
t = {Five(), 7.0, 2**40}
print(sorted(s & {5, 7, 100}), len(s | t), sorted(t - s, key=repr)[:1], len(s ^ t))
for i in range(0, 50, 3):
    s.discard(i)
for i in range(1000, 1040):
    s.add(i)
print(len(s), sum(s), 999 in s, 1039 in s, 48 in s, 49 in s)

# Heap strings equal to interned ones, mixed with both kinds of key.
words = ["alpha", "beta", "gamma"]
d = {}
for w in words:
    d[w] = len(w)
    d[w + "!"] = -len(w)
    d["".join([w[:2], w[2:]])] += 1
for w in words:
    print(w, d[w], d[w + "!"], d.get(w[:3] + w[3:] + "?", "-"))
print(len(d))

# A set updated from another set keeps its own equal elements.
u = {1, 2}
u.update({True, 3.0, 2.0, 2**40})
print(sorted(u), [type(x).__name__ for x in sorted(u)])
v = frozenset({1.0, 5}) | {True, 5.0, 6}
print(sorted(v), [type(x).__name__ for x in sorted(v)], type(v).__name__)


# A key met by a small-int lookup whose __eq__ changes the table: the
# lookup starts again on what the table has become. The change is armed
# only once the table is built (building it may compare keys).
class Trap:
    def __init__(self):
        self.act = None

    def __hash__(self):
        return 7

    def __eq__(self, other):
        if self.act is not None:
            act, self.act = self.act, None
            act()
        return other is self


t = Trap()
d = {t: "trap", 8: 8}
t.act = lambda: d.clear()
print(7 in d, len(d))
t = Trap()
d = {t: "trap"}
t.act = lambda: d.update({i: -i for i in range(40)})
print(7 in d, d.get(7), len(d))
t = Trap()
s = {t}
t.act = lambda: s.update(range(30))
print(7 in s, len(s))
t = Trap()
s = {3, t}
t.act = lambda: s.clear()
s.discard(7)
print(len(s), 3 in s)
