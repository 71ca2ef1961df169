# Bounded searches in a long text interleaved with indexing, in the order
# a parser uses them: the start bound may be the code point just read, the
# next one, one far behind, the end, or beyond it.
t = ("null, \u00e9true, [1, 2], \"x\\y\" \u20ac" * 6) + "false"
n = len(t)
out = []
for pos in list(range(0, n, 5)) + [n - 5, n - 1, n, n + 1, n + 7, 3, 0]:
    ch = t[pos] if pos < n else ""
    out.append((pos, ch, t.startswith("null", pos), t.startswith("true", pos + 1), t.find(",", pos),
                t.find("\u20ac", pos, pos + 40), t.count("u", pos), t.endswith("e", pos), t.rfind("[", 0, pos)))
print(len(out), out[:6], out[-8:])
print(out)
