# Indexing and slicing long texts at positions that move a little at a time,
# forwards and backwards, with texts dropped and rebuilt at the same byte
# length but other code-point layouts: a position remembered for one text
# must never be used for another that took its place.
import gc


def layout(n, k):
    # n bytes: ASCII and two-byte letters mixed by k, no two layouts alike.
    parts = []
    used = 0
    j = 0
    while used < n:
        if (j * 7 + k) % 5 < 2 and used + 2 <= n:
            parts.append("\u00e9" if j % 2 else "\u00df")
            used += 2
        else:
            parts.append(chr(97 + (j + k) % 26))
            used += 1
        j += 1
    return "".join(parts)


def probe(s):
    n = len(s)
    # The first picks are far from the start, where a walk would begin from
    # a position remembered for the text before.
    picks = [s[n // 2], s[n - 4], s[n // 2 + 1]]
    for i in list(range(0, n, 7)) + [n - 1, n - 2, 3, n // 2, 1, 0, n // 3]:
        picks.append(s[i])
    for i in range(n - 1, -1, -11):
        picks.append(s[i])
    picks.append(s[-1] + s[-n])
    picks.append(s[5:9] + "|" + s[n // 2:n // 2 + 3] + "|" + s[n - 3:n + 40] + "|" + s[n + 5:] + "|")
    try:
        s[n]
    except IndexError:
        picks.append("IE")
    return "".join(picks)


for size in (64, 65, 100, 257):
    # The pieces are made first, so that each text is the only allocation
    # between one collection and the next probe: it takes the place of the
    # text before it.
    pieces = [list(layout(size, k)) for k in range(12)]
    lines = [None] * len(pieces)
    for k in range(len(pieces)):
        gc.collect()
        s = "".join(pieces[k])
        lines[k] = probe(s)
        s = None
    print(size, len(lines), len(set(lines)))
    for line in lines[:3]:
        print(line)
    print(sum(ord(c) for line in lines for c in line))

# Two live texts of one length indexed in turn.
a = layout(120, 1)
b = layout(120, 2)
print("".join(a[i] + b[i] for i in range(0, min(len(a), len(b)), 3)))

# A text that is all two-byte letters, then all ASCII, at the same length.
for rounds in range(6):
    t = ("\u00e9" * 40) if rounds % 2 else ("x" * 40 + "y" * 40)
    print(rounds, len(t), t[10], t[39], t[-1], t[20:23])
    del t
    gc.collect()
