# Binary digits of ints with every count of digits (each side of every group
# of four), through bin(), format(), str.format and f-strings, with widths,
# fills, signs, prefixes and grouping that write the digits in place.
vals = [0, 1]
for k in range(1, 32):
    vals += [2 ** k - 1, 2 ** k, 2 ** k + 1]
vals += [0b1010101010101010101, 2 ** 40 + 5]
out = []
for v in vals:
    for w in (v, -v):
        out.append((bin(w), format(w, "b"), "{:_b}".format(w), f"{w:#b}", f"{w:>12b}", f"{w:+020b}",
                    f"{w:*^9b}", f"{w:#014_b}"))
for line in out:
    print(line)
