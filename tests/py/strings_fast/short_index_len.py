# Short texts (up to 20 characters) with wider characters at every place:
# every index from either end and one past each end, len(), and indexes
# that are int objects or far out of range.
out = []
bad = []
for wide in ["\u00e9", "\u20ac", "\U0001f600"]:
    for n in range(0, 21):
        for k in range(-1, n):
            chars = ["x"] * n
            if k >= 0:
                chars[k] = wide
                if k + 2 < n:
                    chars[k + 2] = wide
            t = "".join(chars)
            if len(t) != n:
                bad.append(("len", wide, n, k))
            for i in range(-n, n):
                if t[i] != chars[i]:
                    bad.append((wide, n, k, i))
            for i in (n, -n - 1):
                try:
                    t[i]
                    bad.append(("no error", wide, n, k, i))
                except IndexError:
                    pass
    out.append(len(bad))
print(out, bad[:5])
t = "ab\u00e9cd"
for i in [2 ** 31 - 1, -(2 ** 31), 2 ** 40, -(2 ** 40), True, False]:
    try:
        print(repr(t[i]))
    except IndexError:
        print("IndexError")
print([len(s) for s in ["", "a", "\u00e9", "a\u00e9", "\u20ac\u20ac\u20ac", "abc\U0001f600", "abcd\u00e9"]])
