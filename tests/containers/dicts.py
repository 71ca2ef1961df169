# dict and OrderedDict methods and views
try:
    OrderedDict
except NameError:
    from collections import OrderedDict

def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__, e.args if isinstance(e, KeyError) else '')

def sd(d):
    return sorted(d.items())

d = {'a': 1}
d.update({'b': 2})
d.update([('c', 3)], d=4)
d.update(e=5)
d.update(d)
print(sd(d), len(d), 'a' in d, 'z' in d)
print(d.get('a'), d.get('z'), d.get('z', 0), d['b'])
print(d.setdefault('a', 9), d.setdefault('f'), d['f'], d.pop('f'), d.pop('f', 'gone'))
err(lambda: d.pop('f'))
err(lambda: d['missing'])
err(lambda: d.__delitem__('missing'))
err(lambda: {}.popitem())
err(lambda: dict([(1, 2, 3)]))
err(lambda: dict([1]))
err(lambda: {[]: 1})
err(lambda: {}.update({}, {}))
del d['e']
print(sd(d))
k, v = d.popitem()
print(k not in d, d.get(k), len(d))
d[k] = v
print(sorted(d.keys()), sorted(d.values()), len(d.keys()), 'a' in d.keys(), 1 in d.values(), ('a', 1) in d.items())
print(dict(), dict(a=1), dict({1: 2}), dict([(1, 2)], x=3) == {1: 2, 'x': 3}, dict(((c, ord(c)) for c in 'ab')) == {'a': 97, 'b': 98})
print(dict.fromkeys('ab') == {'a': None, 'b': None}, dict.fromkeys(range(3), 0) == {0: 0, 1: 0, 2: 0})
c = d.copy()
c['new'] = 1
print('new' in d, 'new' in c, c == d, {1: 2} == {1: 2}, {1: 2} == {1: 3}, {1: 2} != {2: 2})
c.clear()
print(c, len(c), bool(c), bool(d))
print({1: 2} | {1: 3}, {1: 2} | {3: 4} == {1: 2, 3: 4})
m = {1: 2}
n = m
m |= {5: 6}
m |= [(7, 8)]
print(m is n, sd(n))
err(lambda: {} | [(1, 2)])
print({1: 'x'}.__getitem__(1))
q = {}
q.__setitem__('k', 'v')
print(q)
q.__delitem__('k')
print(q)
big = {}
for i in range(100):
    big[i] = i * i
for i in range(0, 100, 2):
    del big[i]
print(len(big), sum(big.values()), sorted(big)[:5])

o = OrderedDict([(2, 'b'), (1, 'a')])
print(list(o), list(o.items()))
o.move_to_end(2)
print(list(o))
o.move_to_end(1, last=False)
print(list(o))
o[3] = 'c'
o[0] = 'z'
print(list(o.keys()), list(o.values()))
print(o.popitem(), list(o))
del o[1]
print(list(o), o.pop(2), list(o))
err(lambda: o.move_to_end('nope'))
err(lambda: {}.move_to_end(1))
print(OrderedDict(a=1) == {'a': 1}, {'a': 1} == OrderedDict(a=1))
print(OrderedDict(a=1, b=2) == OrderedDict(b=2, a=1), {'a': 1, 'b': 2} == {'b': 2, 'a': 1})
print(OrderedDict(a=1, b=2) == OrderedDict(a=1, b=2), OrderedDict() == {})
oc = o.copy()
oc['w'] = 0
print(type(oc) is OrderedDict, list(oc), list(o))
f = OrderedDict.fromkeys('xyz', 1)
print(type(f) is OrderedDict, list(f.items()))
print(isinstance(OrderedDict(), dict), isinstance({}, OrderedDict))
print(sorted(dict.fromkeys(c for c in 'ba')), {}.fromkeys([1]), sorted(OrderedDict().fromkeys('qp', 2).items()))
w = {}
w.update(x=1, y=2)
w.update({'y': 3}, z=4)
print(sorted(w.items()), w.update() is None)
err(lambda: dict(1))
err(lambda: dict({}, {}))
