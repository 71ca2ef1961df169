# Exception attributes shared with CPython: args, StopIteration.value, the
# OSError fields of several arguments, the chain attributes and their stores.
for e in (ValueError(), ValueError(1), ValueError(1, "two"), KeyError("k", None)):
    print(type(e).__name__, e.args, str(e) == str(e.args[0]) if len(e.args) == 1 else len(e.args))
print(StopIteration(7).value, StopIteration().value, StopIteration(1, 2).value)

e = OSError(2, "gone", "a.txt")
print(e.errno, e.strerror, e.filename, e.filename2)
e = OSError(13, "denied", "a", None, "b")
print(e.errno, e.strerror, e.filename, e.filename2)
e = OSError(5, "io")
print(e.errno, e.strerror, e.filename, e.filename2)
print(OSError().errno, OSError().strerror, OSError().filename)
print(TimeoutError(110, "late", "sock").filename, issubclass(BrokenPipeError, OSError))

def r(x):
    return None if x is None else (type(x).__name__, x.args)

e = ValueError("v")
print(e.__cause__, e.__context__, e.__suppress_context__)
k = KeyError("k")
e.__cause__ = k
print(r(e.__cause__), e.__suppress_context__)
e.__cause__ = None
print(e.__cause__, e.__suppress_context__)
e.__suppress_context__ = False
print(e.__suppress_context__)
e.__suppress_context__ = True
print(e.__suppress_context__)
e.__context__ = k
print(r(e.__context__), e.__suppress_context__)
e.__context__ = None
print(e.__context__)
for name, value in (("__cause__", 5), ("__context__", "x"), ("__cause__", KeyError), ("__traceback__", 1)):
    try:
        setattr(e, name, value)
        print(name, "stored")
    except TypeError:
        print(name, "TypeError")

# The chain the interpreter records.
def chained(make_cause):
    try:
        try:
            raise KeyError("inner")
        except KeyError as inner:
            if make_cause:
                raise ValueError("outer") from inner
            raise ValueError("outer")
    except ValueError as outer:
        return outer

c = chained(False)
print(r(c.__context__), c.__cause__, c.__suppress_context__)
c = chained(True)
print(r(c.__context__), r(c.__cause__), c.__suppress_context__)

try:
    try:
        raise KeyError("a")
    except KeyError:
        raise IndexError("b") from None
except IndexError as e:
    print(e.__cause__, r(e.__context__), e.__suppress_context__)

try:
    raise BaseException from BaseException()
except BaseException as e:
    print(type(e.__cause__).__name__, e.__suppress_context__)
try:
    try:
        raise SystemExit(3)
    except BaseException:
        raise GeneratorExit
except BaseException as e:
    print(type(e).__name__, type(e.__context__).__name__)

# A traceback survives being caught and raised again elsewhere.
def fail():
    raise RuntimeError("r")
try:
    fail()
except RuntimeError as e:
    saved = e
print(type(saved.__traceback__).__name__)
try:
    raise saved
except RuntimeError as e:
    print(e is saved)
