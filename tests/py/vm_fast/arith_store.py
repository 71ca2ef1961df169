# Results of inline arithmetic stored straight into locals (x += 1,
# t = a - b) next to the cases the general operation takes: overflow into
# int objects, floats, other types, cells of closures and module globals.


def locals_case(n):
    i = 0
    total = 0
    big = 2**30 - 5
    f = 0.5
    s = "a"
    while i < n:
        i += 1
        total = total + i
        total -= 1
        big += 1
        f = f + i
        f -= 0.25
        s += "b"
        k = total - i
        m = i * 3
        q = m // 2
        r = m % 7
        a = i & 6
        o = i | 8
        x = i ^ 5
    return i, total, big, type(big).__name__, f, s, k, m, q, r, a, o, x


print(locals_case(12))


def cell_case():
    c = 0
    def get():
        return c
    for i in range(5):
        c += i
        c = c - 1
    return get()


print(cell_case())
g = 0
for i in range(5):
    g += i
    g = g * 2
print(g)


def unbound_after():
    try:
        y = y + 1
    except NameError:
        return "unbound"


print(unbound_after())


def store_then_unbound(flag):
    if flag:
        b = 2
    a = 1
    try:
        return a, b
    except NameError:
        return a, "b unbound"


print(store_then_unbound(True), store_then_unbound(False))
