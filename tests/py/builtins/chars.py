# chr and ord across the UTF-8 lengths, bytes, and their errors.
for c in [0, 65, 0x7f, 0x80, 0x7ff, 0x800, 0xffff, 0x10000, 0x10ffff]:
    s = chr(c)
    print(c, len(s), ord(s) == c, len(s.encode()))
print(ord(b"a"), ord(b"\xff"))
print(chr(97) == "a", chr(97) is chr(97))
for bad in ["", "ab", b"", b"ab"]:
    try:
        ord(bad)
    except TypeError:
        print("TypeError", repr(bad))
for bad in [-1, 0x110000]:
    try:
        chr(bad)
    except ValueError:
        print("ValueError", bad)
