# str() of ints at every digit count (each side of every power of ten, two
# digits at a time and the odd one last), of either sign, beyond the small
# ints, of bools and of int subclasses; str() with other argument shapes.
vals = []
for k in range(0, 12):
    for d in (-1, 0, 1):
        vals.append(10 ** k + d)
vals += [1073741823, 1073741824, 2 ** 31 - 1, 2 ** 31, 12345678, 87654321, 101010101]
out = []
for v in vals:
    for w in (v, -v):
        s = str(w)
        out.append((s, len(s), int(s) == w, s == "%d" % w))
print(out)


class MyInt(int):
    def __str__(self):
        return "my" + "%d" % self


print(str(True), str(False), str(MyInt(42)), str(int(MyInt(7))), str(), str("x"))
print(str(b"caf\xc3\xa9", "utf-8"), str(bytearray(b"ab"), "utf-8"))
for bad in [lambda: str(1, 2, 3, 4), lambda: str(x=1), lambda: str(b"\xff", "utf-8")]:
    try:
        bad()
    except (TypeError, UnicodeError, ValueError) as e:
        print(type(e).__name__ in ("TypeError", "UnicodeDecodeError", "UnicodeError"))
