# find/rfind/index/rindex/count/startswith/endswith, positions in code points
cases = [
    ('hello world', 'o'), ('hello world', 'world'), ('hello', 'z'), ('hello', ''),
    ('aaaa', 'aa'), ('', ''), ('', 'a'), ('héllo wörld', 'l'), ('héllo wörld', 'ö'),
]
for s, sub in cases:
    print(repr(s), repr(sub), s.find(sub), s.rfind(sub), s.count(sub))
s = 'abcabcabc'
for args in [(1,), (-3,), (2, 5), (0, -4), (None, 4), (20,), (3, 1), (-100, 100)]:
    print(args, s.find('b', *args), s.rfind('b', *args), s.count('c', *args))
print('abc'.find('', 3), 'abc'.find('', 4), 'abc'.count('', 1), 'abc'.count('', 5))
print('été'.find('t'), 'été'.rfind('é'), 'aé'.count('é'))
print('hello'.index('l'), 'hello'.rindex('l'))
for f in (lambda: 'hello'.index('z'), lambda: 'hello'.rindex('z', 0, 2)):
    try:
        f()
    except ValueError:
        print('ValueError')
print('hello'.startswith('he'), 'hello'.startswith('lo'), 'hello'.endswith('lo'))
print('hello'.startswith(('x', 'h')), 'hello'.endswith(('x', 'y')))
print('hello'.startswith('l', 2), 'hello'.endswith('l', 0, 4), 'hello'.startswith('', 5))
print('hello'.startswith('h', 6), 'héllo'.startswith('l', 2))
print('ab' in 'cabd', 'x' in 'abc', '' in 'abc', 'é' in 'café')
for bad in (lambda: 'abc'.find(1), lambda: 1 in 'abc', lambda: 'abc'.startswith(1)):
    try:
        bad()
    except TypeError:
        print('TypeError')
