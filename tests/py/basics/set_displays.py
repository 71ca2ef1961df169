# Set displays and set comprehensions build sets in the interpreter.
s = {3, 1, 2, 3}
print(sorted(s), len(s), 2 in s, 5 in s)
print(sorted({x % 3 for x in range(10)}))
print(sorted({(a, b) for a in range(2) for b in "xy"}))
e = {n for n in []}
print(len(e), bool(e))
try:
    {[]}
except TypeError:
    print("unhashable")
