# Operators the interpreter answers without the generic operator call:
# small ints at the edges of their range (results move to int objects),
# floor division and modulo signs, bit operations on negatives, floats in
# the word with exactly representable values, ints mixed with floats, NaN
# comparisons and division by zero. Each case is run through a function so
# that the operands are locals, as in hot loops.

def show(label, v):
    print(label, type(v).__name__, v)

LO = -(2 ** 30)
HI = 2 ** 30 - 1


def arith(a, b):
    return a + b, a - b, a * b


def inplace(a, b):
    x = a
    x += b
    y = a
    y -= b
    z = a
    z *= b
    return x, y, z


for a, b in [(HI, 1), (LO, -1), (HI, HI), (LO, LO), (LO, 1), (HI, -1), (32768, 32768),
             (32767, 32768), (-32768, 32768), (46341, 46341), (-46341, 46341), (LO, 0), (LO, -1),
             (0, LO), (2 ** 40, 1), (1, 2 ** 40), (-5, 3)]:
    show("arith %d %d" % (a, b), arith(a, b))
    show("inplace %d %d" % (a, b), inplace(a, b))


def divs(a, b):
    out = []
    # True division only where the quotient is exact in single precision.
    ops = [lambda: a // b, lambda: a % b]
    if abs(a) < 2 ** 20 and abs(b) < 2 ** 20:
        ops.append(lambda: a / b)
    for op in ops:
        try:
            out.append(op())
        except ZeroDivisionError:
            out.append("ZeroDivisionError")
    x = a
    try:
        x //= b
    except ZeroDivisionError:
        x = "ZeroDivisionError"
    y = a
    try:
        y %= b
    except ZeroDivisionError:
        y = "ZeroDivisionError"
    return out, x, y


for a, b in [(7, 2), (7, -2), (-7, 2), (-7, -2), (0, 5), (6, 3), (-6, 3), (LO, -1), (LO, 1), (HI, -HI),
             (5, 0), (0, 0), (LO, 7), (1, 2 ** 40), (7, 0.5), (7.5, 2), (1, 0.0), (1.0, 0)]:
    show("divs %r %r" % (a, b), divs(a, b))


def bits(a, b):
    x = a
    x &= b
    y = a
    y |= b
    z = a
    z ^= b
    return a & b, a | b, a ^ b, x, y, z


for a, b in [(-1, 5), (-6, 3), (-6, -3), (-1, -1), (HI, LO), (12, 10), (0, -1), (2 ** 40, 3), (3, -(2 ** 40))]:
    show("bits %d %d" % (a, b), bits(a, b))


def compare(a, b):
    return a < b, a <= b, a > b, a >= b, a == b, a != b


for a, b in [(1, 2), (2, 1), (-3, -3), (LO, HI), (HI, LO), (1, 1.5), (1.5, 1), (2.0, 2), (2, 2.0),
             (0.5, 0.25), (-0.0, 0.0), (True, 1), (2, True), (2 ** 40, 1), (1, 2 ** 40), (1.0, 2 ** 40)]:
    show("compare %r %r" % (a, b), compare(a, b))

nan = float("nan")
inf = float("inf")
for a, b in [(nan, nan), (nan, 1.0), (1.0, nan), (nan, 1), (inf, inf), (-inf, inf), (inf, 2 ** 40)]:
    show("compare %r %r" % (a, b), compare(a, b))
x = nan
show("nan is itself", (x == x, x != x, x is x))


def floats(a, b):
    return a + b, a - b, a * b, a / b


for a, b in [(1.5, 0.75), (0.5, 0.25), (-3.0, 0.75), (1, 0.5), (0.5, 1), (3, -0.25), (-2, 4.0), (6.0, 3),
             (inf, 1.0), (inf, -inf), (True, 0.5), (0.5, True), (2 ** 20, 1.0)]:
    show("floats %r %r" % (a, b), floats(a, b))


def truth(v):
    n = 0
    if v:
        n += 1
    if not v:
        n += 2
    while v:
        n += 4
        break
    return n, v and 1, v or 1


for v in [0, 1, -1, LO, None, True, False, 0.0, -0.0, 0.5, nan, "", "a", [], [0], 2 ** 40, 0 * 2 ** 40]:
    show("truth %r" % (v,), truth(v))

for a, b in [(1, "a"), ("a", 1), (1.5, "a"), (None, 1), ([1], 2.0)]:
    for name, f in [("+", lambda: a + b), ("-", lambda: a - b), ("*", lambda: a * b), ("/", lambda: a / b),
                    ("<", lambda: a < b), ("&", lambda: a & b)]:
        try:
            show("mixed %r %s %r" % (a, name, b), f())
        except TypeError:
            print("mixed", repr(a), name, repr(b), "TypeError")


# Subscripts of lists and tuples by small ints, and everything next to them.
class MyList(list):
    def __getitem__(self, i):
        return "MyList[%r]" % (i,)

    def __setitem__(self, i, v):
        print("MyList set", i, v)


class MyTuple(tuple):
    pass


def subscripts(seq):
    out = []
    for i in (0, 2, -1, -3, 3, -4, True, 1.0, "a"):
        try:
            out.append(seq[i])
        except (IndexError, TypeError) as e:
            out.append(type(e).__name__)
    return out


def stores(seq):
    out = []
    for i in (0, -1, 2, 3, -4, True, "a"):
        try:
            seq[i] = i
            out.append(list(seq))
        except (IndexError, TypeError) as e:
            out.append(type(e).__name__)
    return out


for seq in ([10, 20, 30], (10, 20, 30), MyList([10, 20, 30]), MyTuple((10, 20, 30)), "xyz", range(3)):
    show("subscripts %s" % type(seq).__name__, subscripts(seq))
for seq in ([10, 20, 30], MyList([10, 20, 30]), (10, 20, 30)):
    show("stores %s" % type(seq).__name__, stores(seq))
lst = [1, 2, 3, 4]
del lst[1]
del lst[-1]
show("deleted", lst)
lst[0] += 5
lst[-1] -= 0.5
show("augmented", lst)
