# Ranges whose span or length passes the largest machine int, from bounds
# at the ends of the small ints: lengths, indexing, slices (whose stop may
# lie past the small ints), membership, equality and iteration. Steps stay
# small ints (a range's step is one), so slices that would leave them are
# not taken.
M = 2**30 - 1
ranges = [
    range(-M - 1, M, M),
    range(M, -M - 1, -M),
    range(-M - 1, M),
    range(M, -M - 1, -1),
    range(-M - 1, M, 3),
    range(M, -M - 1, -M - 1),
    range(M - 1, M, M),
    range(0, M, 2),
    range(5, 5),
]


def show(r):
    out = [len(r), bool(r)]
    for i in (0, 1, -1, -2):
        try:
            out.append(r[i])
        except IndexError:
            out.append("IndexError")
    out.append([r.start, r.stop, r.step])
    head = []
    for v in r:
        head.append(v)
        if len(head) == 4:
            break
    out.append(head)
    out.append([v in r for v in (-M - 1, -1, 0, 1, M - 1, M)])
    return out


for r in ranges:
    print(show(r))
    for sl in (slice(None, None, -1), slice(1, None), slice(None, None, 2), slice(-3, None), slice(7, None),
               slice(None, None, -M), slice(None, None, -3)):
        if abs(r.step * (sl.step or 1)) > M:
            continue
        s = r[sl]
        print("  ", sl, show(s), s == r)

print(range(-M - 1, M) == range(-M - 1, M, 1), range(0, M, M) == range(0, 1), hash(range(0, 3)) == hash(range(0, 3)))
