# The same name or attribute looked up again and again from one place while
# what it refers to changes between lookups: members added, deleted and
# re-added in another order, instances of one class with different member
# layouts, class attributes shadowed and unshadowed, globals shadowing
# builtins and going away again, module-level names rebound and deleted.


class P:
    kind = "class"

    def __init__(self, order):
        for name in order:
            setattr(self, name, name.upper())

    def get(self, name):
        return getattr(self, name, "-")


layouts = [("a", "b", "c"), ("c", "b", "a"), ("b",), (), ("a", "c", "b", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m")]
objs = [P(order) for order in layouts]
for _ in range(3):
    print([(o.get("a"), o.get("b"), o.get("kind")) for o in objs])


def read_a(o):
    return o.a


rows = []
o = P(("a", "b"))
for step in range(8):
    rows.append(read_a(o))
    if step == 1:
        del o.a
        o.z = 1
        o.a = "again"
    elif step == 3:
        del o.b
        del o.z
    elif step == 5:
        for k in range(20):
            setattr(o, "x%d" % k, k)  # grows the member table
        o.a = "grown"
print(rows)

# Many instances, read through one function: each has its own table.
many = [P(("a",) if i % 2 else ("b", "a")) for i in range(10)]
for i, m in enumerate(many):
    m.a = i
print([read_a(m) for m in many])


# A class attribute read through instances while it is shadowed by a
# member, replaced on the class, deleted, and inherited instead.
class Base:
    colour = "base"


class Child(Base):
    colour = "child"


def colour(o):
    return o.colour


c = Child()
seen = [colour(c)]
c.colour = "own"
seen.append(colour(c))
del c.colour
seen.append(colour(c))
Child.colour = "replaced"
seen.append(colour(c))
del Child.colour
seen.append(colour(c))
Base.colour = "base2"
seen.append(colour(c))
print(seen)


def method_name(o):
    return o.who()


class M:
    def who(self):
        return "method"


m = M()
names = [method_name(m)]
m.who = lambda: "member"
names.append(method_name(m))
del m.who
names.append(method_name(m))
M.who = lambda self: "replaced"
names.append(method_name(m))
print(names)


# A global that shadows a builtin, read from a function, then deleted.
def use_len():
    return len("abc")


out = [use_len()]
len = lambda s: "mine"
out.append(use_len())
del len
out.append(use_len())
g = globals()
g["len"] = lambda s: "via dict"
out.append(use_len())
del g["len"]
out.append(use_len())
print(out)

# Module-level names rebound, deleted and recreated in a loop.
total = 0
for i in range(6):
    total += i
    if i == 2:
        del total
        total = 100
print(total)


def read_missing():
    return not_yet


for attempt in range(3):
    try:
        print(read_missing())
    except NameError:
        print("NameError")
    if attempt == 1:
        not_yet = "defined"


# A missing attribute reaches __getattr__ exactly once per load, whether it
# is read, called, or read after a member of that name was removed.
class Fallback:
    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        self.calls.append(name)
        if name == "method":
            return lambda: "called"
        return name.upper()


f = Fallback()
print(f.missing, f.method(), f.calls)
f.temp = "own"
print(f.temp, f.calls)
del f.temp
print(f.temp, f.calls)


# Searches repeated from the same class while the classes along its bases
# change: a name found in a far base, then shadowed by a nearer one; a
# missing name that appears later; special methods and __init__ and
# __new__ added, replaced and removed after instances were made.
class Far:
    x = "far"


class Near(Far):
    pass


class Leaf(Near):
    pass


leaf = Leaf()
seen = [leaf.x, getattr(leaf, "y", "no y"), Leaf.x]
Near.x = "near"
Far.y = "far y"
seen += [leaf.x, leaf.y, Leaf.x]
del Near.x
seen += [leaf.x]
Leaf.x = "leaf"
seen += [leaf.x, Leaf.x]
print(seen)


class Box:
    def __init__(self, v):
        self.v = v


def make():
    b = Box(2)
    try:
        total = b + 1
    except TypeError:
        total = "no +"
    return b.v, total, bool(b), str(b) if str(b) == "boxed" else str(b)[0]


print(make())
Box.__add__ = lambda self, other: self.v + other
Box.__bool__ = lambda self: False
Box.__str__ = lambda self: "boxed"
print(make())
Box.__init__ = lambda self, v: setattr(self, "v", v * 10)
print(make())
del Box.__add__
del Box.__bool__
print(make())


def new_box(cls, v):
    obj = object.__new__(cls)
    obj.v = -v
    return obj


Box.__new__ = staticmethod(new_box)
Box.__init__ = lambda self, v: None
print(make())
Box.__new__ = staticmethod(lambda cls, v: object.__new__(cls))
Box.__init__ = lambda self, v: setattr(self, "v", v)
print(make())
