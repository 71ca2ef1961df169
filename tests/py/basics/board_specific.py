# exp: by hand (pend_throw and attribute stores on functions differ from CPython)
def gen():
    try:
        yield 1
    except KeyError:
        print("KeyError inside")
        yield 2

g = gen()
print(next(g))
print(g.pend_throw(KeyError()))
print(next(g))

def selfish():
    yield next(me)
me = selfish()
try:
    next(me)
except ValueError:
    print("ValueError: already executing")

def fresh():
    yield 1
h = fresh()
print(h.pend_throw(ValueError()) is None)
try:
    next(h)
except ValueError:
    print("pending raised at start")

def f():
    pass
try:
    f.x = 1
except AttributeError:
    print("functions take no attributes")

# Star arguments are expanded on the frame stack: lengths far beyond it are
# refused with RuntimeError, whatever the sum of the lengths.
def count(*a):
    return len(a)
r = range(2 ** 29)
try:
    count(*r, *r, *r, *r)
except RuntimeError:
    print("star expansion beyond the frame stack: RuntimeError")
print(count(*range(300), *[1, 2], 3, *(4,)))
