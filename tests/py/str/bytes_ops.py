# the bytes type: construction, operators, indexing, methods shared with str
bytes = type(b'')
print(bytes(), bytes(3), bytes([1, 2, 255]), bytes(range(3)), bytes(b'abc'), bytes('hé', 'utf-8'))
print(bytes((65, 66)), bytes(True), bytes(0))
for bad in (lambda: bytes([256]), lambda: bytes([-1]), lambda: bytes(-1)):
    try:
        bad()
    except ValueError:
        print('ValueError')
for bad in (lambda: bytes('abc'), lambda: bytes(['a']), lambda: bytes(3, 'utf-8')):
    try:
        bad()
    except TypeError:
        print('TypeError')
b = b'hello world'
print(b[0], b[-1], len(b), list(b'ab'), b'ab' + b'cd', b'ab' * 2, b'' * 3, b'l' in b, 111 in b, 5 in b)
try:
    b[20]
except IndexError:
    print('IndexError')
try:
    b'a' + 'a'
except TypeError:
    print('TypeError')
print(b'a' < b'b', b'ab' == b'ab', b'a' == 'a', b'abc' > b'ab')
print(repr(b"it's"), repr(b'"'), repr(b'\x00\x7f\x80\xff\t\n\r\\'), repr(b'abc'))
print(b.find(b'o'), b.rfind(b'o'), b.count(b'l'), b.index(b'w'), b.startswith(b'he'), b.endswith(b'ld'))
print(b.split(), b.split(b'o'), b.rsplit(b' ', 1), b.replace(b'l', b'L'), b.upper(), b'ABC'.lower())
print(b'  x  '.strip(), b'xxaxx'.strip(b'x'), b.partition(b' '), b.rpartition(b'o'), b'-'.join([b'a', b'b']))
print(b'a\nb\r\nc'.splitlines(), b'ab'.center(6), b'abc'.isalpha(), b'123'.isdigit(), b' '.isspace())
print(b'AB'.isupper(), b'ab'.islower(), b'h\xc3\xa9'.decode(), b'abc'.decode('utf-8'))
try:
    b'abc'.find('a')
except TypeError:
    print('TypeError')
try:
    ','.join([b'a'])
except TypeError:
    print('TypeError')
print(b''.hex(), b'\x01\xab\xff'.hex(), b'\x01\x02\x03'.hex(':'), bytes.fromhex('01 ff'), bytes.fromhex(''))
print(bytes.fromhex('AbCd'), bytes.fromhex(' 0a  0B '), b''.fromhex('41'))
for bad in ('0', 'zz', '0 1', '1g'):
    try:
        bytes.fromhex(bad)
    except ValueError:
        print('ValueError', repr(bad))
print(hash(b'abc') == hash(b'ab' + b'c'), {b'k': 1}[b'k'])
print(b'%d-%s-%x' % (5, b'x', 255), b'%c%c' % (65, 66))
print(str(b'abc'), str(bytes(2)))
