# `not` of every kind of word and record: bools, None, small ints at the
# edges, big ints, floats, strs interned and on the heap, empty and full
# containers, and instances whose truth comes from __bool__ or __len__.


class WithBool:
    def __init__(self, v):
        self.v = v

    def __bool__(self):
        return self.v


class WithLen:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


class Plain:
    pass


values = [
    True, False, None, 0, 1, -1, 2, 1073741823, -1073741824, 2 ** 40, 2 ** 40 - 2 ** 40,
    0.0, -0.0, 0.5, "", "a", "".join(["x"] * 300), b"", b"\x00", [], [0], (), (None,),
    {}, {0: 0}, set(), {0}, range(0), range(1), WithBool(True), WithBool(False),
    WithLen(0), WithLen(3), Plain(), len, Plain,
]
print([not v for v in values])
print([(not v) is (not bool(v)) for v in values])
flags = [False, True]
count = 0
for a in flags:
    for b in flags:
        if not a and (b or not a):
            count += 1
        if not (a and b):
            count += 10
print(count, not not 5, not not None, type(not 0).__name__)
