# Loading methods and class attributes through instances, repeatedly, while
# the classes change under the loop: every kind of class member, bound or
# not as the language has it, and changes that must be seen at once.


def make_closure_method(tag):
    def m(self, x):
        return (tag, type(self).__name__, x)
    return m


def gen_method(self, n):
    for i in range(n):
        yield i * self.k


class Base:
    k = 3
    count = 7
    text = "base text"
    plain = make_closure_method("closure")
    gen = gen_method
    lam = lambda self, x: ("lambda", x)
    builtin = len
    sm = staticmethod(lambda x: ("static", x))
    cm = classmethod(lambda cls, x: ("class", cls.__name__, x))

    def meth(self, x):
        return ("Base.meth", x)


class Child(Base):
    def meth(self, x):
        return ("Child.meth", x)


def show(o):
    return [o.meth(1), o.plain(2), list(o.gen(3)), o.lam(4), o.builtin("abcde"), o.sm(5), o.cm(6),
            o.count, o.text, o.k]


for o in (Base(), Child()):
    for turn in range(3):
        print(type(o).__name__, turn, show(o))
        # The same loads as attributes, then called.
        m = o.meth
        print("  attr", m(9), o.count + 1)

# Changes to the classes between loads of the same names.
b, c = Base(), Child()
steps = [
    ("Base.meth replaced", lambda: setattr(Base, "meth", lambda self, x: ("new Base.meth", x))),
    ("Child.meth deleted", lambda: delattr(Child, "meth")),
    ("Base.count changed", lambda: setattr(Base, "count", 8)),
    ("Child.count added", lambda: setattr(Child, "count", "child count")),
    ("Base.count made a function", lambda: setattr(Base, "count", lambda self: "count()")),
    ("Child.count deleted", lambda: delattr(Child, "count")),
    ("instance member hides", lambda: setattr(c, "meth", lambda x: ("member", x))),
    ("Child.meth back", lambda: setattr(Child, "meth", lambda self, x: ("Child.meth again", x))),
    ("member deleted", lambda: delattr(c, "meth")),
]
for what, change in steps:
    for _ in range(2):
        r = []
        for o in (b, c):
            cnt = o.count
            r.append((o.meth(0), cnt() if callable(cnt) else cnt))
    change()
    r2 = []
    for o in (b, c):
        cnt = o.count
        r2.append((o.meth(0), cnt() if callable(cnt) else cnt))
    print(what, r, "->", r2)

# A missing method stays missing, and is found once added.
class Late:
    pass


late = Late()
for turn in range(3):
    try:
        late.hello()
    except AttributeError:
        print("no hello yet", turn)
Late.hello = lambda self: "hello now"
print(late.hello(), Late().hello())
