# eval, exec and compile with default and given namespaces.
x = 10
print(eval("x + 1"), eval("1 + 2"), eval(b"3 * 4"))
g = {}
exec("z = 3\nw = z * 2", g)
print(g["z"], g["w"])
print(eval("z + w", g), eval("q", {"q": 9}), eval("q + r", {"q": 1}, {"r": 2}))
loc = {}
exec("made = x * 2", globals(), loc)
print(loc["made"], "made" in globals())
exec("made_here = 5")
print(made_here)
print(exec("1 + 1"))
c = compile("1 + 40", "src", "eval")
print(eval(c), type(c).__name__)
c = compile("v = 7\nu = v + 1", "src", "exec")
d = {}
print(exec(c, d), d["v"], d["u"])
d2 = {}
exec(c, d2)
print(d2["u"])
try:
    compile("1", "f", "bad")
except ValueError:
    print("ValueError mode")
for bad in [5, [1]]:
    try:
        eval("1", bad)
    except TypeError:
        print("TypeError globals")
try:
    exec("def f(:\n  pass")
except SyntaxError:
    print("SyntaxError")
try:
    eval("undefined_name")
except NameError:
    print("NameError")
try:
    exec("raise KeyError(1)", {})
except KeyError:
    print("KeyError", x)
single = compile("6 * 7", "<s>", "single")
exec(single)
print(_)
exec(compile("None", "<s>", "single"))
print(_)
