# The tuple, list, dict and str operations the interpreter relies on.
t = (1, 2, 3)
l = [4, 5]
d = {"a": 1, "b": 2}
print(t, l, d, len(t), len(l), len(d))
print(t + (4,), l + [6], t[1], l[-1], d["b"])
l.append(7)
l[0] = 40
print(l, l.pop(), l)
d["c"] = 3
del d["a"]
print(len(d), d["c"], "c" in d, "a" in d)
print((), (1,), [], {})
print(t == (1, 2, 3), l == [40, 5], t < (1, 2, 4), [1] < [1, 2])
s = "hello"
print(s + " world", s * 2, len(s), s[1], s[-1], "ell" in s, s == "hello")
print(repr("it's"), repr('q"q'), repr("a\nb"), str(5), str([1, "x"]))
print(", ".join(["a", "b", "c"]), repr(""))
print([i * 2 for i in range(4)], {k: k * k for k in range(3)})
print(list(range(3)), tuple([1, 2]), list("ab"), list((1, 2)))
print(range(5), range(1, 5, 2), len(range(0, 10, 3)), range(5)[2])
try:
    d["zz"]
except KeyError as e:
    print("KeyError", e.args)
try:
    t[5]
except IndexError:
    print("IndexError")
print(isinstance(1, int), isinstance("a", str), isinstance(1, str), isinstance([], (tuple, list)))
print(isinstance(KeyError(), LookupError), isinstance(KeyError(), Exception), isinstance(1, object))
nested = [1, [2, [3, (4, "x")]], {"k": [5]}]
print(nested)
