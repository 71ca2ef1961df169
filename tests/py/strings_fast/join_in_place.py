# join over lists and tuples read in place: pieces of every length around
# the short-copy bound, interned and heap texts, empty pieces and
# separators, bytes with bytearray items, and items of the wrong type at
# any position.
pieces = ["", "a", "ab", "abcdefg", "abcdefgh", "abcdefghi", "x" * 40, "\u00e9\u20ac", "".join(["he", "ap"])]
for sep in ["", ",", ", ", "--sep--", "\u00e9"]:
    for k in range(len(pieces) + 1):
        items = pieces[:k]
        a = sep.join(items)
        b = sep.join(tuple(items))
        c = sep.join(iter(items))
        print(repr(sep), k, a == b == c, len(a), a[-12:])
print(b"-".join([b"ab", bytearray(b"cd"), b"", b"efghijklm"]), bytearray(b", ").join((b"x", b"yz")))
print("".join(["", "", ""]) == "", ",".join(["", ""]), ",".join(("", "a", "")))
for bad in [["a", 1], [1, "a"], ("a", b"b"), ["a", "b", None]]:
    try:
        print(",".join(bad))
    except TypeError:
        print("TypeError", type(bad).__name__)
for bad in [[b"a", "b"], (b"a", 2)]:
    try:
        print(b",".join(bad))
    except TypeError:
        print("TypeError", type(bad).__name__)
