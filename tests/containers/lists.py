# list methods, slicing, slice assignment, repetition, comparison, sort
def show(*a):
    print(*a)

def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__)

a = [5, 3, 8, 1]
a.append(7)
a.extend(range(2))
a.extend((9,))
a.extend(a)
show(a, len(a))
a = [1, 2, 3, 4]
a.insert(-100, 0)
a.insert(100, 5)
a.insert(-1, 'x')
show(a)
show(a.pop(), a.pop(0), a.pop(-2), a)
show(a.index(3), a.index(3, 1), a.index(3, -3, 10), a.count(1), [].count(0))
err(lambda: a.index(99))
err(lambda: a.index(1, 2))
err(lambda: [].pop())
err(lambda: [1].pop(5))
err(lambda: a.remove(42))
err(lambda: a[10])
err(lambda: a['x'])
a.remove(2)
show(a)
a.reverse()
show(a)
b = a.copy()
b.append(0)
show(a, b)
b.clear()
show(b, len(b))

# slicing with steps
c = list(range(10))
for s in [slice(2, 5), slice(None, None, 2), slice(None, None, -1), slice(-3, None), slice(8, 2, -2),
          slice(100, 200), slice(-100, 3), slice(None, -1, 3), slice(5, 5), slice(7, 2)]:
    show(s.start, s.stop, s.step, c[s], tuple(c)[s], s.indices(10), s.indices(3))
err(lambda: c[slice(None, None, 0)])
err(lambda: slice(1, 'a').indices(4))
err(lambda: slice(1, 2).indices(-1))
show(slice(5), slice(1, 2), slice(1, 2, 3))

# slice assignment and deletion (step 1)
d = [1, 2, 3, 4]
d[slice(1, 3)] = [9]
show(d)
d[slice(0, 0)] = (7, 8)
show(d)
d[slice(2, None)] = range(5)
show(d)
d[slice(3, 1)] = 'ab'
show(d)
d[slice(None)] = d
show(d)
del d[slice(0, 4)]
show(d)
del d[slice(-2, None)]
show(d)
del d[0]
show(d)
d[slice(None)] = []
show(d)

# operators
show([1, 2] + [3], [1, 2] * 2, 2 * [0], [1] * 0, [1] * -3)
e = [1]
f = e
e += [2]
e += (3, 4)
e *= 2
show(e, f, e is f)
err(lambda: [1] + (2,))
err(lambda: [1] * 'a')
show([1, 2] < [1, 2, 0], [1, 2] < [1, 3], [2] > [1, 9], [1, 2] <= [1, 2], [1, 2] >= [1, 3], [] < [0])
show([1] == (1,), [1, 2] == [1, 2], [1, 2] != [1, 2.0], 2 in [1, 2], 3 not in [1, 2])
err(lambda: [1] < 'a')
err(lambda: [1, 'a'] < [1, 2])

# sorting
g = [5, 2, 9, 1, 5, 6, -3, 0]
g.sort()
show(g)
g.sort(reverse=True)
show(g)
g.sort(key=lambda v: (v - 3) * (v - 3))
show([(v - 3) * (v - 3) for v in g])
show(sorted([3, 1, 2], reverse=True), sorted('hello'), sorted(range(5), key=lambda v: -v))
words = ['pear', 'fig', 'banana', 'kiwi', 'apple']
show(sorted(words, key=len) == sorted(words, key=lambda w: len(w)), sorted(words))
show([len(w) for w in sorted(words, key=len)])
h = list(range(200, 0, -7)) + list(range(50))
h.sort()
show(h == sorted(set(h)) or h[:5], len(h))
err(lambda: [3, 'a', 1].sort())
err(lambda: sorted([1, 2], key=lambda v: 1 / 0))
err(lambda: [1].sort(1))
k = [3, 1, 2]
try:
    k.sort(key=lambda v: 1 // (v - 1))
except ZeroDivisionError:
    show(sorted(k))
m = [3, 1, 2]
def evil(v):
    m.append(v)
    return v
err(lambda: m.sort(key=evil))
show(sorted(m)[:3], len(m) >= 3)
class Odd:
    def __init__(self, v):
        self.v = v
    def __lt__(self, other):
        return 1 if self.v < other.v else 0
print([o.v for o in sorted([Odd(3), Odd(1), Odd(2)])], [o.v for o in sorted([Odd(3), Odd(1), Odd(2)], reverse=True)])
