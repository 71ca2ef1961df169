# Member tables start with room for as many members as the class's
# instances have held; members beyond that room, many members, deletions,
# native bases and collections must all keep every member's value.
import gc


class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y


# The first instance teaches the class its size; later ones start with room.
pts = [Point(i, -i) for i in range(40)]
gc.collect()
print(sum(p.x for p in pts), sum(p.y for p in pts))

# An instance outgrowing the room (one at a time, then many).
grow = Point(1, 2)
for k in range(20):
    setattr(grow, "m%d" % k, k * k)
    if k in (0, 1, 9, 10, 11, 12, 19):
        gc.collect()
        print(k, grow.x, grow.y, [getattr(grow, "m%d" % j) for j in range(k + 1)][-3:])
print(sorted(grow.__dict__.items())[:5], len(grow.__dict__))

# The class now remembers 22 members: new instances start with room for
# many, and still hold only what they are given.
fresh = [Point(i, i + 1) for i in range(30)]
gc.collect()
print(fresh[7].x, fresh[7].y, len(fresh[7].__dict__), hasattr(fresh[7], "m0"))
for k in range(14):
    setattr(fresh[3], "z%d" % k, -k)
gc.collect()
print(fresh[3].z0, fresh[3].z13, fresh[3].x, fresh[4].x, len(fresh[3].__dict__))

# Deleting and adding again, in and beyond the room.
p = Point(5, 6)
del p.x
print(hasattr(p, "x"), p.y)
p.x = 50
p.w = 7
del p.y
p.y = 60
print(p.x, p.y, p.w, sorted(p.__dict__))
object.__delattr__(p, "w")
print(sorted(p.__dict__))


# Native bases: the room follows the native part.
class Tagged(list):
    def __init__(self, items, tag):
        super().__init__(items)
        self.tag = tag
        self.size = len(items)


tags = [Tagged(list(range(i)), "t%d" % i) for i in range(12)]
gc.collect()
print([t.tag for t in tags[-3:]], [t.size for t in tags[-3:]], tags[5][4], len(tags[11]))
tags[2].extra = [1, 2]
tags[2].append(99)
print(tags[2], tags[2].extra, tags[2].tag)


class Fault(Exception):
    def __init__(self, code):
        super().__init__("fault", code)
        self.code = code


faults = [Fault(i) for i in range(6)]
try:
    raise faults[4]
except Fault as e:
    print(e.code, e.args, str(e))

# Instances made by object.__new__ get the same room.
q = object.__new__(Point)
print(hasattr(q, "x"), len(q.__dict__))
q.x = 1
q.y = 2
print(q.x + q.y)


# Many members held by every instance (past the ordered table's limit).
class Wide:
    def __init__(self, n):
        for k in range(n):
            setattr(self, "f%d" % k, k)


ws = [Wide(16) for _ in range(5)]
gc.collect()
print([sum(getattr(w, "f%d" % k) for k in range(16)) for w in ws])
ws[0].f3 = "three"
del ws[1].f15
print(ws[0].f3, ws[2].f3, hasattr(ws[1], "f15"), len(ws[1].__dict__))

# Garbage made while instances are alive does not disturb them.
keep = [Point(i, str(i)) for i in range(100)]
for r in range(200):
    junk = [Point(r, [r]) for _ in range(5)]
gc.collect()
print(sum(k.x for k in keep), "".join(k.y for k in keep[:12]), junk[0].y)
