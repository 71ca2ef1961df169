# Operator fallbacks through Python classes, membership by iteration, and
# argument expansion errors.
class OnlyAdd:
    def __init__(self, v):
        self.v = v
    def __add__(self, other):
        return OnlyAdd(self.v + other)

class RAdd:
    def __radd__(self, other):
        return "radd %d" % other if False else other * 100

class Iterable:
    def __iter__(self):
        return iter([1, 2, 3])

a = OnlyAdd(1)
a += 5
print(a.v)
print(1 + RAdd())
print(3 in Iterable(), 4 in Iterable(), 4 not in Iterable())
try:
    a -= 1
except TypeError:
    print("TypeError for -=")
try:
    [] + 1
except TypeError:
    print("TypeError for list + int")

def f(*args, **kw):
    return len(args), len(kw)
print(f(*range(3), **{"a": 1}))
try:
    f(**{1: 2})
except TypeError:
    print("TypeError for a non-string keyword")
try:
    list.append(5, 1)
except TypeError:
    print("TypeError for list.append on an int")
append = list.append
l = []
append(l, 9)
print(l)
