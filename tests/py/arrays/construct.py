# Construction of array and bytearray from every kind of initial value, and
# their printed forms.
from array import array


def attempt(f, *args):
    try:
        r = f(*args)
        print(r)
        return r
    except Exception as e:
        print(type(e).__name__)


def gen(n):
    for i in range(n):
        yield i * 3


class Sized:
    # Reports a length but is iterated through __getitem__.
    def __len__(self):
        return 3

    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return 10 + i


# bytearray
for args in [(), (0,), (3,), (b'abc',), (bytearray(b'xy'),), ('abc', 'utf-8'), ('\u00e9', 'utf-8', 'strict'),
             ([1, 2, 255],), ((7, 8),), (range(4),), (gen(3),), (memoryview(b'mv'),), (array('h', [1, -2]),),
             (array('B', [9, 8]),), (Sized(),), ([],), (iter([5, 6]),)]:
    attempt(bytearray, *args)

# array of each typecode, empty and from a list
for code in 'bBhHiIlLqQfd':
    e = array(code)
    print(code, e, len(e), array(code, [1, 2]), array(code, [])[:])

# array from the other kinds
for init in [[1, 2, 3], (4, 5), range(3), gen(4), Sized(), iter([7])]:
    attempt(array, 'h', init)
attempt(array, 'h', b'\x01\x00\x02\x00')
attempt(array, 'h', bytearray(b'\x03\x00'))
attempt(array, 'I', b'\x01\x00\x00\x00\xff\xff\xff\xff')
attempt(array, 'b', array('h', [1, -1, 3]))
attempt(array, 'h', array('b', [1, -1]))
attempt(array, 'q', [2**40, -2**40])
attempt(array, 'Q', [2**64 - 1])
attempt(array, 'f', [1, 2.5, -0.25])
attempt(array, 'd', (0.5, 3))

# bad initial values and typecodes
attempt(bytearray, 'abc')
attempt(bytearray, 5, 'utf-8')
attempt(bytearray, -1)
attempt(bytearray, None)
attempt(bytearray, 1.5)
attempt(bytearray, [1, 'a'])
attempt(array, 'h', b'\x01')
attempt(array, 'i', b'\x01\x02\x03\x04\x05')
attempt(array, 'z')
attempt(array, 'h', 5)
attempt(array, 'b', 'abc')
attempt(array, 5)
attempt(array)
attempt(array, 'f', ['x'])
attempt(array, 'i', [1.5])

# the copy is independent of its source
src = bytearray(b'abc')
cp = bytearray(src)
src[0] = 122
print(src, cp)
a = array('i', [1, 2])
b = array('i', a)
a[0] = 9
print(a, b)

# printing inside containers and through str()
print([bytearray(b'q')], str(bytearray(b"it")), repr(array('H', [65535])))
print(bytearray(b'\x00\x7f\x80\xff\n\t\r\\"'))
print(type(bytearray()), type(memoryview(b'')))
print(isinstance(bytearray(), bytearray), array.__name__, bytearray.__name__, memoryview.__name__)

# a reported length that is wrong either way does not change the result
class Lying:
    def __init__(self, n, items):
        self.n = n
        self.items = items

    def __len__(self):
        return self.n

    def __iter__(self):
        return iter(self.items)


print(array('h', Lying(5, [1, 2])), array('h', Lying(1, [1, 2, 3])), bytearray(Lying(0, [4, 5])))
