# Attribute search and subclass tests through hierarchies where one class is
# reached along several paths: found in the first class that has it along
# the depth-first path, including classes after a shared base that had
# nothing, and finishing quickly on a ladder of thirty diamonds.


class Root:
    at_root = "root"


class Left(Root):
    at_left = "left"


class Right(Root):
    at_right = "right"
    shared = "right"


class Both(Left, Right):
    pass


class Mixin:
    shared = "mixin"
    at_mixin = "mixin"


class Wide(Both, Mixin):
    pass


for cls in (Both, Wide):
    obj = cls()
    print(cls.__name__, [getattr(obj, n, None) for n in ("at_root", "at_left", "at_right", "shared", "at_mixin", "nope")])
    print(cls.__name__, [getattr(cls, n, None) for n in ("at_root", "at_left", "at_right", "shared", "at_mixin", "nope")])
print([issubclass(Wide, c) for c in (Root, Left, Right, Both, Mixin, int)])


# The shared class is the last base on the first path and the first base on
# the second: what follows it on the second path is still searched.
class X:
    at_x = "x"


class Y:
    at_y = "y"


class First(X, Root):
    pass


class Second(Root, Y):
    pass


class Joined(First, Second):
    pass


print([getattr(Joined(), n, None) for n in ("at_x", "at_y", "at_root", "nope")])
print([issubclass(Joined, c) for c in (X, Y, Root, First, Second, Mixin)])


# Thirty diamonds stacked: each level's two sides derive from the level
# below; only the bottom, and one side near it, hold attributes.
level = type("L0", (), {"bottom": 0})
bottom = level
sides = []
for i in range(1, 31):
    a = type("A%d" % i, (level,), {})
    b = type("B%d" % i, (level,), {"side_b": i} if i == 2 else {})
    sides.append(b)
    level = type("L%d" % i, (a, b), {})
top = level()
print(top.bottom, top.side_b, getattr(top, "missing", "absent"), hasattr(level, "missing"))
print(isinstance(top, bottom), isinstance(top, sides[1]), isinstance(top, int), issubclass(level, (int, sides[0])))
top.bottom = "own"
print(top.bottom, level.bottom)
try:
    top.missing
except AttributeError:
    print("AttributeError")
