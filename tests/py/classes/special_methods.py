# Special methods reached through the general operations.
class V:
    def __init__(self, x):
        self.x = x
    def __add__(self, o):
        if isinstance(o, V):
            return V(self.x + o.x)
        return V(self.x + o)
    def __radd__(self, o):
        return V(o + self.x)
    def __sub__(self, o):
        return NotImplemented
    def __mul__(self, o):
        return V(self.x * o)
    def __neg__(self):
        return V(-self.x)
    def __eq__(self, o):
        return isinstance(o, V) and self.x == o.x
    def __lt__(self, o):
        return self.x < o.x
    def __repr__(self):
        return "V(" + repr(self.x) + ")"

a = V(2)
b = V(3)
print(a + b, a + 10, 10 + a, a * 4, -a)
print(a == V(2), a == b, a < b, b < a)
try:
    a - b
except TypeError:
    print("TypeError for -")
c = a
c += b
print(c, a)

class Box:
    def __init__(self):
        self.items = {}
    def __len__(self):
        return len(self.items)
    def __getitem__(self, k):
        return self.items[k]
    def __setitem__(self, k, v):
        self.items[k] = v
    def __delitem__(self, k):
        del self.items[k]
    def __contains__(self, k):
        return k in self.items
    def __call__(self, a, b=2):
        return a * b
    def __bool__(self):
        return len(self.items) > 1

bx = Box()
print(len(bx), bool(bx))
bx["a"] = 1
bx["b"] = 2
print(len(bx), bx["a"], "a" in bx, "z" in bx, "z" not in bx, bool(bx))
del bx["a"]
print(len(bx), "a" in bx)
print(bx(3), bx(3, b=5))
print(callable(bx), callable(a))

class Count:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        self.i = 0
        return self
    def __next__(self):
        if self.i >= self.n:
            raise StopIteration
        self.i += 1
        return self.i

print(list(Count(4)))
for v in Count(2):
    print("item", v)

class Str:
    def __str__(self):
        return "str form"
    def __repr__(self):
        return "repr form"

class OnlyRepr:
    def __repr__(self):
        return "only repr"

print(Str(), repr(Str()), str(Str()))
print(OnlyRepr(), str(OnlyRepr()), [OnlyRepr()])

class H:
    def __hash__(self):
        return 42
    def __eq__(self, o):
        return True

print(hash(H()))

class Plain:
    pass

p = Plain()
print(hash(p) == hash(p), p == p, p != Plain())

class EqOnly:
    def __eq__(self, o):
        return True

try:
    hash(EqOnly())
except TypeError:
    print("TypeError: unhashable")
