# Method loads whose class searches are remembered while class dicts and
# class attributes change many times in between (hundreds of changes, so
# that remembered answers outlive many epochs), and loops over many
# classes and methods at once.


class Base:
    def m(self):
        return "base m"


class C(Base):
    def m(self):
        return "first m"


def second_m(self):
    return "second m"


def first_m(self):
    return "first m"


obj = C()
for changes in list(range(505, 520)) + list(range(1018, 1030)):
    before = obj.m()
    C.m = second_m
    for j in range(changes - 1):
        C.other = j
    after = obj.m()
    del C.m
    inherited = obj.m()
    C.m = first_m
    print(changes, before, after, inherited, obj.m(), C.other)

# Many classes with a few methods each, and subclasses overriding some:
# every load must find its own class's method.
classes = []
for i in range(40):
    body = {"a": (lambda i: lambda self: i)(i), "b": (lambda i: lambda self: -i)(i), "k": i}
    cls = type("K%d" % i, (Base,), body)
    sub = type("S%d" % i, (cls,), {"b": (lambda i: lambda self: 1000 + i)(i)})
    classes.append(cls)
    classes.append(sub)
objs = [c() for c in classes]
total = 0
for turn in range(3):
    for o in objs:
        total += o.a() * 3 + o.b() + o.k
        total += len(o.m())
    print(turn, total)
classes[5].a = lambda self: 77
classes[6].b = lambda self: 88
print([o.a() for o in objs[4:8]], [o.b() for o in objs[4:8]], [o.m() for o in objs[:2]])
