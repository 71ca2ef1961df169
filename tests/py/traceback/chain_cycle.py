# exp: by hand (chains that lead back to an exception already being reported are printed once)
a = ValueError("a")
b = KeyError("b")
a.__context__ = b
b.__context__ = a
c = TypeError("c")
c.__cause__ = c
print("cycle of two")
try:
    raise a
except ValueError as e:
    import traceback
    traceback.print_exception(e)
print("cause is itself")
raise c
