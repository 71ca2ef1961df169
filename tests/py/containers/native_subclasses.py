# tuple, list and dict as base classes of Python classes
class T(tuple):
    pass
t = T((1, 2))
print((0,) + t, (1, 2) == t, t == (1, 2), (1, 2) < t, len(t), t[0])
class L(list):
    pass
l = L([3, 1])
l.sort()
print(l, len(l), l + [1] if False else 0)
class D(dict):
    pass
d = D(a=1)
print(d['a'], len(d), d == {'a': 1})
