# Integer items take bools as 0 and 1 and reject floats and texts; packing
# into and unpacking from every writable or readable buffer kind.
import struct
from array import array

print(struct.pack('<BhIq', True, False, True, True))
for fmt in ('<b', '<H', '<q', '>i'):
    for v in (True, False, 1.0, '1', None):
        try:
            print(fmt, repr(v), struct.pack(fmt, v))
        except Exception:
            print(fmt, repr(v), 'error')
for buf in (bytearray(8), memoryview(bytearray(8)), array('b', bytes(8)), array('H', [0] * 4)):
    struct.pack_into('<hi', buf, 2, -3, 70000)
    print(bytes(buf), struct.unpack_from('<hi', buf, 2), struct.unpack('<2I', buf))
print(struct.unpack_from('<H', memoryview(b'\x00\x01\x02\x03')[1:], 1), struct.unpack('>h', bytearray(b'\xff\xfe')))
