# Step-1 slices of text with characters of every UTF-8 width, with bounds
# omitted, negative, past either end and crossing each other, against the
# same slices through an explicit step (which takes the general path).
TEXTS = ["", "a", "\u00e9", "ab\u00e9\u20ac\U0001f600cd", "x" * 20 + "\u00e9" + "y" * 20, "\u20ac" * 9]
BOUNDS = [None, 0, 1, 2, 3, 5, 8, 19, 20, 21, 40, 41, 100, -1, -2, -3, -5, -8, -20, -21, -22, -41, -100,
          1073741823, -1073741824, 1073741824]
for t in TEXTS:
    same = True
    for a in BOUNDS:
        for b in BOUNDS:
            if t[a:b] != t[a:b:1]:
                same = False
                print("differs", repr(t), a, b, repr(t[a:b]), repr(t[a:b:1]))
    print(len(t), same, [t[a:b] for a in (None, 1, -2, 50) for b in (None, 3, -1, -60)])
    print([t[i:] for i in range(-len(t) - 1, len(t) + 2)])
    print([t[:i] for i in range(-len(t) - 1, len(t) + 2)])
# Bounds beyond any machine word lie past an end.
t = TEXTS[3]
print(t[-2 ** 70:], t[:2 ** 70], t[2 ** 70:], t[:-2 ** 70], t[1:2 ** 64], t[-2 ** 64:-1], t[2 ** 64:-2 ** 64])
