# super() with zero and two arguments along chains of classes.
class A:
    def __init__(self):
        print("A.__init__")
        self.a = 1
    def f(self):
        return ["A"]
    @classmethod
    def cm(cls):
        return "A.cm " + cls.__name__

class B(A):
    def __init__(self):
        print("B.__init__")
        super().__init__()
        self.b = 2
    def f(self):
        return ["B"] + super().f()
    @classmethod
    def cm(cls):
        return "B.cm/" + super().cm()

class C(B):
    def __init__(self):
        print("C.__init__")
        super(C, self).__init__()
    def f(self):
        return ["C"] + super(C, self).f()

c = C()
print(c.a, c.b, c.f())
print(C.cm(), B.cm())
print(super(B, c).f())

class Base:
    def hello(self):
        return "base hello"

class Left(Base):
    def hello(self):
        return "left/" + super().hello()

class Right(Base):
    def only_right(self):
        return "right"

class Both(Left, Right):
    def hello(self):
        return "both/" + super().hello()

print(Both().hello(), Both().only_right())

class NoInit:
    pass

class CallsObjectInit(NoInit):
    def __init__(self, v):
        super().__init__()
        self.v = v

print(CallsObjectInit(5).v)

class P:
    @property
    def name(self):
        return "P.name"

class Q(P):
    @property
    def name(self):
        return "Q/" + super().name

print(Q().name)
