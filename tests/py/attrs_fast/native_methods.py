# Method loads on values of built-in types, repeated so that later loads
# take remembered answers: one name on types that have it and types that
# lack it, many types and names in one loop, subclasses that override a
# method, names answered before the type's table, and loads through the
# type object itself.


class MyDict(dict):
    def get(self, k, d=None):
        return ("own get", k)


class MyList(list):
    pass


values = [[1, 2], (1, 2), "ab", "x" * 30, b"ab", {1: 2}, {1, 2}, 5, 2.5, MyDict(a=1), MyList([3]), (i for i in [1]), None]
names = ["append", "count", "index", "get", "upper", "startswith", "decode", "add", "bit_length", "keys", "copy",
         "pop", "__class__", "__next__", "join", "to_bytes"]
for turn in range(3):
    for v in values:
        row = []
        for n in names:
            try:
                m = getattr(v, n)
                row.append(m.__name__ if n == "__class__" else "y" if callable(m) else "?")
            except AttributeError as e:
                row.append("-")
        print(turn, row)

# Calls through the loads, mixed in one loop.
out = []
d = {"a": 1}
md = MyDict(a=1)
for i in range(4):
    out.append(i)
    out.extend((d.get("a"), md.get("a"), "-".join(["p", str(i)]), ("q" * 20).count("q"), (i).bit_length()))
    s = {i}
    s.add(i + 1)
    out.append(sorted(s))
    try:
        (i).append(1)
    except AttributeError as e:
        out.append(str(e))
    try:
        "abc".append(1)
    except AttributeError as e:
        out.append(str(e))
print(out)
print(callable(list.append), str.join("+", "ab"), dict.get(d, "a"), int.bit_length(255))
it = iter(range(3))
print(it.__next__(), next(it), [1].__class__, "s".__class__, (1).__class__)
