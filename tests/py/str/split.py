# split, rsplit, splitlines, partition, rpartition, join
for s in ['a b  c', '  lead and trail  ', '', '   ', 'one', 'tab\tnew\nline\r\nx']:
    print(repr(s), s.split(), s.split(None, 1), s.split(maxsplit=0))
for s, sep in [('a,b,', ','), (',a,,b', ','), ('a--b--c', '--'), ('abc', 'x'), ('', ',')]:
    print(repr(s), s.split(sep), s.split(sep, 1), s.rsplit(sep), s.rsplit(sep, 1), s.rsplit(sep, 0))
print('a,b,c,d'.rsplit(',', 2), 'a,b,c,d'.split(',', 2), 'a,b'.rsplit(',', 5))
print('a b c'.split(sep=' ', maxsplit=1))
try:
    'abc'.split('')
except ValueError:
    print('ValueError')
try:
    'abc'.rsplit('')
except ValueError:
    print('ValueError')
for s in ['a\nb\r\nc\rd', 'x\n', '\n\n', '', 'no ends', 'a\r\n\r\nb\n']:
    print(repr(s), s.splitlines(), s.splitlines(True), s.splitlines(keepends=True))
for s in ['key=value', 'novalue', 'a=b=c', '=x=']:
    print(s.partition('='), s.rpartition('='))
try:
    'abc'.partition('')
except ValueError:
    print('ValueError')
print(', '.join(['a', 'b', 'c']), ''.join([]), '-'.join('xyz'), 'é'.join(['a', 'b']))
print('+'.join(x for x in ['1', '2']), '.'.join(('only',)))
try:
    ','.join(['a', 1])
except TypeError:
    print('TypeError')
