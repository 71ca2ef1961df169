# exp: by hand
# The runtime's own error choices: struct failures of buffer size and
# offset are RuntimeError, an unknown code is ValueError, 65520.0 and 1e6
# round to half-precision infinity instead of raising, half-precision ties
# round up, integer items take ints only.
import struct


def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__)


attempt(struct.pack, '<e', 65520.0)
attempt(struct.pack, '<e', 1e6)
attempt(struct.pack, '<e', -1e6)
attempt(struct.unpack, '<h', b'\x01\x02\x03')
attempt(struct.unpack, '<h', b'\x01')
attempt(struct.unpack_from, '<h', b'\x01\x02\x03', -4)
attempt(struct.unpack_from, '<h', b'\x01\x02\x03', 2)
attempt(struct.unpack_from, '<h', b'\x01\x02\x03', 4)
attempt(struct.pack, '=i', 1)
attempt(struct.pack, '=2s', b'ab')
attempt(struct.calcsize, 'z')
attempt(struct.calcsize, ' i')
attempt(struct.calcsize, '3')
attempt(struct.calcsize, '=x')
attempt(struct.pack, '<hh', 1)
attempt(struct.pack, '<h', 1, 2)
attempt(struct.pack, '2s', 5)
attempt(struct.pack_into, '<h', b'ab', 0, 1)
attempt(struct.calcsize, '99999999999999999999i')
attempt(struct.pack, '<e', 1.00048828125)
attempt(struct.pack, '<e', 2.0**-25)
attempt(struct.pack, '<e', -2.0**-25 * 3)
attempt(struct.pack, 'i', 1.5)
attempt(struct.pack, 'B', '1')
attempt(struct.pack, 'f', 'x')
attempt(struct.unpack, '<h', b'\x07\x00', None)
attempt(struct.pack, 5)
attempt(struct.calcsize, b'<hi')
