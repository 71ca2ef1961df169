# Builtins loaded by functions whose globals lack their names, while the
# globals change: a global of the same name defined, replaced, deleted,
# set through globals(), or set in another module's namespace; the globals
# growing with many other names; and namespaces built for exec.
import builtins


def measure(x):
    return len(x), abs(-3), max(1, 2)


print(measure([1, 2]))
len = lambda x: "own len"
print(measure([1, 2]))
del len
print(measure([1, 2]))
globals()["abs"] = lambda x: "own abs"
print(measure("abc"))
del globals()["abs"]
print(measure("abc"))

# Many new names: the globals table grows and is rebuilt between loads.
for i in range(40):
    globals()["name%d" % i] = i
    print(i, measure(range(i)))
    if i == 20:
        max = min
    if i == 30:
        del max

# Two namespaces running the same text: each sees its own globals.
code = "def f(x):\n    return len(x), sorted(x)\n"
g1 = {}
g2 = {"len": lambda x: -1}
exec(code, g1)
exec(code, g2)
for _ in range(3):
    print(g1["f"]("cba"), g2["f"]("cba"))
    g1["len"] = lambda x: 99
    g2.pop("len", None)
    print(g1["f"]("ba"), g2["f"]("ba"))
    del g1["len"]
    g2["len"] = lambda x: -1

# A global taking the place of one just deleted: same table, same count.
g3 = {}
exec("".join("pad%d = %d\n" % (i, i) for i in range(10)) + code, g3)
for i in range(10):
    print(g3["f"]("xyz"))
    exec("del pad%d\nlen = lambda x: %d" % (i, i), g3)
    print(g3["f"]("xyz"))
    exec("del len\npad%d = %d" % (i, i), g3)

# A name that is missing everywhere stays a NameError however often asked.
def missing():
    return undefined_builtin_name


for _ in range(3):
    try:
        missing()
    except NameError:
        print("NameError")
undefined_builtin_name = "now defined"
print(missing())
del undefined_builtin_name
try:
    missing()
except NameError:
    print("NameError again")

# A loop of builtin loads, with a shadowing global defined in its middle.
total = 0
for i in range(200):
    total += len("abcd") + abs(-i)
    if i == 100:
        abs = lambda x: 0
    if i == 150:
        del abs
print(total)
print(builtins.len("xy"))
