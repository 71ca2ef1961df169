# Many membership tests of one set in a row, between changes of the set:
# sets of small ints of narrow and wide spans (negative, at the ends of the
# small-int range), sets with elements equal to small ints in other forms,
# and probes of every kind, before and after each kind of change.


def probe(label, s):
    hits = [x for x in range(-70, 70) if x in s]
    far = [x for x in (4095, 4096, 4097, 5000, 100000, 2 ** 30 - 1, -(2 ** 30)) if x in s]
    odd = [repr(x) for x in (True, False, 2.0, 2.5, 2 ** 40, "a", None) if x in s]
    print(label, len(s), hits, far, odd)


sets = [
    ("range", set(range(0, 60, 3))),
    ("negative", set(range(-65, 10, 4))),
    ("span_4096", {0, 4095, 7, 8}),
    ("span_4097", {0, 4096, 7, 8}),
    ("ends", {2 ** 30 - 1, -(2 ** 30), 3}),
    ("bools", {True, 5, 6}),
    ("floats", {2.0, 3, 4}),
    ("texts", {"a", 1, 2}),
    ("big", {2 ** 40, 1, 2}),
    ("empty", set()),
]
for name, s in sets:
    probe(name, s)
    probe(name, s)
    s.add(-3)
    probe(name + " add", s)
    s.discard(3)
    probe(name + " discard", s)
    s |= {4096, 11}
    probe(name + " |=", s)
    s &= set(range(-70, 70))
    probe(name + " &=", s)
    s -= {0, 1, 2, 6}
    probe(name + " -=", s)
    if s:
        s.remove(sorted(s, key=repr)[0])
    probe(name + " remove", s)
    s.clear()
    probe(name + " clear", s)
    s.update(range(5))
    probe(name + " update", s)

# A frozenset and a set with the same values, probed in turn.
f = frozenset(range(10, 30))
t = set(range(20, 40))
for _ in range(3):
    probe("frozen", f)
    probe("other", t)
