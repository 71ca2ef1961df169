# Pieces of text cut at character boundaries and texts joined from them:
# multi-byte characters at either end of a piece, next to separators and
# in the middle, through every method that builds a result from its
# receiver's bytes without checking them again.
TEXTS = ["", "a", "\u00e9", "a\u00e9b", "\u20ac,\u00e9,,x\U0001f600", " \u00e9  caf\u00e9 \u20ac ",
         "\u00e9\u00e9\u00e9", "line\u00e9\nnext\r\n\u20ac\rlast"]

for t in TEXTS:
    print(repr(t), len(t))
    print(" chars", [c for c in t], [t[i] for i in range(-len(t), len(t))])
    print(" slices", [t[i:j] for i in range(len(t) + 1) for j in range(i, len(t) + 1)][:12], t[::2], t[::-1])
    print(" split", t.split(), t.split(","), t.split("\u00e9"), t.rsplit("\u00e9", 1), t.splitlines(True))
    print(" part", t.partition("\u00e9"), t.rpartition(","), t.partition("\u20ac"))
    print(" replace", t.replace("\u00e9", "E"), t.replace("", "|"), t.replace(",", "\u00e9\u00e9", 1))
    u = t.replace("\u00e9", "\u20ac")  # case changes are ASCII only: no cased letters beyond it
    print(" case", u.upper(), u.lower(), u.title(), u.capitalize(), u.swapcase())
    print(" strip", repr(t.strip()), repr(t.lstrip(" \u00e9")), repr(t.rstrip("x\U0001f600")))
    print(" pad", t.center(9, "\u00e9"), t.ljust(6, "*"), t.rjust(7), t.zfill(5), t.expandtabs())
    print(" join", "\u20ac".join([t, t, ""]), "".join(t.split(",")), "-".join(c for c in t))
    print(" concat", t + "\u00e9", "\u00e9" + t, t * 2, (t + t)[1:-1])
    print(" hash", hash(t[1:] + "!") == hash("!" if len(t) < 2 else t[1:] + "!"))

# Texts equal to names the interpreter knows come back equal to their
# literals, however they were built.
built = ["__na" + "me__", "jo" + "in", "".join(["sp", "lit"]), "xjoin"[1:], "ab"[0], "\u00e9"[0]]
print(built, [b == w for b, w in zip(built, ["__name__", "join", "split", "join", "a", "\u00e9"])])
d = {"__name__": 1, "join": 2, "a": 3, "\u00e9": 4}
print([d[b] for b in built if b in d])
