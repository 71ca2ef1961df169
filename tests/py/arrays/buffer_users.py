# Everything that takes a buffer takes bytearray, array and memoryview too:
# bytes and str construction, the byte-string methods (as argument and, for
# bytearray, as receiver), struct, io.BytesIO and readinto, int.
import io
import struct
from array import array


def attempt(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__)


ba = bytearray(b'hello world')
print(bytes(ba), bytes(memoryview(ba)[6:]), bytes(array('h', [1, 2])), str(ba, 'utf-8'), ba.decode())
print(str(memoryview(b'abc'), 'utf-8'), bytearray(b'\xc3\xa9').decode(), int(bytearray(b'42')), int(memoryview(b'-7')))
try:
    str(bytearray(b'\xff'), 'utf-8')
except UnicodeError:
    print('UnicodeError')

# bytes methods given buffers
b = b'a,b,,c'
print(b.split(bytearray(b',')), b.find(memoryview(b'b')), b.count(bytearray(b',')), b.replace(bytearray(b','), b';'))
print(b.startswith(bytearray(b'a,')), b.endswith((memoryview(b'x'), bytearray(b'c'))), b.strip(bytearray(b'ac')))
print(b.partition(b',,'), b'-'.join([b'x', b'y']), b + bytearray(b'!'), bytearray(b'b') in b)

# bytearray as the receiver: results are new bytearrays
for name, args in [('upper', ()), ('lower', ()), ('split', ()), ('split', (b'o',)), ('rsplit', (b'o', 1)),
                   ('find', (b'o',)), ('rfind', (bytearray(b'o'),)), ('index', (b'w',)), ('count', (b'l',)),
                   ('replace', (b'l', b'L')), ('replace', (b'zz', b'y')), ('strip', (b'hd',)), ('strip', ()),
                   ('lstrip', (b'eh',)), ('rstrip', (b'dl',)), ('startswith', (b'he',)), ('endswith', (b'x',)),
                   ('partition', (b' ',)), ('rpartition', (b'o',)), ('partition', (b'#',)), ('center', (15,)),
                   ('center', (3,)), ('isalpha', ()), ('isspace', ()), ('isdigit', ()), ('islower', ()),
                   ('isupper', ()), ('splitlines', ()), ('hex', ()), ('decode', ())]:
    r = getattr(ba, name)(*args)
    print(name, r)
print(bytearray(b'  x  ').strip(), bytearray(b'A1').isupper(), bytearray(b'a\nb\r\nc').splitlines(True))
print(bytearray(b',').join([b'a', bytearray(b'b'), b'c']), bytearray(b'').join([]), b'-'.join([bytearray(b'x'), b'y']))
print(bytearray.fromhex('00 ff 10'), bytearray(b'\x01\xab').hex(), bytearray(b'\x01\xab').hex(':'))
attempt(lambda: ba.find('o'))
attempt(lambda: bytearray(b',').join(['a']))
attempt(lambda: ba.index(b'zz'))
# the results never share storage with the receiver
same = ba.replace(b'zz', b'y')
same[0] = 0x4a
part = ba.partition(b'#')[0]
part[0] = 0x4b
stripped = ba.strip(b'#')
stripped[0] = 0x4c
print(ba, same, part, stripped, ba.split()[0] is not ba)

# struct
buf = bytearray(8)
struct.pack_into('<hI', buf, 1, -2, 0xdeadbeef)
print(buf)
mv = memoryview(buf)
struct.pack_into('>H', mv, 6, 0x1234)
print(buf, struct.unpack_from('<hI', buf, 1), struct.unpack_from('>H', mv, 6), struct.unpack('<q', buf))
print(struct.unpack('<2h', array('h', [5, -6])), struct.unpack_from('B', memoryview(b'xyz')[1:]))
a4 = array('i', [0, 0])
struct.pack_into('<i', a4, 4, 99)
print(a4)
attempt(lambda: struct.pack_into('<i', memoryview(b'abcd'), 0, 1))
print(struct.pack('4s', bytearray(b'ab')), struct.pack('2s', bytearray(b'xyz')))

# int.from_bytes
print(int.from_bytes(bytearray(b'\x01\x02'), 'big'), int.from_bytes(memoryview(b'\x01\x02'), 'little'),
      int.from_bytes(array('B', [255, 255, 255, 255, 1]), 'little'))

# io.BytesIO and readinto
f = io.BytesIO(bytearray(b'stream data'))
dst = bytearray(6)
print(f.readinto(dst), dst)
v = memoryview(dst)[2:4]
print(f.readinto(v), dst)
print(f.readinto(bytearray(10)), f.read())
src = bytearray(b'abc')
g = io.BytesIO(src)
src[0] = 0x7a
print(g.read(), src)
h = io.BytesIO()
h.write(bytearray(b'xy'))
h.write(memoryview(b'zw')[1:])
h.write(array('b', [33]))
print(h.getvalue())
attempt(lambda: io.BytesIO(b'abc').readinto(b'xyz'))
attempt(lambda: io.BytesIO(b'abc').readinto(memoryview(b'xyz')))
