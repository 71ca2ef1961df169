# strs made by the interpreter's own operations (concatenation, repetition,
# slices, str() of small ints, split/strip/partition pieces, join) keep
# their text with their record. They must survive collections while only
# containers and the interpreter's stacks hold them, read back whole after
# heavy garbage, come back interned where the text is, and hash and
# compare equal to the same text made any other way.
import gc

LONG = "".join(chr(97 + i % 26) for i in range(300))


def churn(n):
    # Garbage of every size, so freed blocks are reused at once.
    junk = []
    for i in range(n):
        junk.append("x" * (i % 40) + str(i))
        junk.append([i] * (i % 7))
    return len(junk)


kept = []
for r in range(60):
    w = LONG[r:r + 5 + r % 20]
    kept.append(w + "-" + str(r))                  # concat, short
    kept.append(LONG[r:] + w)                      # concat past 255 bytes
    kept.append(w * (1 + r % 4))                   # repetition
    kept.append(LONG[-r - 30:-r - 1])              # slice
    kept.append(str(r * 7919 - 200000))            # str() of a small int
    kept.extend((" " + w + " ,x,").split(","))     # split pieces
    kept.append(("  " + w + "\t").strip())         # strip
    kept.extend(w.partition(w[2:4]))               # partition
    kept.append("/".join(x for x in (w, w[::-1], str(r))))  # join of a generator
    if r % 7 == 0:
        churn(300)
        gc.collect()
churn(800)
gc.collect()
print(len(kept), sum(len(k) for k in kept))
print(kept[:12])
print(kept[-12:])
h = 0
for k in kept:
    for c in k:
        h = (h * 31 + ord(c)) & 0xFFFFFF
print(h)

# Long texts added up in a loop whose operands are dropped at once, with
# collections in between.
parts = [LONG[i:i + 90] for i in range(0, 270, 9)]
total = ""
for p in parts:
    total += p
    if len(total) % 7 == 0:
        gc.collect()
churn(300)
print(len(total), total[:20], total[-20:], total == "".join(parts))

# Built texts equal to interned names are the same keys as their literals;
# the 255/256-byte edge of what can be interned.
d = {"append": 1, "__name__": 2, "a" * 255: 3}
for k in ["app" + "end", "__na" + "me__", "xappend"[1:], "append "[:-1], ("a" * 254) + "a", "a" * 255, "a" * 256]:
    print(len(k), d.get(k), hash(k) == hash("".join(list(k))), k == "".join(list(k)))
for n in [254, 255, 256, 257, 600]:
    a = "b" * (n // 2)
    b = "c" * (n - n // 2)
    s = a + b
    t = (a + b)[0:n]
    print(n, len(s), s == t, hash(s) == hash(t), {s: 1}.get(t), s.count("c"), s[n // 2 - 1:n // 2 + 1])

# Texts with wide characters through the same paths.
u = "caf\u00e9 \u20ac\U0001f600 na\u00efve"
pieces = [u + u, u[2:9], u * 2, " ".join(u.split()), u.strip("c\u00e9e"), str(-12345) + u]
churn(500)
gc.collect()
print(pieces, [len(p) for p in pieces])

# Formatted results (%, str.format, f-strings) kept across collections.
fmt = []
for r in range(40):
    w = LONG[r:r + 3 + r % 9]
    fmt.append("%s:%04d:%-8s|%x" % (w, r, w.upper(), r * 7))
    fmt.append("{0}-{1:>6}-{2}".format(r, w, len(w)))
    fmt.append(f"{w[:3]}{r % 97:03d}{w[-2:]!r}")
    if r % 9 == 0:
        churn(200)
        gc.collect()
churn(300)
gc.collect()
print(fmt[:6], fmt[-3:], sum(len(f) for f in fmt))
