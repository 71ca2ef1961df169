# An exception handled in a frame the interpreter entered for a call, raised
# by calls further down: the handling frame goes on with its locals, value
# stack and handler blocks intact while later calls take frames above it.


def fails(n):
    raise ValueError(n)


def down(n):
    if n == 0:
        fails(7)
    return down(n - 1)


def overwrite(a, b, c):
    x = y = z = (a, b, c)
    return [x, y, z]


def short(a):
    p, q = a, a * 2
    try:
        down(3)
    except ValueError as e:
        overwrite(9, 9, 9)
        return (p, q, e.args)


def wide(a, *rest, scale=1, **extra):
    total = a
    for r in rest:
        try:
            if r < 0:
                down(r + 3)
            total += r * scale
        except ValueError:
            overwrite(0, 0, 0)
            total += 1000
    return (total, sorted(extra))


def nested_handlers(k):
    out = []
    try:
        try:
            down(k)
        except KeyError:
            out.append("wrong")
        finally:
            out.append(overwrite(k, k, k)[0])
    except ValueError as e:
        out.append(("outer", e.args[0]))
    return out


print(short(5))
print(wide(1, 2, -1, 3, -2, scale=10, tag=1))
for k in range(3):
    print(nested_handlers(k))
print([short(i) for i in range(3)])
