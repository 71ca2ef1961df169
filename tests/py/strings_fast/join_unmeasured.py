# join over items it cannot measure first (generators, iterators, sets,
# dict views) fills a buffer on the machine stack, moves to the heap when
# the text outgrows it, and then grows by what it holds: results just
# below, at and above the stack room, ones crossing the growth step, empty
# and interned results, separators at the crossing, and bytes/bytearray.
def gen(items):
    for x in items:
        yield x


for total in [0, 1, 126, 127, 128, 129, 130, 255, 256, 257, 4095, 4096, 4097, 9000]:
    for piece in [1, 3, 40, 127, 128, 129]:
        n, rest = divmod(total, piece)
        if n > 400:
            continue  # the heap is the board's
        items = ["%0*d" % (piece, i % 10 ** min(piece, 9)) for i in range(n)] + (["x" * rest] if rest else [])
        for sep in ["", ",", "<->"]:
            a = sep.join(gen(items))
            b = sep.join(items)
            if a != b or len(a) != len(b):
                print("differs", total, piece, repr(sep))
    print(total, len("".join(gen(["ab" * 10] * (total // 20)))), "-".join(iter(["q"] * (total // 8))) == "-".join(["q"] * (total // 8)))

# A wide character across the stack room's edge, and interned results.
for k in range(124, 132):
    t = "".join(gen(["a"] * k + ["\u20ac", "\U0001f600", "z"]))
    print(k, len(t), t[k - 1:], t[-3:] == "\u20ac\U0001f600z")
print(repr("".join(gen([]))), repr(",".join(gen(["join"]))), "".join(gen(["__na", "me__"])) == "__name__")
print({"".join(gen(["ke", "ys"])): 1}["keys"], "".join(x for x in "split") is not None)
print(sorted("".join(gen(sorted({"b", "a", "c"})))), "+".join({"k": 1, "j": 2}.keys()))

# bytes and bytearray receivers, items of either type.
for total in [0, 127, 128, 129, 300, 5000]:
    items = [bytes([65 + i % 26]) * 3 for i in range(total // 3)]
    r1 = b"".join(gen(items))
    r2 = bytearray(b"/").join(gen([bytearray(x) for x in items]))
    print(total, type(r1).__name__, len(r1), r1[-4:], type(r2).__name__, len(r2), r2[:5], r1 == b"".join(items))

# Items that are not text stop the join with TypeError, before or after
# the move to the heap.
for bad in [["a", 1], ["a" * 200, None], [b"x"]]:
    try:
        "".join(gen(bad))
    except TypeError:
        print("TypeError", len(bad[0]) if isinstance(bad[0], str) else bad[0])
try:
    b"".join(gen([b"a" * 300, "s"]))
except TypeError:
    print("TypeError bytes")
