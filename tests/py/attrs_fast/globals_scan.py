# Globals read by name while the module's globals grow from a few names to
# past a hundred, with builtins loaded between them and names deleted again:
# every name, wherever its slot lies, is found, and every missing one is a
# NameError or the builtin of that name.
readers = [eval("lambda: g%d" % i) for i in range(110)]
len_reader = eval("lambda: len('abc')")
abs_reader = eval("lambda: abs(-4)")

for k in range(110):
    globals()["g%d" % k] = k * 3
    found = missing = 0
    for r in readers:
        try:
            found += r()
        except NameError:
            missing += 1
    print(k, found, missing, len_reader(), abs_reader())
    if k == 60:
        len = lambda s: "own len"
    if k == 61:
        del len
    if k % 25 == 24:
        del globals()["g%d" % (k - 10)]
