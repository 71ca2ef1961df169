# Half-precision floats: rounding, subnormals, infinities and NaN. Values
# are shown through their single-precision bytes, which are exact.
import struct

inf = 1e400
for v in (1.0, -1.0, 0.5, 2.0, 65504.0, 2.0**-14, 2.0**-24, 2.0**-25 * 1.5, 1.0009765625,
          1.000732421875, -0.0, 0.0, inf, -inf, 1e-10, 3.140625, 2.0**-15,
          65519.0, 2.0**-26):
    print(struct.pack('<f', v), struct.pack('<e', v), struct.pack('>e', v))
for raw in (b'\x00\x3c', b'\x01\x00', b'\xff\x03', b'\x00\x04', b'\xff\x7b', b'\x00\x7c', b'\x00\xfc',
            b'\x00\x80', b'\x00\xc0', b'\x55\x35', b'\x00\x02'):
    v = struct.unpack('<e', raw)[0]
    print(raw, struct.pack('<f', v), struct.unpack('>e', raw[::-1])[0] == v)
print(struct.unpack('<e', b'\x01\x00')[0] == 2.0**-24)
n = struct.unpack('<e', b'\x00\x7e')[0]
print(n != n, struct.pack('<e', n)[1] & 0x7c == 0x7c, struct.pack('<e', inf - inf)[1] & 0x7c == 0x7c)
