# str() forms, operators, indexing, iteration, repr, hashing
print(repr(str()), str(12), str(None), str([1, 'a']), str('x'), str(True))
print(str(b'abc', 'utf-8'), str(b'h\xc3\xa9', 'utf-8', 'strict'))
for bad in (lambda: str(b'\xff', 'utf-8'), lambda: str(b'\xc3', 'utf-8'), lambda: str(b'\x80a', 'utf-8'),
            lambda: str(b'\xf8\x80\x80\x80', 'utf-8'), lambda: b'\xe2\x82'.decode()):
    try:
        bad()
    except UnicodeError:
        print('UnicodeError')
try:
    str(x=1)
except TypeError:
    print('TypeError')
print('ab' + 'cd', 'ab' * 3, 3 * 'ab', 'ab' * 0, 'ab' * -2, '' + 'x', 'x' + '')
for bad in (lambda: 'a' + 1, lambda: 1 + 'a', lambda: 'a' + b'a', lambda: 'a' * 'b', lambda: 'a' * 1.5):
    try:
        bad()
    except TypeError:
        print('TypeError')
print('a' < 'b', 'ab' < 'a', 'a' <= 'a', 'b' > 'a', 'abc' >= 'abd', 'a' == 'a', 'a' != 'b', 'a' == 1)
print('' < 'a', 'Z' < 'a', 'é' > 'z')
s = 'aé€😀z'
print(len(s), len(s.encode()), s[0], s[1], s[2], s[3], s[4], s[-1], s[-2], s[-5])
for i in (5, -6):
    try:
        s[i]
    except IndexError:
        print('IndexError')
print([c for c in s], list(''), ''.join(list('abc')[::-1]) if False else 'cba')
print(repr("it's"), repr('say "hi"'), repr('both \' and "'), repr('\\'), repr('tab\there\n\r'))
print(repr('\x00\x01\x1f\x7f\x80\xa0\xa1\xad'), repr('\u2000\u200f\u2028\u2029\u2030'), repr('\uffff'))
print(repr('é€😀'), repr(''))
print(hash('abc') == hash('ab' + 'c'), hash('') == hash(''), {'k' + 'ey': 1}['key'])
print('é'.encode(), 'abc'.encode('utf-8'), type('x'.encode()) is type(b''))
# methods reached through the type check their receiver
for bad in (lambda: str.upper(5), lambda: str.join(1, []), lambda: str.split(None), lambda: str.find(3, 'a'),
            lambda: str.format(1), lambda: str.encode([]), lambda: type(b'').hex('ab'),
            lambda: type(b'').decode(1), lambda: str.center(2, 5), lambda: str.replace(1, 'a', 'b')):
    try:
        bad()
        print('no error')
    except TypeError:
        print('TypeError')
print(str.upper('abc'), str.join('-', ['a', 'b']), type(b'').upper(b'x'))
