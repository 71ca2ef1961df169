# Comparisons, in-place operators, membership and unary operators of classes.
class E:
    def __init__(self, v): self.v = v
    def __eq__(self, o): return isinstance(o, E) and self.v == o.v
class N(E):
    def __ne__(self, o): return "ne called"
print(E(1) != E(1), E(1) != E(2), E(1) == 1, 1 == E(1))
print(N(1) != N(2))
class Cmp:
    def __init__(self, v): self.v = v
    def __lt__(self, o): return self.v < o.v
    def __le__(self, o): return self.v <= o.v
    def __gt__(self, o): return self.v > o.v
    def __ge__(self, o): return self.v >= o.v
a, b = Cmp(1), Cmp(2)
print(a < b, a <= b, a > b, a >= b)
class Seq:
    def __init__(self): self.l = [1, 2, 3]
    def __len__(self): return len(self.l)
    def __getitem__(self, i): return self.l[i]
print(2 in Seq(), 5 in Seq(), len(Seq()), bool(Seq()))
class Inc:
    def __init__(self): self.n = 0
    def __iadd__(self, o):
        self.n += o
        return self
i = Inc()
i += 5
i += 2
print(i.n)
class Ab:
    def __abs__(self): return "abs"
    def __pos__(self): return "pos"
    def __invert__(self): return "inv"
print(abs(Ab()), +Ab(), ~Ab())
