# Class attributes against instance attributes; __getattr__, __setattr__,
# __delattr__ and __dict__.
class K:
    shared = [0]
    n = 1
    def bump(self):
        self.n += 1
        return self.n

a = K()
b = K()
print(a.bump(), a.bump(), b.n, K.n)
a.shared.append(1)
print(b.shared, K.shared)
K.n = 10
print(a.n, b.n, b.bump(), K.n)
a.extra = "e"
print(len(a.__dict__), a.__dict__["extra"], a.__dict__["n"], "extra" in b.__dict__)
del a.extra
print("extra" in a.__dict__)
print(K.__name__, "bump" in K.__dict__, "shared" in K.__dict__)

class Fallback:
    real = "real"
    def __getattr__(self, name):
        return "fallback:" + name

f = Fallback()
print(f.real, f.missing, f.other)
f.missing = "set"
print(f.missing)
print(f.anything)

class Logged:
    def __setattr__(self, name, value):
        print("setattr", name, value)
        object.__setattr__(self, name, value)
    def __delattr__(self, name):
        print("delattr", name)
        object.__delattr__(self, name)

g = Logged()
g.x = 1
g.y = 2
print(g.x, g.y)
del g.x
print("x" in g.__dict__)

class Empty:
    pass

e = Empty()
e.a = 1
object.__setattr__(e, "b", 2)
print(e.a, e.b)
try:
    e.c
except AttributeError:
    print("AttributeError c")
try:
    del e.c
except AttributeError:
    print("AttributeError del c")

def method(self):
    return "added " + str(self.a)

Empty.m = method
print(e.m())
del Empty.m
try:
    e.m
except AttributeError:
    print("AttributeError m")
