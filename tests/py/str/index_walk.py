# Indexing and slicing strings by code point over texts that mix one- to
# four-byte characters at every alignment, long ASCII runs, and
# out-of-range indexes; creation checks UTF-8 over the same texts.

pieces = ["a", "é", "€", "😀", "bcd", "xyzw", "ß", "\x00", "ü" * 3, "k" * 9]
texts = [""]
for n in range(1, 40):
    texts.append("".join(pieces[(n * k + k // 3) % len(pieces)] for k in range(n)))
texts.append("q" * 1000 + "é" + "r" * 999)
texts.append("€" * 300)

total = 0
for t in texts:
    n = len(t)
    picks = []
    for i in range(-n, n):
        c = t[i]
        total += ord(c) * (i + n + 1)
        if i % 7 == 0:
            picks.append(c)
    for i in (n, n + 1, -n - 1, -n - 5):
        try:
            t[i]
            print("no error", len(t), i)
        except IndexError:
            total += 1
    for lo in range(-n - 2, n + 3, 3):
        for hi in range(lo, n + 3, 5):
            s = t[lo:hi]
            total += len(s) * 3 + (ord(s[0]) if s else 0) + (ord(s[-1]) if s else 0)
    total += len(t[::2]) + len(t[::-3])
    total &= 0xFFFFFFF
print(len(texts), total)
print(texts[7], texts[7][3:6], texts[7][-4:], repr(texts[12][-1]))
big = texts[-2]
print(big[999], big[1000], big[1001], big[-1000], big[-1001], len(big[995:1005]), big[995:1005])

# Text made from bytes: valid and invalid UTF-8 around ASCII runs.
good = ("abcd" * 5 + "é" + "efgh" * 3 + "😀").encode()
print(len(str(good, "utf-8")), str(good, "utf-8")[-3:])
for bad in (b"abcdefgh\xff", b"abcd\xc3", b"abcdefg\xe2\x82", b"\x80abcdefgh", b"abcd\xc3\xa9\xa9efgh", b"abcdefgh\xf8abc"):
    try:
        str(bad, "utf-8")
        print("accepted", bad)
    except UnicodeError:
        print("UnicodeError", len(bad))
