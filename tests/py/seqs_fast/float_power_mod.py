# **, // and % with a float on the left (the operations the interpreter
# leaves to the runtime): every kind of right operand, the in-place forms,
# reflected methods of Python classes, and the errors. Values are exact in
# single precision or shown to four digits.


class Back:
    def __rpow__(self, other):
        return ("rpow", other)

    def __rfloordiv__(self, other):
        return ("rfloordiv", other)

    def __rmod__(self, other):
        return ("rmod", other)


def show(v):
    if isinstance(v, float):
        return "%.4g" % v
    if isinstance(v, complex):
        return "complex"
    return v


lefts = [2.0, 9.0, -7.5, 7.5, 0.5, 0.0]
rights = [2, 3, -1, 0.5, 2.0, True, False, 2 ** 40 // 2 ** 38]
for a in lefts:
    row = []
    for b in rights:
        for f in (lambda x, y: x ** y, lambda x, y: x // y, lambda x, y: x % y):
            try:
                row.append(show(f(a, b)))
            except ZeroDivisionError:
                row.append("ZeroDivisionError")
    print(a, row)
x = 3.0
x **= 2
y = 7.5
y //= 2
z = -7.5
z %= 2
print(x, y, z, 2.0 ** Back(), 2.0 // Back(), 2.0 % Back())
print(type((-8.0) ** 0.5).__name__, type(4.0 ** 0.5).__name__, (2.0 ** 1j).__class__.__name__)
for bad in ["a", None, [1]]:
    for name, f in (("**", lambda x, y: x ** y), ("//", lambda x, y: x // y), ("%", lambda x, y: x % y)):
        try:
            f(1.5, bad)
        except TypeError:
            print(name, type(bad).__name__, "TypeError")
