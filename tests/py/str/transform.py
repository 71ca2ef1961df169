# strip family, replace, case mapping, padding, expandtabs, predicates
for s in ['  hi  ', '\t\n x \r\v\f', '', 'xxhixx', 'none']:
    print(repr(s.strip()), repr(s.lstrip()), repr(s.rstrip()), repr(s.strip('x')), repr(s.strip(None)))
print('www.example.com'.strip('cmowz.'), 'abcba'.lstrip('ab'), 'abcba'.rstrip('ab'))
for args in [('l', 'L'), ('l', 'L', 1), ('l', '', -1), ('', '-'), ('', '-', 2), ('zz', 'y'), ('hello', ''),
             ('l', 'L', 0)]:
    print(args, 'hello'.replace(*args))
print('héé'.replace('', '.'), 'aaa'.replace('a', 'aa'), ''.replace('', 'x'))
print('Hello World 123'.upper(), 'Hello World 123'.lower(), 'Hello World'.swapcase())
print('hello wORLD foo-bar x1y'.title(), 'hELLO World'.capitalize(), ''.capitalize())
for w in [0, 3, 6, 8]:
    print(repr('ab'.ljust(w)), repr('ab'.rjust(w)), repr('abc'.center(w + 1)), repr('ab'.ljust(w, '*')),
          repr('-42'.zfill(w)), repr('+7'.zfill(w)), repr('abc'.zfill(w)))
print(repr('é'.center(5, '*')), repr('é'.rjust(3)), repr(''.zfill(3)))
try:
    'a'.center(5, 'xy')
except TypeError:
    print('TypeError')
print(repr('a\tbc\tdef\tg'.expandtabs()), repr('a\tb'.expandtabs(4)), repr('ab\n\tc'.expandtabs(2)),
      repr('\t'.expandtabs(0)), repr('é\tx'.expandtabs(tabsize=4)))
for s in ['', 'abc', 'ABC', 'aBc', '123', 'a1', '  ', ' \t\n', 'ABC1', 'abc!', '1']:
    print(repr(s), s.isspace(), s.isalpha(), s.isdigit(), s.isupper(), s.islower())
