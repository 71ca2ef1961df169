# __new__, __init__ and what instance creation returns.
class Tracked:
    def __new__(cls, *args, **kw):
        print("new", cls.__name__, args, kw)
        return object.__new__(cls)
    def __init__(self, a, b=0):
        print("init", a, b)
        self.s = a + b

t = Tracked(1, b=2)
print(t.s)

class Other:
    def __init__(self):
        print("Other init")

class Swap:
    def __new__(cls):
        print("Swap new")
        return object.__new__(Other)
    def __init__(self):
        print("never")

s = Swap()
print(type(s).__name__)

class BadInit:
    def __init__(self):
        return 0

try:
    BadInit()
except TypeError:
    print("TypeError: __init__ returned a value")

class Single:
    _it = None
    def __new__(cls):
        if cls._it is None:
            cls._it = super().__new__(cls)
        return cls._it

print(Single() is Single())

class Args:
    def __init__(self, *a, **k):
        print(a, k)

Args()
Args(1, 2, x=3)

class NoArgs:
    pass

try:
    NoArgs(1)
except TypeError:
    print("TypeError: no arguments taken")
