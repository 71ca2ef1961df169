# isinstance and issubclass.
class A:
    pass

class B(A):
    pass

class C:
    pass

class D(C, B):
    pass

b = B()
print(isinstance(b, A), isinstance(b, B), isinstance(b, C), isinstance(b, object))
print(isinstance(D(), A), isinstance(D(), (C, int)), isinstance(3, (str, int)))
print(issubclass(B, A), issubclass(A, B), issubclass(D, (int, A)), issubclass(int, object))
print(isinstance("s", (int, list)), isinstance([], (int, list)))
for bad in ((3, int), (int, 3), (int, [int])):
    try:
        issubclass(*bad)
    except TypeError:
        print("TypeError", type(bad[0]).__name__, type(bad[1]).__name__)
try:
    isinstance(1, 2)
except TypeError:
    print("TypeError isinstance")
