# Attribute search along the bases: depth first, left to right.
class A:
    x = "A.x"
    def who(self):
        return "A"

class B(A):
    y = "B.y"
    def who(self):
        return "B"

class C(A):
    y = "C.y"
    z = "C.z"

class D(B, C):
    pass

d = D()
print(d.who(), d.x, d.y, d.z)
print(D.y, D.z)

class E:
    def who(self):
        return "E"

class F(E, B):
    pass

print(F().who(), F().y, F.x)

class G(object):
    w = 1

class H(G, object):
    pass

print(H.w, H().w)
print([k.__name__ for k in H.__bases__])
print([k.__name__ for k in D.__bases__])
print(A.__bases__[0].__name__)
print(object.__bases__)

T = type("T", (A,), {"t": 5})
print(T.__name__, T.t, T.x, T().who())
print(type(5) is int, type("s") is str, type(T()) is T)
