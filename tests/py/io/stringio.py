# StringIO: text reads count characters, lines, writing and getvalue.
from io import StringIO

s = StringIO('aé')
print(s.read(1), s.read(1), repr(s.read(1)))
s = StringIO('añ€😀z')
print([s.read(1) for _ in range(6)])
s = StringIO('añ€😀z')
print(s.read(3), s.read(2), s.read(9))
print(StringIO('añ€😀z').read())

print(StringIO('hello\nworld').readlines())
print(list(StringIO('a\nb\nc')), StringIO('abc').readline(2))
for line in StringIO('x\ny'):
    print(repr(line))

s = StringIO()
s.write('abc')
s.write('def')
print(s.getvalue(), repr(s.read()), s.tell())
s.seek(0)
print(s.read(), s.tell())
s.seek(3)
s.write('XY')
print(s.getvalue())

s = StringIO('base')
s.seek(0, 2)
s.write('!')
print(s.getvalue())

with StringIO('w') as f:
    print(f.read())
try:
    f.getvalue()
except ValueError:
    print('ValueError')


class Upper(StringIO):
    def shout(self):
        return self.getvalue().upper()


u = Upper('quiet')
u.seek(0, 2)
u.write(' words')
print(u.shout(), u.read(), isinstance(u, StringIO))
u.seek(0)
print(u.readline(), list(u))
