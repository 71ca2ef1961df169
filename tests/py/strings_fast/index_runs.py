# Indexing into long ASCII runs with one wider character placed at every
# offset around the 16- and 64-byte steps of the walk, from either end.
out = []
for wide in ["\u00e9", "\u20ac", "\U0001f600"]:
    for k in list(range(12, 20)) + list(range(58, 72)) + list(range(124, 134)):
        t = "a" * k + wide + "b" * (150 - k)
        n = len(t)
        ok = all(t[i] == ("a" if i < k else wide if i == k else "b") for i in range(n))
        ok = ok and all(t[-j] == t[n - j] for j in range(1, n + 1))
        out.append((k, ok, t[k - 1:k + 2], t[-(151 - k):][:2], len(t[k:]), len(t[:-k])))
print(out)
