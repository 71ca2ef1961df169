# Functions of every signature width, called with every argument count.
# Small signatures (few parameters, few locals, no defaults) are bound by a
# short path, wider ones (defaults, many locals, more parameters, captured
# parameters) by the general one; both must bind alike and refuse alike.


def make(n_pos, n_def, n_locals, captured):
    params = []
    for i in range(n_pos):
        p = "p%d" % i
        if i >= n_pos - n_def:
            p += "=%d" % (100 + i)
        params.append(p)
    lines = ["def f(%s):" % ", ".join(params)]
    for j in range(n_locals):
        lines.append("    l%d = %d" % (j, j))
    names = ["p%d" % i for i in range(n_pos)]
    result = "(" + "".join(n + ", " for n in names) + ")"
    if captured and n_pos:
        lines.append("    g = lambda: " + result)
        lines.append("    p0 = 1000")
        lines.append("    return g()" + "".join(" + (l%d,)" % j for j in range(min(n_locals, 2))))
    else:
        lines.append("    return " + result + "".join(" + (l%d,)" % j for j in range(min(n_locals, 2))))
    ns = {}
    exec("\n".join(lines), ns)
    return ns["f"]


# A result as one number that still tells order and values apart.
def try_call(f, args):
    try:
        r = f(*args)
    except TypeError:
        return "TypeError"
    return sum((k + 1) * v for k, v in enumerate(r))


shapes = []
for n_pos in (0, 1, 2, 3, 4, 5, 9, 17):
    for n_def in sorted({0, 1, max(n_pos - 1, 0), n_pos}):
        if n_def > n_pos:
            continue
        for n_locals in (0, 12, 70) if n_pos < 10 else (0,):
            for captured in (False, True):
                shapes.append((n_pos, n_def, n_locals, captured))

for shape in shapes:
    f = make(*shape)
    row = []
    for n_args in range(shape[0] + 2):
        row.append(try_call(f, list(range(1, n_args + 1))))
    # Straight calls too (not through star arguments).
    if shape[0] == 1:
        row.append(try_call(lambda: f(7), []))
    if shape[0] == 3:
        row.append(try_call(lambda: f(7, 8, 9), []))
    print(shape, row)


# Deep expressions need many stack slots (more than one signature byte holds).
def deep(a, b):
    return a + (b + (a + (b + (a + (b + (a + (b + (a + (b + (a + (b + (a + (b + (a + (b + (a + (b + a)))))))))))))))))


print(deep(1, 2), deep(3, 4))


# Exception handlers in the frame: one and two levels.
def guarded(x):
    try:
        return 10 // x
    except ZeroDivisionError:
        return "div"


def guarded2(x):
    try:
        try:
            return [1, 2][x]
        finally:
            pass
    except IndexError:
        return "idx"


print([guarded(v) for v in (0, 1, 5)], [guarded2(v) for v in (0, 1, 5)])


# Recursion through the short path keeps frames apart.
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def tak(x, y, z):
    if y < x:
        return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
    return z


print(fib(15), tak(12, 8, 4))
