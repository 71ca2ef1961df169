# Concatenations of every length up to past the longest interned text:
# results equal to names the program defines (interned while compiling)
# and to texts that are not, looked up as keys and attribute names.
class Holder:
    pass

h = Holder()
name_40 = "attribute_named_with_forty_characters_xy"
setattr(h, name_40, 40)
h.attribute_named_with_thirty_six_chars_ = 36
keys = {"short": 1, name_40: 2, "k" * 100: 3}
found = []
for n in range(0, 301, 1):
    a = ("abcdefghij" * 31)[: n // 2]
    b = ("ABCDEFGHIJ" * 31)[: n - n // 2]
    s = a + b
    if len(s) != n or s[: n // 2] != a or s[n // 2 :] != b:
        found.append(("bad", n))
print(found)
for left, right in [("attribute_named_with_forty_", "characters_xy"), ("attribute_named_with_thirty_six", "_chars_"),
                    ("sh", "ort"), ("k" * 37, "k" * 63), ("", name_40), (name_40, "")]:
    s = left + right
    print(len(s), keys.get(s), getattr(h, s, None), s in keys, hash(s) == hash(str(s)))
