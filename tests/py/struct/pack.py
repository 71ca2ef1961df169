# struct.pack and calcsize in every layout, with the integer range checks.
import struct

for fmt in ('<bi', 'bi', 'ib', '3s', '@hbi', '<hbi', '>q', 'bq', 'bd', 'xh', '3x', '2s2h', 'b0i', '', '<', '10B'):
    print(fmt, struct.calcsize(fmt))

print(struct.pack('>H', 258), struct.pack('<H', 258), struct.pack('!H', 258), struct.pack('H', 258))
print(struct.pack('<q', -2), struct.pack('>q', -2), struct.pack('<Q', 2**64 - 1), struct.pack('>q', -2**63))
print(struct.pack('<q', 2**40), struct.pack('>Q', 5), struct.pack('<i', -2**31), struct.pack('<I', 2**32 - 1))
print(struct.pack('2s', b'abc'), struct.pack('4s', b'ab'), struct.pack('s', b'xy'), struct.pack('0s', b'a'))
print(struct.pack('=2s', b'ab'), struct.pack('hbi', 1, 2, 3), struct.pack('<3h', 1, -2, 3))
print(struct.pack('@bq', 1, 2), struct.pack('<bq', 1, 2), struct.pack('b2xb', 1, 2))
print(struct.pack('<f', 1.5), struct.pack('>f', -2.0), struct.pack('<d', 1.5), struct.pack('>d', 0.25))
print(struct.pack('<f', 3), struct.pack('<d', 2))

# Boundaries of every integer code: the last value that fits and the first
# that does not.
cases = [('b', -128, 127), ('B', 0, 255), ('h', -32768, 32767), ('H', 0, 65535),
         ('i', -2**31, 2**31 - 1), ('I', 0, 2**32 - 1), ('q', -2**63, 2**63 - 1), ('Q', 0, 2**64 - 1)]
for code, lo, hi in cases:
    print(code, struct.pack('<' + code, lo), struct.pack('>' + code, hi))
    for bad in (lo - 1, hi + 1):
        try:
            struct.pack('<' + code, bad)
            print('packed', bad)
        except Exception:
            print('out of range', code, bad)
