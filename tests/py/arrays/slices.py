# Items and step-1 slices of array and bytearray: negative and clamped
# bounds, copies that do not share storage, and slice assignment that grows,
# shrinks or keeps the length, from every kind of source.
from array import array


def attempt(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__)


b = bytearray(b'abcdefgh')
for s in [slice(None), slice(2, 5), slice(-3, None), slice(None, -3), slice(-100, 100), slice(5, 2), slice(8, 20),
          slice(-2, -1), slice(0, 0), slice(3, -3), slice(None, None, 1)]:
    print(s.start, s.stop, b[s])
for i in (0, 7, -1, -8):
    print(i, b[i])
attempt(lambda: b[8])
attempt(lambda: b[-9])
attempt(lambda: b['x'])
attempt(lambda: b[1.0])

a = array('h', [10, -20, 30, -40, 50])
print(a[1:3], a[-2:], a[:0], a[4], a[-5])
attempt(lambda: a[5])
c = a[1:4]
c[0] = 99
print(a, c)
d = b[:]
d[0] = 65
print(b, d)

# assignment of slices: (bounds, source) applied to a fresh bytearray
for lo, hi, src in [(1, 3, b'XY'), (1, 3, b'X'), (1, 3, b'WXYZ'), (0, 0, b'__'), (8, 8, b'!'), (100, 200, b'end'),
                    (2, 6, b''), (0, 8, b''), (-3, -1, b'..'), (5, 2, b'ins'), (None, None, b'all'),
                    (3, 4, bytearray(b'BA')), (3, 4, memoryview(b'mv')), (3, 4, array('B', [1, 2])),
                    (3, 4, array('b', [-1])), (3, 4, memoryview(b'0123456')[2:5])]:
    t = bytearray(b'abcdefgh')
    t[lo:hi] = src
    print(lo, hi, t, len(t))

# arrays of wider elements take sources of their element size
t = array('h', [1, 2, 3, 4])
t[1:3] = array('h', [7])
print(t)
t[0:0] = array('h', [5, 6, 8])
print(t)
t[-1:] = array('h')
print(t, len(t))
t[2:] = t
print(t)

# growing repeatedly through slice assignment and then appending
g = bytearray()
for i in range(20):
    g[len(g):] = bytes([65 + i]) * (i % 3)
    g.append(97 + i % 26)
print(g, len(g))

# assigning an object's own storage into itself
for lo, hi in [(1, 2), (0, 0), (0, 8), (4, 4), (2, 7), (8, 8)]:
    t = bytearray(b'abcdefgh')
    t[lo:hi] = t
    print(lo, hi, t)
