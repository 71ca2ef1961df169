# Descriptors: __get__, __set__, __delete__ and __set_name__.
class Field:
    def __set_name__(self, owner, name):
        print("set_name", owner.__name__, name)
        self.name = "_" + name
    def __get__(self, obj, objtype=None):
        if obj is None:
            return self
        try:
            return obj.__dict__[self.name]
        except KeyError:
            return "unset"
    def __set__(self, obj, value):
        print("set", self.name, value)
        object.__setattr__(obj, self.name, value)
    def __delete__(self, obj):
        print("delete", self.name)
        object.__delattr__(obj, self.name)

class Rec:
    a = Field()
    b = Field()

r = Rec()
print(r.a)
r.a = 1
r.b = 2
print(r.a, r.b)
del r.a
print(r.a)

class Const:
    def __init__(self, v):
        self.v = v
    def __get__(self, obj, objtype=None):
        return self.v * 2

class UseConst:
    k = Const(21)

print(UseConst().k)
u = UseConst()
u.k = "own"
print(u.k)

class Meths:
    @staticmethod
    def s(a, b):
        return a + b
    @classmethod
    def c(cls, a):
        return cls.__name__ + ":" + str(a)

class SubMeths(Meths):
    pass

m = Meths()
print(Meths.s(1, 2), m.s(3, 4))
print(Meths.c(1), m.c(2), SubMeths.c(3), SubMeths().c(4))
