# Stores into instances of classes with properties (whose stores must look
# for setters and __setattr__), and construction, while the classes gain
# or lose __setattr__, descriptors, __new__ and __init__ between rounds.


class Desc:
    def __set__(self, obj, value):
        obj.__dict__  # reading is allowed; the store goes elsewhere
        object.__setattr__(obj, "via_desc", value * 10)

    def __get__(self, obj, owner):
        return "desc get"


class P:
    def __init__(self, v):
        self.v = v
        self.moves = 0

    @property
    def double(self):
        return 2 * self.v

    @double.setter
    def double(self, value):
        self.v = value // 2


def round_of(label, objs):
    for o in objs:
        for _ in range(3):
            o.moves += 1
            o.extra = o.moves * 100
        o.double = 40
    print(label, [(o.v, o.moves, o.__dict__.get("extra"), o.double, o.__dict__.get("via_desc")) for o in objs])


objs = [P(i) for i in range(3)]
round_of("plain", objs)

log = []


def logging_setattr(self, name, value):
    log.append(name)
    object.__setattr__(self, name, value)


P.__setattr__ = logging_setattr
round_of("with __setattr__", objs)
# (A property's store goes to its setter here, through __setattr__ in
# CPython: only the other names are compared.)
print("logged", sorted(set(log) - {"double"}), len([n for n in log if n != "double"]))
del P.__setattr__
log.clear()
round_of("__setattr__ removed", objs)
print("logged", len(log))
P.extra = Desc()
round_of("extra is a descriptor", objs)
del P.extra
round_of("descriptor removed", objs)


# Construction while __new__ and __init__ change.
class C:
    def __init__(self, a, b=2):
        self.a = a
        self.b = b

    def __repr__(self):
        return "C(%r, %r)" % (self.a, self.b)


def build(label):
    print(label, [C(i) for i in range(2)], C(5, b=6))


build("first")
build("again")
orig_init = C.__init__
C.__init__ = lambda self, a, b=3: orig_init(self, -a, b)
build("__init__ replaced")


new_calls = []


def counting_new(cls, *args, **kw):
    new_calls.append(args)
    return object.__new__(cls)


C.__new__ = staticmethod(counting_new)
build("with __new__")
print("__new__ calls", new_calls)
C.__new__ = staticmethod(lambda cls, *a, **k: "not a C")
print("__new__ giving another type", C(1), C(2, b=3))
C.__new__ = staticmethod(counting_new)
del C.__init__
try:
    C(1)
except TypeError:
    print("TypeError once __init__ is gone")
print(type(C()).__name__, C(1, 2).__dict__ == {})
