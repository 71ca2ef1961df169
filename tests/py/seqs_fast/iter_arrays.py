# for loops over lists and tuples (their iterators built in the
# interpreter's buffer) against iter() and next(), lists changed while they
# are walked, subclasses with their own __iter__, and unpacking targets.


class Evens(list):
    def __iter__(self):
        return iter([v for v in self[:] if v % 2 == 0])


class Pairs(tuple):
    pass


grow = [1, 2, 3]
seen = []
for v in grow:
    seen.append(v)
    if v < 6:
        grow.append(v + 3)
print(seen, grow)

shrink = [1, 2, 3, 4, 5, 6]
seen = []
for v in shrink:
    seen.append(v)
    if shrink:
        shrink.pop()
print(seen, shrink)

swap = [1, 2, 3]
seen = []
for v in swap:
    seen.append(v)
    swap[:] = [10, 20, 30, 40] if v == 1 else swap
print(seen)

nested = [(1, 2), (3, 4), ()]
print([(a, b) for a, b in nested[:2]], [x for t in nested for x in t], list(iter(nested)))
it = iter((5, 6))
print(next(it), next(it), next(it, "end"))
print([v for v in Evens([1, 2, 3, 4])], sum(Evens([1, 2, 3, 4])), [v for v in Pairs((7, 8))])
total = 0
for a, (b, c) in [(1, (2, 3)), (4, (5, 6))]:
    total += a * b + c
for ch in ("x", "y"):
    for n in [1, 2]:
        total += n
print(total, [v for v in []], [v for v in ()], tuple(v * 2 for v in (1, 2)))
