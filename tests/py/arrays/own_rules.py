# exp: by hand
# This runtime's own rules for arrays: out-of-range bytes are OverflowError;
# 'l' and 'L' are 32-bit; items and slices cannot be deleted (TypeError);
# slices take step 1 only and slice assignment takes array-like or bytes
# sources (NotImplementedError otherwise) of the same element size
# (ValueError); comparisons need matching integer typecodes
# (NotImplementedError); a bytearray equals a str of the same bytes; `in`
# on a bytearray searches buffers and refuses numbers; memoryview prints as
# <memoryview>, repeats into a new array and has no + or in-place forms;
# an array's + and extend take any buffer's bytes.
from array import array


def attempt(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__)


def store(o, i, v):
    o[i] = v


def delete(o, i):
    del o[i]


ba = bytearray(b'abcdef')
print(bytearray(b"it's"), bytearray(b'say "hi"'), bytearray(b'both \' and "'))
attempt(lambda: bytearray([256]))
attempt(lambda: bytearray([-1]))
attempt(lambda: store(ba, 0, 256))
attempt(lambda: store(memoryview(ba), 0, -1))
attempt(lambda: ba.append(300))
attempt(lambda: array('l', [2**31]))
print(array('l', [-2**31, 2**31 - 1]), array('L', [2**32 - 1]), memoryview(array('l', [0])).cast('B').hex())
attempt(lambda: array('L', [2**32]))
attempt(lambda: delete(ba, 0))
attempt(lambda: delete(ba, slice(0, 2)))
attempt(lambda: delete(array('i', [1]), 0))
attempt(lambda: delete(memoryview(ba), 0))
print(ba)

# steps
attempt(lambda: ba[::2])
attempt(lambda: ba[::-1])
attempt(lambda: array('h', [1, 2])[::2])
attempt(lambda: memoryview(ba)[::2])
attempt(lambda: store(ba, slice(None, None, 2), b'xyz'))
print(ba[::1], ba[1:3:1])

# sources of slice assignment
attempt(lambda: store(ba, slice(0, 1), [1, 2]))
attempt(lambda: store(ba, slice(0, 1), 'str'))
attempt(lambda: store(ba, slice(0, 1), 5))
attempt(lambda: store(array('h', [1, 2]), slice(0, 1), array('b', [1])))
attempt(lambda: store(array('h', [1, 2]), slice(0, 1), b'ab'))
attempt(lambda: store(memoryview(array('h', [1])), slice(0, 1), b'ab'))
h = array('h', [1, 2])
h[0:1] = array('H', [65535])
h[1:1] = memoryview(array('h', [7, 8]))[1:]
print(h)
i4 = array('i', [1])
i4[1:] = array('f', [1.0])
print(i4[0], i4[1] != 0, len(i4))
print(ba)

# comparisons
a = array('f', [1.0])
print(a == a)
attempt(lambda: array('f', [1.0]) == array('f', [1.0]))
attempt(lambda: array('d') == array('d'))
attempt(lambda: array('h', [1]) < array('b', [1]))
attempt(lambda: array('h', [1]) == array('b', [1]))
attempt(lambda: array('b', [1]) < array('b', [2]))
attempt(lambda: array('i', [1]) == b'\x01\x00\x00\x00')
print(array('b', [1]) == array('b', [1]), array('i', [5]) == array('I', [5]), array('b', [1]) < array('B', [2]))
print(array('B', [1, 2]) == b'\x01\x02', bytearray(b'ab') == array('B', [97, 98]), array('B', [3]) == [3])
print(bytearray(b'abc') == 'abc', bytearray(b'abc') != 'abd', bytearray(b'\xc3\xa9') == '\u00e9', 'abc' == bytearray(b'abc'))

# in
print(b'b' in bytearray(b'abc'), 'bc' in bytearray(b'abc'), array('B', [98]) in bytearray(b'abc'))
attempt(lambda: 98 in bytearray(b'abc'))
attempt(lambda: 1.0 in bytearray(b'abc'))
print([98] in bytearray(b'abc'), b'b' in memoryview(b'abc'), 98 in memoryview(b'abc'))

# memoryview operators
m = memoryview(bytearray(b'ab'))
print(m, [m], m * 2, memoryview(b'ab') * 2, memoryview(array('h', [-1])) * 2, 2 * m)
attempt(lambda: m + b'c')


def iadd(v):
    v += b'c'
    return v


def imul(v):
    v *= 2
    return v


attempt(lambda: iadd(m))
attempt(lambda: imul(m))
attempt(lambda: m * True)
print(m.cast('B') * 1, bytes(m))

# + and extend take any buffer, in elements of the left size
print(array('h', [1]) + b'\x02\x00\x03', array('h', [1]) + array('b', [4, 0]), bytearray(b'x') + 'yz')
e = array('h')
e.extend(b'\x05\x00\x06')
e.extend(array('B', [7, 0]))
e.extend(iter([9]))
print(e)
g = bytearray(b'a')
g += [98, 99]
g += range(100, 102)
print(g)
attempt(lambda: iadd(array('b')))

# the typecode is the first character of the string
print(array('hx', [1]), array('e', [1.5, 65504.0, 1e6, -2.0**-24]))
attempt(lambda: array(''))
attempt(lambda: array('x'))
attempt(lambda: array('\x01'))
attempt(lambda: memoryview(b'ab').cast('x'))
print(bytearray(b'ab', 'utf-8'), bytearray([1], 2, 3))
attempt(lambda: bytearray(b'ab', 'utf-8', 'strict', 4))
attempt(lambda: bytearray(x=1))
