# The interpreter with Python classes: with blocks over a class with
# __enter__/__exit__ (left by break), iterator classes in for loops, in and
# yield from, bound methods and super.
class A:
    def __init__(self, x):
        self.x = x
    def get(self):
        return self.x
    def __enter__(self):
        print("enter")
        return self
    def __exit__(self, t, v, tb):
        print("exit", t)
        return False
class B(A):
    def get(self):
        return super().get() * 2
b = B(21)
print(b.get(), isinstance(b, A), issubclass(B, A), sum([1, 2, 3]), min(3, 1, 2), max([4, 9, 2]))
for i in range(3):
    with A(i) as a:
        if i == 1:
            break
        print("body", a.get())
m = b.get
print(m(), m == b.get)
class It:
    def __init__(self):
        self.n = 0
    def __iter__(self):
        return self
    def __next__(self):
        self.n += 1
        if self.n > 3:
            raise StopIteration
        return self.n
print(list(It()), 2 in It())
for v in It():
    print("it", v)
def g():
    r = yield from It()
    print("r", r)
print(list(g()))
