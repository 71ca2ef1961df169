# struct.unpack and unpack_from: sizes, signs, byte orders, alignment.
import struct

print(struct.unpack('<I', b'\xff\xff\xff\xff'), struct.unpack('<i', b'\xff\xff\xff\xff'))
print(struct.unpack('>Q', b'\xff' * 8), struct.unpack('<q', b'\xfe' + b'\xff' * 7))
print(struct.unpack('>q', b'\x80' + b'\x00' * 7), struct.unpack('<Q', b'\x00' * 7 + b'\x01'))
print(struct.unpack('<hH', b'\xff\xff\xff\xff'), struct.unpack('>bB', b'\x80\x80'))
print(struct.unpack('<2x3sH', b'..abc\x01\x02'), struct.unpack('hbi', b'\x00\x01\x02\x03\x04\x05\x06\x07'))
print(struct.unpack('<f', b'\x00\x00\xc0?'), struct.unpack('>d', b'?\xd0' + b'\x00' * 6))
print(struct.unpack('<d', struct.pack('<d', -0.5)), struct.unpack('0s', b''))
print(struct.unpack_from('<h', b'\x01\x02\x03', -2), struct.unpack_from('<h', b'\x01\x02\x03'))
print(struct.unpack_from('<h', b'\x01\x02\x03', 1), struct.unpack_from('>h', buffer=b'\x00\x05'))
print(struct.unpack_from('<h', b'\x01\x02\x03', offset=1))
print(struct.unpack('@bq', struct.pack('@bq', -1, -3)), struct.unpack('<3s', b'\x00\xff\x10'))
values = (1, -2, 3, 400, -50000, 2**33, 1.25, b'zz')
fmt = '<bhiIlq f 2s'.replace(' ', '')
print(struct.unpack(fmt, struct.pack(fmt, *values)))
