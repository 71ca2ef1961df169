# property with getter, setter and deleter.
class Temp:
    def __init__(self):
        self._c = 0
    @property
    def c(self):
        print("get c")
        return self._c
    @c.setter
    def c(self, v):
        print("set c", v)
        self._c = v
    @c.deleter
    def c(self):
        print("del c")
        self._c = None

t = Temp()
print(t.c)
t.c = 5
print(t.c)
del t.c
print(t._c)

class RO:
    x = property(lambda self: 7)

r = RO()
print(r.x)
try:
    r.x = 1
except AttributeError:
    print("AttributeError: read-only")
try:
    del r.x
except AttributeError:
    print("AttributeError: no deleter")

class Explicit:
    def _get(self):
        return "got"
    def _set(self, v):
        print("setting", v)
    v = property(_get, _set)

e = Explicit()
print(e.v)
e.v = 3
print(type(Explicit.__dict__["v"]).__name__)
e.v = 4
print(e.v)

class Sub(Temp):
    pass

s = Sub()
s.c = 9
print(s.c)

class Late:
    pass

Late.p = property(lambda self: "late property")
print(Late().p)
