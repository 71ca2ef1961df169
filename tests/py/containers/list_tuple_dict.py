# list, tuple, dict and range methods through `varnisk run`
def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__)

a = [4, 2, 7]
a.append(1)
a.extend((5, 5))
a.insert(0, 9)
a.insert(-1, 8)
print(a, a.count(5), a.index(7), a.pop(), a.pop(1), a)
a.remove(5)
a.reverse()
print(a)
a.sort()
print(a)
a.sort(key=lambda v: -v)
print(a)
a.sort(reverse=True, key=lambda v: v % 3)
print([v % 3 for v in a])
a.sort()
b = a.copy()
a.clear()
print(a, b, b * 2, [0] * 3, b + [1], 2 in b, [1, 2] < [1, 3])
b += range(2)
b *= 2
print(len(b), b[-1])
err(lambda: a.pop())
err(lambda: b.index(99))
err(lambda: b.remove(99))
err(lambda: b[100])
err(lambda: [1] + (1,))

t = (3, 1, 3)
print(t.count(3), t.index(1), t * 2, t + (0,), t < (3, 2), t[-1], hash(t) == hash((3, 1, 3)))
err(lambda: t.index(7))
err(lambda: hash((1, [])))

d = {'x': 1}
d.update(y=2)
d.update([('z', 3)])
d.update({'w': 0})
print(d.get('x'), d.get('q', -1), d.setdefault('x', 5), d.setdefault('v', 6), d.pop('v'), d.pop('v', 7))
print(len(d), 'w' in d, 'w' in d.keys(), 3 in d.values(), ('z', 3) in d.items(), len(d.items()))
for k in ['x', 'y', 'z', 'w']:
    print(k, d[k])
print({1: 2} | {1: 3}, {1: 2} == {1: 2}, dict(a=1) == {'a': 1}, dict([(1, 2)]), dict.fromkeys([4], 0))
k, v = d.popitem()
print(len(d), k in d)
c = d.copy()
c.clear()
print(c, len(d))
err(lambda: d['nope'])
err(lambda: dict([(1, 2, 3)]))
err(lambda: {[]: 0})
err(lambda: {}.popitem())

r = range(2, 20, 3)
print(len(r), r[1], r[-1], r.start, r.stop, r.step, 5 in r, 6 in r, list(r))
print(range(0, 10, 3), len(range(0, 10, 3)), range(5) == range(5), bool(range(0)))
err(lambda: range(5)[7])
err(lambda: range(0, 1, 0))
