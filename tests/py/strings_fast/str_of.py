# str() and repr() of values whose printed form fits a short buffer, and of
# values whose form outgrows it while it is being printed (at the edge of
# the buffer, and by printing other values inside), small ints at the ends
# of their range and the ints just beyond it.
VALUES = [0, 1, -1, 9, 10, -10, 1073741823, -1073741824, 1073741824, -1073741825, 2**100, -(2**64),
          True, None, 1.5, "x", b"ab\x00", [1, "a" * 60], (), {1: 2}, "é" * 47, "z" * 48, "é" * 25]
for v in VALUES:
    print(str(v), repr(v), len(str(v)), len(repr(v)))
for n in range(40, 56):
    print(n, len(str(["y" * (n - 6)])), str(["y" * (n - 6)])[-6:], repr(("q" * n,))[-5:])
print(str([list(range(30))]))


class A:
    def __str__(self):
        return "é" * 40

    def __repr__(self):
        return "<" + "r" * 70 + ">"


print(str(A()), repr(A()), str([A(), A()]), str([A()] * 3) == repr([A()] * 3))
