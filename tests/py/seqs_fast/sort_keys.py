# Sorting by items and by keys of every shape: small ints (the last item a
# small int or not), tuples whose leading small ints decide or tie, tuples
# that go on into strs, big ints, floats, nested tuples and Python objects,
# tuples of unequal lengths, and mixed lists that cannot be ordered.


class Rank:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        return self.v < other.v

    def __repr__(self):
        return "Rank(%d)" % self.v


def lcg(n, seed=7):
    out = []
    for _ in range(n):
        seed = (seed * 75 + 74) % 65537
        out.append(seed)
    return out


nums = lcg(60)
lists = [
    [v % 13 for v in nums],
    [v % 13 - 6 for v in nums] + [2.5],
    [2.5] + [v % 7 for v in nums],
    [1073741823, -1073741824, 0, 2 ** 40, -(2 ** 40), 5],
    [(v % 3, v % 5) for v in nums],
    [(v % 2, (v % 3, v % 4)) for v in nums],
    [(v % 3, "abc"[v % 3]) for v in nums],
    [(v % 2, 2 ** 31 + v % 3) for v in nums],
    [(v % 2, v % 3 + 0.5) for v in nums],
    [(v % 2,) * (v % 3) for v in nums],
    [(1, 2, 3), (1, 2), (1,), (), (1, 2, 3, 0), (0, 9)],
    ["b%d" % (v % 9) for v in nums],
    [[v % 3, v % 2] for v in nums],
]
for items in lists:
    for rev in (False, True):
        print(sorted(items, reverse=rev))

keyed = [
    (lambda v: (v % 10, v), nums),
    (lambda v: (v % 4, -v), nums),
    (lambda v: (v % 3, str(v % 5)), nums),
    (lambda v: (v % 2, Rank(v % 7)), [v for v in nums if v % 2]),
    (lambda v: v % 1000, nums),
    (lambda v: [v % 5, v], nums),
    (lambda v: (v % 3, (v % 2, v)), nums),
]
for key, items in keyed:
    for rev in (False, True):
        out = sorted(items, key=key, reverse=rev)
        print([key(v) if not isinstance(key(v), tuple) or not isinstance(key(v)[-1], Rank) else (key(v)[0], key(v)[1].v) for v in out][:12], len(out))

for bad in [[(1, 2), 3], ["a", 1], [1, "a"], [(1, "a"), (1, 2)], [(1, 2), (1, "a")], [3, None]]:
    try:
        print(sorted(bad))
    except TypeError:
        print("TypeError", len(bad))
a = [3, 1, 2]
a.sort(key=lambda v: (0, -v))
print(a)
