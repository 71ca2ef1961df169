# Unpacking into targets: tuples of the right length (taken apart by the
# interpreter itself), of other lengths, and other sequences and iterators.
def f():
    out = []
    for a, b in [(1, 2), (3, 4)]:
        out.append((a, b))
    x, y, z = (7, 8, 9)
    out.append((x, y, z))
    p, q = [5, 6]
    out.append((p, q))
    (m,) = (10,)
    out.append(m)
    for bad in [(1, 2, 3), (1,), "ab", [1, 2], iter((3, 4)), ()]:
        try:
            u, v = bad
            out.append((u, v))
        except ValueError as e:
            out.append(type(e).__name__)
    t = (1, 2)
    t, u = t
    out.append((t, u))
    return out
print(f())
