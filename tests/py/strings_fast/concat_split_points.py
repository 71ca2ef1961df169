# Concatenations cut at every point of texts that are interned (names the
# firmware and this program use, one- to many-byte pieces on either side of
# the first and last four bytes) and of texts that are not: each result
# equals the whole text and finds it as a key, an attribute and a method.
import builtins


class Box:
    def method_of_box(self):
        return "m"

box = Box()
box.attr_x = 1
box.attribute_of_the_box = 2
names = ["__name__", "isinstance", "startswith", "attr_x", "attribute_of_the_box", "method_of_box",
         "__class__", "ab", "abs", "len", "ValueError", "KeyboardInterrupt"]
others = ["nothing_here", "xyzzy", "q" * 9, "caf\u00e9s_and_cr\u00e8me", "\u00e9t\u00e9", "a\u20acb\u20acc\u20ac"]
table = {t: i for i, t in enumerate(names + others)}
bad = []
for t in names + others:
    for cut in range(1, len(t)):
        a, b = t[:cut], t[cut:]
        s = a + b
        if s != t or len(s) != len(t) or hash(s) != hash(t) or table.get(s) != table[t]:
            bad.append((t, cut))
        if (s == t) != (s[::-1] == t[::-1]):
            bad.append(("rev", t, cut))
print("bad", bad)
print(getattr(box, "att" + "r_x"), getattr(box, "attribute_of" + "_the_box"), getattr(box, "met" + "hod_of_box")())
print(getattr(builtins, "isin" + "stance")(3, int), hasattr(box, "attr_" + "y"))
d = {}
for t in names:
    d[t[:3] + t[3:]] = len(t)
print(sorted(d.items()) == sorted((t, len(t)) for t in names))
print(["__na" + "me__" == "__name__", "Value" + "Error" in dir(builtins), ("x" * 4 + "y" * 4) == "xxxxyyyy"])
