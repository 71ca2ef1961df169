# tuples and ranges
def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__)

t = (1, 2, 3, 2)
print(t.count(2), t.index(2), t.index(2, 2), t + (4,), t * 2, 2 * t, t * 0, () * 5)
print(t[1], t[-1], t[slice(1, 3)], t[slice(None, None, -2)], len(t), bool(()), bool(t))
print(t < (1, 2, 4), t == (1, 2, 3, 2), t != [1, 2, 3, 2], (1,) > (), 3 in t, 9 in t)
print(hash((1, 2)) == hash((1, 2)), hash(()) == hash(()))
err(lambda: t[4])
err(lambda: t.index(9))
err(lambda: hash(([],)))
err(lambda: t + [1])
err(lambda: t < [1])
err(lambda: (1,) * 'a')
u = t
u += (5,)
print(u, t, tuple(), tuple([1, 2]), tuple(range(3)), tuple('ab'))
d = {(1, 2): 'a'}
print(d[(1, 2)])
err(lambda: {[1]: 2})

r = range(10)
print(r, range(2, 5), range(0, 10, 3), range(5, 0, -1))
print(len(r), len(range(0, 10, 3)), len(range(10, 0)), len(range(10, 0, -3)), len(range(-5)))
print(r[2], r[-1], range(0, 10, 3)[3], r[slice(None, None, -1)], r[slice(2, 8, 2)], range(0, 30, 3)[slice(1, 5)])
print(range(10, 0, -2)[slice(None, None, -1)], list(range(10, 0, -2)[slice(1, None, 2)]))
print(r.start, r.stop, r.step, range(1, 9, 2).step)
print(3 in r, 10 in r, -1 in r, 6 in range(0, 10, 3), 7 in range(0, 10, 3), 4 in range(10, 0, -2), 5 in range(10, 0, -2))
print(list(range(5, 0, -2)), list(range(0)), bool(range(0)), bool(range(1)), list(range(-3, 3)))
err(lambda: range(5)[7])
err(lambda: range(1, 5, 0))
err(lambda: range(1.5))
print(range(3) == range(3), r == r)
print(range(0) == range(5, 2), range(1, 2) == range(1, 9, 10), range(0, 10, 2) == range(0, 9, 2), range(3) != range(4))
print(hash(range(0)) == hash(range(4, 1)), hash(range(1, 2)) == hash(range(1, 3, 5)), len(set([range(3), range(0, 3)])))
