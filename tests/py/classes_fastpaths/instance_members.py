# Instance members against the class: members hide methods and class
# attributes whichever way they were added, tables that grow past a few
# members, deletes, and classes whose instances differ in their members.


class Point:
    kind = "class attr"

    def __init__(self, x, y):
        self.x = x
        self.y = y

    def norm1(self):
        return abs(self.x) + abs(self.y)

    def label(self):
        return "point"


class Point3(Point):
    def __init__(self, x, y, z):
        super().__init__(x, y)
        self.z = z

    def norm1(self):
        return Point.norm1(self) + abs(self.z)


# A member hides a method and a class attribute, however it was added.
ways = [
    ("store", lambda o, name, v: setattr(o, name, v)),
    ("object.__setattr__", lambda o, name, v: object.__setattr__(o, name, v)),
    ("exec of a store", lambda o, name, v: exec("o." + name + " = v", {"o": o, "v": v})),
]
for way, put in ways:
    for cls, args in ((Point, (1, -2)), (Point3, (1, -2, 3))):
        before = cls(*args)
        o = cls(*args)
        print(way, cls.__name__, o.norm1(), o.label(), o.kind)
        put(o, "label", lambda: "member")
        put(o, "kind", "member attr")
        print("  hidden:", o.label(), o.kind, "| other instance:", before.label(), before.kind)
        del o.label
        del o.kind
        print("  deleted:", o.label(), o.kind)
        # A new instance of the class still finds the methods.
        print("  fresh:", cls(*args).label(), cls(*args).kind)

# Members past the size of a small table, added in different orders on
# instances of one class, read back, deleted and added again.
class Bag:
    def total(self):
        return sum(getattr(self, n) for n in sorted(self.__dict__))

    def names(self):
        return sorted(self.__dict__)


for count in (0, 1, 2, 5, 11, 12, 13, 20, 40):
    b = Bag()
    for i in range(count):
        setattr(b, "m%d" % ((i * 7) % max(count, 1)), i)
    print(count, len(b.names()), b.total(), hasattr(b, "m0"), hasattr(b, "missing"))
    for i in range(0, count, 3):
        delattr(b, "m%d" % i)
    print("  after deletes", len(b.names()), b.total())
    for i in range(0, count, 3):
        setattr(b, "m%d" % i, 1000 + i)
    print("  re-added", len(b.names()), b.total(), b.names()[:4])
    b.total = lambda: "member total"
    print("  method hidden:", b.total())

# Later instances with more members than the earlier ones, and fewer.
class Grow:
    def get(self, n):
        return getattr(self, "g%d" % n, None)


gs = []
for n in (1, 3, 2, 15, 4, 0, 30, 5):
    g = Grow()
    for i in range(n):
        setattr(g, "g%d" % i, i * i)
    gs.append(g)
for g in gs:
    print(len(g.__dict__), g.get(0), g.get(2), g.get(14), g.get(29), g.get(31))

# Many distinct names on one class: a name never stored on any instance is
# still missing, and every stored one is found.
class Wide:
    def probe(self):
        return "probe method"


w = Wide()
names = ["attr_%d_%s" % (i, "x" * (i % 5)) for i in range(150)]
for i, n in enumerate(names):
    setattr(w, n, i)
print(sum(getattr(w, n) for n in names), w.probe(), hasattr(w, "never_stored"))
w2 = Wide()
print(hasattr(w2, names[0]), w2.probe())
try:
    w2.attr_0_
except AttributeError:
    print("AttributeError on a name only another instance holds")
