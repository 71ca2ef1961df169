# Handlers: matching, else, finally, re-raise, the name cleared after a handler.
def risky(v):
    if v == 0:
        raise ValueError("zero")
    if v == 1:
        raise KeyError("one")
    return v * 2
for v in range(4):
    try:
        r = risky(v)
    except ValueError as e:
        print("value", e)
    except (KeyError, IndexError):
        print("key or index")
    else:
        print("ok", r)
    finally:
        print("end", v)
def reraise():
    try:
        risky(0)
    except ValueError:
        print("inner")
        raise
try:
    reraise()
except ValueError as err:
    print("outer", err)
def in_finally():
    try:
        return "from try"
    finally:
        print("finally runs")
print(in_finally())
try:
    try:
        1 // 0
    finally:
        print("cleanup")
except ZeroDivisionError:
    print("division")
try:
    assert 1 == 2, "mismatch"
except AssertionError as a:
    print("assert", a)
e = 5
try:
    raise ValueError("x")
except ValueError as e:
    pass
try:
    print(e)
except NameError:
    print("name cleared")
