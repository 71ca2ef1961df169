# exp: by hand
# Float elements hold single-precision values: 'f' and 'd' arrays store and
# give back the runtime's floats ('d' through the double form), 'e' elements
# are half precision; ints and floats are accepted, anything else is a
# TypeError.
from array import array
import struct

for code in 'fde':
    a = array(code, [0.5, -2, 1.25, 0.1, 1e30, -0.0])
    print(code, a, len(memoryview(a).cast('B')))
    a[0] = 3
    a.append(float('inf'))
    print(a[0], a[-1], a[3] == 0.1, sum(a[:3]))
    try:
        a.append('x')
    except TypeError:
        print('TypeError')
d = array('d', [1.5, 0.1])
print(bytes(d) == struct.pack('<dd', 1.5, 0.1), memoryview(d).cast('B')[:8].hex())
print(array('f', b'\x00\x00\xc0\x3f'), array('d', bytes(8)), array('e', b'\x00\x3c\x00\x7c\x01\x00'))
n = array('f', [float('nan')])[0]
print(n != n, array('d', [1e-50])[0], array('e', [65520.0])[0], array('e', [1e-9])[0])
