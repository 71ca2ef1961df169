# Default-argument captures, generators of generators, handlers inside loops with
# continue, nonlocal updates, star calls, chained comparisons, send().
def make(n):
    return [lambda x, i=i: x + i for i in range(n)]
print([f(10) for f in make(3)])
def gens():
    for i in range(3):
        yield (j * i for j in range(3))
print([list(g) for g in gens()])
out = []
for i in range(6):
    try:
        if i % 2:
            continue
        if i == 4:
            raise KeyError(i)
        out.append(i)
    except KeyError as e:
        out.append(-1)
    finally:
        out.append(100 + i)
print(out)
def outer():
    x = 1
    def a():
        return x
    def b():
        nonlocal x
        x += 1
    b(); b()
    return a()
print(outer())
def star(*a, **k):
    return a, len(k)
print(star(*range(3), *[9], x=1, **{'y': 2}))
def chain(a, b, c):
    return a < b <= c, a == b == c, a != b != c
print(chain(1, 2, 2), chain(1, 1, 1))
def aug():
    d = {'k': [1, 2]}
    d['k'][0] += 5
    t = [1, 2, 3]
    t[-1] **= 2
    return d, t
print(aug())
def nested_loops():
    r = 0
    for i in range(5):
        for j in range(5):
            if j == 3:
                break
            if i == j:
                continue
            r += i * j
        else:
            r -= 1000
    return r
print(nested_loops())
def gen_ret():
    x = yield 1
    return x
g = gen_ret()
print(next(g))
try:
    g.send(42)
except StopIteration as s:
    print("stop", s.value)
a = b = c = [0]
a.append(1)
print(b, c is a)
x, (y, *z), w = 1, (2, 3, 4), 5
print(x, y, z, w)
print([i for i in range(3)], [i for i in range(10) if i > 5 if i < 8])
i = 99
print([i for i in range(2)], i)
def defaults(a, b=[], *, c={}):
    b.append(a)
    return len(b)
print(defaults(1), defaults(2))
