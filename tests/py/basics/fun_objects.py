# Function, closure, bound-method and generator objects themselves.
def f():
    pass
lam = lambda: 0
print(f.__name__, lam.__name__, f.__globals__ is globals() if False else "globals")
print(f.__globals__["__name__"])

def mk(a):
    def inner():
        return a
    return inner
print(mk(1).__name__)

def gen():
    yield 1
g = gen()
print("<generator object" in repr(g), "gen" in repr(g))
print("<function f at" in repr(f))

l = [1]
m1 = l.append
m2 = l.append
print(m1 == m2, hash(m1) == hash(m2), m1 == [2].append)
m1(5)
print(l)

def five(a, b, c, d, e):
    return a + b + c + d + e
def closure_heap(x, y):
    def g(a, b, c, d):
        return x * 1000 + y * 100 + a + b + c + d
    def h(a, b, c):
        return x * 1000 + y * 100 + a + b + c
    return g, h
cg, ch = closure_heap(1, 2)
print(cg(1, 2, 3, 4), ch(1, 2, 3), cg(1, 2, 3, d=4))
print(callable(f), callable(5), callable(len))
