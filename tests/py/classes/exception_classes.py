# Exception classes: raising the class or an instance, matching by base,
# arguments of subclasses with their own __init__, subclasses of str and
# tuple.
class E(Exception):
    pass

class F(E):
    def __init__(self, x):
        self.x = x

try:
    raise F(3)
except E as e:
    print("caught", type(e).__name__, e.x, e.args)
try:
    raise E
except E as e:
    print("caught E", e.args, repr(e), str(e) == "")

class G(KeyError):
    pass

try:
    {}["a"]
except G:
    print("wrong handler")
except KeyError:
    print("KeyError")
try:
    raise G("k")
except LookupError as e:
    print("LookupError", type(e).__name__)
print(repr(E("a", 2)), str(E("x")))
print(isinstance(F(1), Exception), issubclass(G, LookupError), issubclass(G, E))

class St(str):
    def shout(self):
        return self.upper() + "!"

s = St("abc")
print(len(s), s.upper(), s + "d", s == "abc", s.shout())

class T(tuple):
    def first(self):
        return self[0]

t = T((1, 2))
print(len(t), t[0], t.first(), t == (1, 2))
