# Searches bounded by start and end over text with wide characters: bounds
# omitted, None, inside, at and past the end, crossing, negative, and
# beyond a machine word, through find, rfind, count, startswith, endswith
# and index.
T = "ab\u00e9c\u20acab\U0001f600cab" + "x" * 70 + "ab\u00e9"
SUBS = ["ab", "\u00e9", "c", "", "x" * 3, "ab\u00e9", "zz"]
BOUNDS = [None, 0, 1, 2, 3, 7, 12, 13, 70, 84, 85, 86, 87, 100, -1, -3, -12, -90, 2 ** 40, -2 ** 40]
rows = []
for sub in SUBS:
    for a in BOUNDS:
        row = []
        for b in BOUNDS:
            row.append((T.find(sub, a, b), T.rfind(sub, a, b), T.count(sub, a, b),
                        T.startswith(sub, a, b), T.endswith(sub, a, b)))
        rows.append(row)
        row2 = [T.find(sub, a), T.count(sub, a), T.startswith(sub, a), T.endswith(sub, a)]
        try:
            row2.append(T.index(sub, a))
        except ValueError:
            row2.append("ValueError")
        rows.append(row2)
for r in rows:
    print(r)
print(T.startswith(("q", "\u20ac"), 4), T.startswith(("q", "\u20ac"), 4, 4), T.endswith(("\U0001f600", "z"), 0, 8))
