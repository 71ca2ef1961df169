# Results of replace, case changes, padding and join start on the machine
# stack and move to the heap past 256 bytes: sizes on either side of that
# edge and of the heap builder's growth steps, for str, bytes and
# bytearray receivers, with wide characters at the edge, and results that
# are interned texts.
def show(tag, r):
    h = len(r) // 2
    same = r == r[:h] + r[h:] and len(r[:h]) + len(r[h:]) == len(r)
    print(tag, type(r).__name__, len(r), r[:6], r[-6:], same,
          isinstance(r, bytearray) or hash(r) == hash(r[:1] + r[1:]))


for n in [0, 1, 200, 254, 255, 256, 257, 258, 300, 4000, 4200, 6000]:
    s = ("ab" * n)[:n]
    b = s.encode()
    show("replace-grow %d" % n, s.replace("a", "xyz"))
    show("replace-shrink %d" % n, s.replace("ab", "c"))
    show("replace-count %d" % n, s.replace("b", "\u20ac", 100))
    show("replace-empty %d" % n, s[:300].replace("", "-"))
    show("upper %d" % n, s.upper())
    show("bytes %d" % n, b.replace(b"a", b"QQ"))
    show("bytearray %d" % n, bytearray(b).upper())
    show("center %d" % n, s.center(n + 4, "*"))
    show("zfill %d" % n, ("-" + s).zfill(n + 2))
    show("ljust %d" % n, s.ljust(260, "\u00e9"))
    show("join %d" % n, "|".join([s, s[: n // 2], "z"]))
    show("join-bytes %d" % n, b"/".join([b, b]))

# An edge crossed in the middle of a wide character.
for k in range(250, 262):
    t = ("a" * k + "\U0001f600\u00e9").replace("a", "a")
    u = ("A" * k + "\u20ac").lower()
    v = "\u00e9".join(["a" * k, "b"])
    print(k, len(t), t[-3:], len(u), u[-2:], len(v), v[k - 1:])

# Built results equal to interned names.
print("JOIN".lower(), "_".join(["__na", "e__"]).replace("_e", "me"), "append".center(6), "sp".ljust(2))
d = {"join": 1, "__name__": 2, "append": 3}
print(d["JOIN".lower()], d["__name".ljust(8, "_")], d["xppend".replace("x", "a")])
