# String building and formatting: join, concatenation, %-formatting,
# str.format, f-strings, split, replace, find, case changes and slicing.
# The checksum folds the characters of every string built.

ROUNDS = 230000
WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]


def fold(text, h):
    for ch in text:
        h = (h * 31 + ord(ch)) & 0xFFFFFF
    return h


h = 0
lengths = 0
for r in range(ROUNDS):
    w = WORDS[r % 8]
    line = "%s:%04d:%-8s|%x" % (w, r, w.upper(), r * 7)
    line2 = "{0}-{1:>6}-{2}".format(r, w, len(line))
    line3 = f"{w[:3]}{r % 97:03d}{w[-2:]!r}"
    joined = ",".join([line, line2, line3])
    parts = joined.split(",")
    rebuilt = "/".join(p.replace("a", "4").strip() for p in parts)
    if rebuilt.find("4") >= 0:
        rebuilt = rebuilt.lower() + str(r)
    lengths += len(rebuilt) + len(parts)
    if r % 16 == 0:
        h = fold(rebuilt, h)

text = ""
for r in range(130000):
    text += WORDS[r % 8][r % 3:]
    if len(text) > 500:
        text = text[250:]
words = " ".join(WORDS * 50).split()
title = " ".join(w.capitalize() for w in words[:8])
print("lengths", lengths, "fold", h)
print("text", len(text), text[:20])
print("words", len(words), title, "count", " ".join(words).count("eta"))
