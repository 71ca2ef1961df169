# exp: by hand
# write(buf, max_len) and write(buf, off, max_len) take a part of the
# buffer: offsets past the end write nothing. Closed streams raise
# ValueError for every operation, close excepted.
from io import BytesIO, StringIO

b = BytesIO(b'abcd')
print(b.write(b'xyz', 1, 1), b.getvalue())
print(b.write(b'xyz', 5, 9), b.getvalue())
print(b.write(b'xyz', 2), b.getvalue())
print(b.write(b'xyz', 0), b.write(b'xyz', 3, 0), b.write(b'xyz', 100), b.getvalue())
s = StringIO()
print(s.write('héllo', 1, 2), s.getvalue())
try:
    b.write(5)
except TypeError:
    print('TypeError')
b.close()
b.close()
for op in (lambda: b.seek(0, 2), lambda: b.seek(0, 1), b.tell, b.readlines, lambda: list(b)):
    try:
        op()
    except ValueError:
        print('ValueError')
try:
    BytesIO().seek(0, 3)
except OSError as e:
    print('OSError', e.args[0])
print(repr(BytesIO(b'x'))[:13], repr(StringIO())[:14])
