# Operators of array and bytearray: concatenation, repetition (also in
# place), comparisons, substring search, truth, length and iteration.
from array import array


def attempt(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__)


x = bytearray(b'ab')
print(x + b'cd', x + bytearray(b'!'), x + memoryview(b'mv'), b'<' + x, x)
print(x * 3, 3 * x, x * 0, x * -2, x * 1 is x)
print(array('h', [1, 2]) * 2, 2 * array('b', [5]), array('i', [7]) * 0)
print(array('h', [1]) + array('h', [2, 3]), array('d', [0.5]) + array('d'))
attempt(lambda: x + 1)
attempt(lambda: x + [1])
attempt(lambda: x * 1.5)
attempt(lambda: x * 'a')
attempt(lambda: 'a' + x)
print(x)

# in-place forms change the object itself
y = x
y += b'cd'
print(y is x, x)
y += bytearray(b'e')
y += memoryview(b'f')
print(x)
y *= 2
print(y is x, x, len(x))
y *= 0
print(x, len(x))
z = array('h', [4, 5])
w = z
w += array('h', [6])
w *= 3
print(w is z, z, len(z))
w *= -1
print(z)

# comparisons
for l, r in [(bytearray(b'abc'), b'abc'), (bytearray(b'abc'), b'abd'), (bytearray(b'ab'), b'abc'),
             (bytearray(b'b'), bytearray(b'abc')), (bytearray(b''), b''), (bytearray(b'\xff'), b'\x01')]:
    print(l == r, l != r, l < r, l <= r, l > r, l >= r, r == l, r != l)
print(bytearray(b'a') == 5, bytearray(b'a') != None, bytearray(b'a') == [97], 5 == bytearray(b'a'))
print(array('h', [1, 2]) == array('h', [1, 2]), array('h', [1, 2]) == array('h', [1, 3]),
      array('i', [1]) == array('i', [1, 0]), array('b') == array('b'))
print(array('H', [1]) < array('H', [256]), array('H', [256]) < array('H', [1]), array('H', [5, 1]) < array('H', [5]),
      array('I', [70000]) > array('I', [65536]), array('B', [200]) >= array('B', [200]))
attempt(lambda: bytearray(b'a') < 5)
attempt(lambda: bytearray(b'a') <= None)

# substring search
for needle in [b'b', b'bc', b'', b'ac', bytearray(b'c'), memoryview(b'ab'), b'abcd']:
    print(needle in bytearray(b'abc'), end=' ')
print()
print(1 in array('i', [1, 2]), 3 in array('i', [1, 2]), 2.0 in array('f', [2.0]), 2 not in array('b', [2]))

# truth, length, iteration
for o in [bytearray(), bytearray(1), array('i'), array('i', [0])]:
    print(bool(o), len(o), list(o), end='; ')
print()
s = 0
for v in array('q', [2**40, -3, 5]):
    s += v
print(s, sum(array('H', range(100))), max(bytearray(b'hello')), sorted(array('b', [3, -1, 2])))
print(tuple(bytearray(b'xyz')), [v * 2 for v in array('f', [0.5, 1.25])], list(reversed(bytearray(b'abc'))))
# elements appended during the loop are visited
g = bytearray(b'\x01')
for v in g:
    if len(g) < 5:
        g.append(v + 1)
print(g)
e = enumerate(array('h', [10, 20]))
print(list(e))
attempt(lambda: hash(bytearray(b'a')))


# equality with an object that decides it
class Anything:
    def __eq__(self, other):
        return True


print(bytearray(b'a') == Anything(), Anything() == bytearray(b'a'), array('i') == Anything(), bytearray() != Anything())
