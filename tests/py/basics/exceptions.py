# try/except/else/finally, raise, re-raise, raise from, exception context,
# exceptions across calls, with statements, finally with return/break.
def safe(f):
    try:
        return f()
    except ZeroDivisionError:
        return "zde"
    except (KeyError, IndexError) as e:
        return "lookup " + type(e).__name__
    except Exception as e:
        return "other " + type(e).__name__
    else:
        return "never"

print(safe(lambda: 1 // 0))
print(safe(lambda: {}[1]))
print(safe(lambda: [][0]))
print(safe(lambda: undefined_name))
print(safe(lambda: None.foo))
print(safe(lambda: 1 + "a"))
print(safe(lambda: 5))

try:
    pass
except Exception:
    print("no")
else:
    print("else ran")
finally:
    print("finally ran")

def ret_in_finally():
    try:
        return 1
    finally:
        return 2
print(ret_in_finally())

def finally_order():
    out = []
    try:
        try:
            out.append("body")
            raise ValueError("x")
        finally:
            out.append("inner finally")
    except ValueError:
        out.append("handled")
    finally:
        out.append("outer finally")
    return out
print(finally_order())

try:
    try:
        raise KeyError("k")
    except KeyError:
        raise ValueError("v")
except ValueError as e:
    print("context", type(e.__context__).__name__)

try:
    try:
        raise KeyError("k")
    except KeyError as k:
        raise ValueError("v") from k
except ValueError as e:
    print("cause", type(e.__cause__).__name__)

try:
    try:
        raise IndexError(3)
    except IndexError:
        raise
except IndexError as e:
    print("reraised", e.args)

try:
    raise
except RuntimeError:
    print("bare raise outside handler: RuntimeError")

try:
    raise 5
except TypeError:
    print("raise non-exception: TypeError")

class_free = ValueError
try:
    raise class_free
except ValueError as e:
    print("raised class", e.args)

def deep(n):
    if n == 0:
        raise KeyError(n)
    deep(n - 1)
try:
    deep(5)
except KeyError as e:
    print("from deep", e.args)

for i in range(3):
    try:
        if i == 1:
            break
    finally:
        print("loop finally", i)

for i in range(3):
    try:
        continue
    finally:
        print("continue finally", i)

def nested_break():
    for i in range(3):
        try:
            try:
                if i == 1:
                    break
            finally:
                print("a", i)
        finally:
            print("b", i)
    return i
print(nested_break())

try:
    x = 1
    del x
    print(x)
except NameError:
    print("NameError after del")

def del_missing_global():
    global undefined_global_name
    try:
        del undefined_global_name
    except (NameError, KeyError):
        print("del of a missing global fails")
del_missing_global()

e = None
try:
    raise ValueError(1, 2)
except ValueError as err:
    e = err
print(e.args)

# An error raised by an operation (not a raise statement) while an exception
# is being handled gets that exception as its context.
def divide(a, b):
    return a // b
try:
    try:
        raise KeyError("first")
    except KeyError:
        divide(1, 0)
except ZeroDivisionError as e:
    print("context of a failed call:", type(e.__context__).__name__)
try:
    try:
        [][1]
    except IndexError:
        {}["x"]
except KeyError as e:
    print("context of a failed subscript:", type(e.__context__).__name__)
