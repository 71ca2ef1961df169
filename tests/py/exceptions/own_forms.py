# exp: by hand (this runtime's repr of exceptions, its errno texts and OSError attributes of one argument)
# repr is the type name followed by the printed args tuple; str prints one
# argument alone and several as the tuple.
for e in (ValueError(1), ValueError(1, 2), ValueError(), KeyError("k"), Exception("a", "b")):
    print(repr(e), "|", str(e), "|", len(str(e)))

# OSError of exactly that type with an errno: "[Errno N] text", the text
# being a description where there is one, else the errno's name.
for args in ((2,), (2, "x.txt"), (9,), (9, 5), (999,), (1,), (5,), (13,), (17,),
             (19,), (22,), (28,), (30,), (11,), (128,), (2, "a", "b"), ("2",), ()):
    print(args, "->", str(OSError(*args)))
# Subclasses print their arguments plainly.
print(str(TimeoutError(2)), str(ConnectionError(2, "y")), str(BrokenPipeError(30)))

# errno and strerror with a single argument.
for n in (2, 9, 999, 30):
    e = OSError(n)
    print(e.errno, e.strerror)
print(TimeoutError(5).strerror, OSError("text").strerror, OSError("text").errno)

# Other attribute stores fail; deleting the chain attributes fails too.
e = ValueError("v")
for name in ("args", "value", "foo", "errno"):
    try:
        setattr(e, name, 1)
        print(name, "stored")
    except AttributeError:
        print(name, "AttributeError")
try:
    del e.__cause__
except AttributeError:
    print("del AttributeError")
# value exists only on StopIteration itself; errno only on OSError and below.
for obj, name in ((StopIteration(1), "value"), (ValueError(1), "value"), (ValueError(1), "errno"),
                  (TimeoutError(1), "errno"), (KeyError(1), "filename")):
    print(type(obj).__name__, name, hasattr(obj, name))

# The traceback attribute: the empty traceback when nothing was recorded
# or after storing None; a recorded one can be moved to another exception.
print(type(ValueError().__traceback__).__name__)
def fail():
    raise KeyError("k")
try:
    fail()
except KeyError as caught:
    tb = caught.__traceback__
other = ValueError("o")
other.__traceback__ = tb
print(other.__traceback__ is tb)
other.__traceback__ = None
print(type(other.__traceback__).__name__, other.__traceback__ is tb)
print(repr(tb)[:21])

# Keywords are refused by every exception constructor.
for cls in (ValueError, OSError, StopIteration):
    try:
        cls(x=1)
    except TypeError:
        print(cls.__name__, "TypeError")
