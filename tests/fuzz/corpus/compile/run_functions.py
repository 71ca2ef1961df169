# Arguments of every kind, defaults, closures, nonlocal, lambdas, generators.
def f(a, b=2, *args, c, d=4, **kw):
    return [a, b, args, c, d, len(kw)]
print(f(1, c=3))
print(f(1, 2, 3, 4, c=5, d=6, e=7, f=8))
print(f(*[1, 2], *(3,), c=0, **{'z': 1}))
def outer(x):
    def mid():
        def inner(y):
            return x + y
        return inner
    return mid
print(outer(10)()(5))
def counter():
    n = 0
    def step(by=1):
        nonlocal n
        n += by
        return n
    return step
s = counter()
s()
s(5)
print(s())
sq = lambda v, p=2: v ** p
print(sq(3), sq(2, 3))
def gen(n):
    for i in range(n):
        yield i * i
    yield from [100, 200]
print(list(gen(4)))
print(list(i for i in range(5) if i % 2))
def kwonly(*, key=None, other):
    return key, other
print(kwonly(other=1), kwonly(key=2, other=3))
def default_capture():
    fs = []
    for i in range(3):
        fs.append(lambda i=i: i * 10)
    return [g() for g in fs]
print(default_capture())
