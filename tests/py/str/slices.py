# slicing str by code point and bytes by byte, with any step
s = 'aé€😀zyx'
b = b'abcdefg'
print(repr(s[:]), repr(s[1:3]), repr(s[-3:]), repr(s[:-2]), repr(s[2:100]), repr(s[-100:2]), repr(s[5:2]))
print(repr(s[::2]), repr(s[::-1]), repr(s[5:1:-2]), repr(s[1::3]), repr(s[100::-1]), repr(s[0:0]))
print(b[:], b[1:3], b[-3:], b[:-2], b[2:100], b[-100:2], b[5:2], b[::2], b[::-1], b[5:1:-2], b[100::-1])
print('hello'[1:4], 'hello'[::-1], 'hello'[:-1], 'hello'[10:], 'hello'[-2:], b'hello'[1:3], b'hello'[::2])
try:
    'abc'[::0]
except ValueError:
    print('ValueError')
