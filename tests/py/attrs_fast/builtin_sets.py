# Builtins whose remembered values share a set (neighbouring or equal low
# bits of their names' numbers): many of them loaded in one loop, while
# globals of the same names come and go, in two modules' worth of globals.


def mixed(v):
    return (isinstance(v, int), isinstance(v, str), int(len(str(v))), str(type(v).__name__),
            list(range(2)), abs(-1), min(3, 4), max(3, 4), sum([1, 2]), bool(v), tuple([v])[0] == v,
            sorted([2, 1]), repr(1), ord("a"), chr(98), hex(10), any([0, 1]), all([1, 0]))


for i in range(12):
    r = mixed(i if i % 2 else "s%d" % i)
    print(i, r)
    if i == 3:
        class str:
            def __new__(cls, v):
                return "own str"
    if i == 5:
        del str
    if i == 6:
        globals()["isinstance"] = lambda v, t: "own isinstance"
    if i == 8:
        del globals()["isinstance"]
    if i == 9:
        int = float
    if i == 10:
        del int

code = "def f(v):\n    return isinstance(v, int), int(v), str(v), len(str(v))\n"
g1 = {}
g2 = {"int": bool}
exec(code, g1)
exec(code, g2)
for i in range(4):
    print(g1["f"](i), g2["f"](i))
    if i == 1:
        g1["len"] = lambda v: -2
        del g2["int"]
    if i == 2:
        del g1["len"]
