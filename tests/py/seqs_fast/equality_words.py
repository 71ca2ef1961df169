# == and != between small ints, interned and heap strs, bools, floats, None
# and objects with their own __eq__: pairs decided by their words must agree
# with the general comparison, through the operator and through the native
# searches (in, index, count) that use the same equality.


class AlwaysEqual:
    def __eq__(self, other):
        return True

    def __ne__(self, other):
        return False


class Text(str):
    def __eq__(self, other):
        return other == "any" or other == "".join(self)

    def __ne__(self, other):
        return not self == other

    def __hash__(self):
        return 0


big = 1 << 40
heap_ab = "".join(["a", "b"])
long_text = "x" * 300
values = [
    0, 1, -1, 2, 1073741823, -1073741824, big, big - big + 1,
    "a", "ab", heap_ab, "", "1", long_text, "x" * 299 + "x",
    True, False, None, 1.0, 0.0, -0.0, float("nan"), 2 ** 30, -(2 ** 30),
    AlwaysEqual(), Text("ab"), Text("zz"), b"ab", (1,), [1],
]


def show(v):
    if isinstance(v, AlwaysEqual):
        return "AlwaysEqual"
    if isinstance(v, Text):
        return "Text(%r)" % str(v)
    if isinstance(v, float) and abs(v) > 1e6:
        return "big float"
    if isinstance(v, str) and len(v) > 20:
        return "str*%d" % len(v)
    return repr(v)


rows = []
for a in values:
    eq = "".join("1" if a == b else "0" for b in values)
    ne = "".join("1" if a != b else "0" for b in values)
    rows.append(show(a) + " " + eq + " " + ne)
print("\n".join(rows))

items = [3, "ab", 1.5, None, long_text, 2 ** 31]
for probe in [3, 3.0, True, "ab", heap_ab, Text("ab"), None, "x" * 300, 2 ** 31, 2 ** 31 + 0.0, "any"]:
    found = items.index(probe) if probe in items else -1
    print(show(probe), probe in items, found, items.count(probe), probe in tuple(items))
print(Text("q") == "any", "any" == Text("q"), Text("q") != "any", "q" != Text("q"))
