# Generators: next, send, throw, close, yield from with return values,
# exhausted generators, StopIteration inside a generator.
def gen(n):
    for i in range(n):
        got = yield i
        if got is not None:
            print("sent", got)
    return "end"

g = gen(3)
print(next(g), g.send("a"), next(g))
try:
    next(g)
except StopIteration as e:
    print("StopIteration", e.args)
for _ in range(2):
    try:
        next(g)
    except StopIteration as e:
        print("again", e.args)

g = gen(2)
try:
    g.send(1)
except TypeError:
    print("TypeError on first send")
print(g.send(None))

def catcher():
    while True:
        try:
            yield 1
        except ValueError as e:
            print("caught", type(e).__name__, e.args)
            yield "after"

g = catcher()
next(g)
print(g.throw(ValueError))
next(g)
print(g.throw(ValueError, ValueError(5)))

def closer():
    try:
        yield 1
        yield 2
    finally:
        print("cleanup")
g = closer()
next(g)
print(g.close())
print(g.close())

def stubborn():
    try:
        yield 1
    except GeneratorExit:
        print("ignoring")
    yield 2
s = stubborn()
next(s)
try:
    s.close()
except RuntimeError:
    print("RuntimeError from close")

def inner():
    x = yield "i1"
    print("inner got", x)
    yield "i2"
    return 42

def delegator():
    r = yield from inner()
    print("returned", r)
    yield from [7, 8]
    yield from range(2)

d = delegator()
print(next(d))
print(d.send("hello"))
print(list(d))

def raises_stop():
    yield 1
    raise StopIteration
try:
    list(raises_stop())
except RuntimeError:
    print("RuntimeError from StopIteration")

def fib():
    a, b = 0, 1
    while True:
        yield a
        a, b = b, a + b
out = []
for v in fib():
    if v > 100:
        break
    out.append(v)
print(out)

def gen_throw_inner():
    try:
        yield 1
    except KeyError:
        yield "inner handled"
def gen_throw_outer():
    yield from gen_throw_inner()
g = gen_throw_outer()
next(g)
print(g.throw(KeyError))
print([x * x for x in range(5)], list(x for x in range(3)))
