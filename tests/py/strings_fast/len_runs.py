# len() of texts with one wider character at every offset around the 4-,
# 16- and 64-byte steps of the count, and of texts made only of ASCII or
# only of wide characters.
out = []
for wide in ["\u00e9", "\u20ac", "\U0001f600"]:
    for total in [63, 64, 65, 127, 128, 129, 200]:
        lens = set()
        for k in range(total):
            t = "a" * k + wide + "b" * (total - k - 1)
            lens.add(len(t))
        out.append((total, sorted(lens)))
print(out)
print([len("x" * n) for n in [0, 1, 3, 4, 15, 16, 17, 63, 64, 65, 191, 192, 193, 500]])
print([len("\u00e9" * n + "x" * m) for n, m in [(1, 64), (64, 1), (32, 64), (100, 100)]])
