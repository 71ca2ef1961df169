# getattr, setattr, hasattr, delattr, dir and the namespace dicts.
class A:
    x = 1
    def method(self):
        return "method"
a = A()
print(getattr(a, "x"), getattr(a, "missing", "default"), getattr(a, "method")())
print(hasattr(a, "x"), hasattr(a, "missing"), hasattr("s", "upper"))
setattr(a, "y", 5)
print(a.y, hasattr(a, "y"))
delattr(a, "y")
print(hasattr(a, "y"))
for call in [lambda: getattr(a, "missing"), lambda: delattr(a, "missing")]:
    try:
        call()
    except AttributeError:
        print("AttributeError")
try:
    getattr(a, 5)
except TypeError:
    print("TypeError name")
class P:
    @property
    def boom(self):
        raise KeyError("not an attribute error")
try:
    hasattr(P(), "boom")
except KeyError:
    print("KeyError passes through hasattr")
print(getattr(P(), "missing", None))
print("x" in dir(A), "method" in dir(a), "y" in dir(a))
class D:
    def __dir__(self):
        return ["a", "b"]
print(dir(D()))
top_level = 1
print("top_level" in dir(), "top_level" in globals(), globals() is locals())
print(sorted(k for k in dir() if not k.startswith("_"))[:3])
