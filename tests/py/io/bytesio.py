# BytesIO: construction forms, reading, writing past the end, copy on first
# write, seeking, closing and the context manager.
from io import BytesIO

b = BytesIO(b'abc')
print(b.read(), b.read(), b.read(5))

# Reads of a given size, including past the end.
for n in (0, 1, 2, 3, 10):
    b = BytesIO(b'abc')
    print(n, b.read(n), b.read(n))
print(BytesIO(b'abc').read(-1))

# Lines.
print(BytesIO(b'a\nb').readline(), BytesIO(b'a\nb').readlines(), BytesIO(b'abc').readline(1))
print(BytesIO(b'').readlines(), BytesIO(b'\n\n').readlines(), BytesIO(b'ab\ncd\n').readline(-1))
print(list(BytesIO(b'x\ny\n')), list(BytesIO(b'')))
for line in BytesIO(b'one\ntwo\nthree'):
    print(line)

# Writing: into a gap beyond the end, over existing bytes, appending.
b = BytesIO()
print(b.seek(3), b.write(b'x'), b.getvalue())
b = BytesIO()
b.write(b'hello')
b.seek(1)
b.write(b'EL')
print(b.getvalue(), b.tell())
b.seek(0, 2)
b.write(b' world')
print(b.getvalue(), b.tell())

# The bytes object given to the constructor is never changed.
src = b'abc'
b = BytesIO(src)
b.write(b'Z')
print(b.getvalue(), src, b.read())

# Seeking: relative, from the end, clamped at 0.
b = BytesIO(b'abcdef')
print(b.seek(2), b.read(1), b.seek(1, 1), b.read(1), b.seek(-2, 2), b.read(), b.tell())
print(b.seek(-10, 2), b.seek(-10, 1), b.seek(100), b.read(), b.tell())

# Long contents, read in one go and in pieces.
data = b'0123456789abcdef\x00\xff' * 70
b = BytesIO(data)
print(b.read() == data)
b.seek(0)
parts = []
while True:
    p = b.read(300)
    if not p:
        break
    parts.append(len(p))
print(parts)
b = BytesIO()
for i in range(100):
    b.write(b'%d,' % i)
print(len(b.getvalue()), b.getvalue()[:20])

# Closing and the context manager.
with BytesIO(b'q') as f:
    print(f.read())
for op in (f.read, f.getvalue, f.readline, lambda: f.write(b'a'), lambda: f.seek(0), f.tell, f.flush):
    try:
        op()
    except ValueError:
        print('ValueError')
f.close()
print(f.flush is not None, BytesIO().flush())
