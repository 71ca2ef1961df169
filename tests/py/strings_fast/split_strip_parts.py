# split and strip on texts of many parts (past the parts kept on the machine
# stack, at 15, 16, 17 and far more), with every kind of ASCII white space,
# wider characters and maxsplit; strip with and without its characters.
ws = " \t\n\v\f\r"
out = []
for n in [0, 1, 2, 15, 16, 17, 33, 200]:
    words = ["w%d\u00e9" % i for i in range(n)]
    text = ""
    for i, w in enumerate(words):
        text += ws[i % 6] * (1 + i % 3) + w
    text += " \u00e9\u00e9 "
    parts = text.split()
    out.append((n, len(parts), parts[:2], parts[-2:], parts == words + ["\u00e9\u00e9"]))
    out.append((n, text.split(None, 3)[-1][:12], len(text.split(maxsplit=n // 2))))
    csv = ",".join(words)
    out.append((len(csv.split(",")), csv.split(",")[-1:], len(csv.split(",", 5)), csv.split("\u00e9,")[-1:]))
    b = csv.encode()
    out.append((len(b.split(b",")), len(b.split()[-1:]), len(b.split(b"\xc3\xa9,", 2))))
print(out)
for t in ["", "   ", " \t a b \r\n", "\x0b\x0cx\x08", "\u00e9 x \u00e9", "xx", " \u00e9 "]:
    print(repr(t.strip()), repr(t.lstrip()), repr(t.rstrip()), repr(t.strip(" x")), repr(t.strip("")),
          t.split(), repr(t.encode().strip()))
