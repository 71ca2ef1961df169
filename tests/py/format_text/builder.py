# Results of %, str.format, f-strings and format() built across the room a
# result starts with: every length around the edge, a field that crosses it,
# padding that crosses it, nested specs and converted values with specs, and
# bytes templates.
class Named:
    def __init__(self, n):
        self.n = n
    def __repr__(self):
        return 'Named(' + 'n' * self.n + ')'
    def __str__(self):
        return 's' * self.n


def check(label, text):
    # Length and a digest of every character, so a lost or doubled byte shows.
    h = 0
    for ch in text:
        h = (h * 131 + ord(ch)) & 0xFFFFFFF
    print(label, len(text), h, text[:12], text[-12:])


for n in (0, 1, 100, 119, 120, 121, 122, 126, 127, 128, 129, 130, 200, 255, 256, 257, 600):
    word = 'w' * n
    check('pct %d' % n, '%s|%d' % (word, n))
    check('pct pad %d' % n, '%*s|' % (n + 3, 'ab'))
    check('pct left %d' % n, '%-*d|%s' % (n, -n, 'tail'))
    check('fmt %d' % n, '{}|{:>{}}'.format(word, 'x', n))
    check('fmt ctr %d' % n, '{:*^{}}'.format(n, n))
    check('fmt zero %d' % n, '{:0{},}'.format(-12345, n))
    check('fstr %d' % n, f'{word}{n:#x}{word!r}')
    check('format %d' % n, format(n * 7919, '>%d,' % (n + 1)))
    check('repr %d' % n, '{!r:>{}}|{!s:<{}}|{!r:.{}}'.format(Named(n), n // 2, Named(n % 7), n, Named(n), n))
    check('pct obj %d' % n, '%5s|%.*r|%-*s|' % (Named(n), n, Named(n), n, Named(3)))
    check('bytes %d' % n, str(b'%s|%5d|%r' % (b'b' * n, n, b'q')))

# Many fields: the text moves to the heap partway through and goes on there.
print('|'.join(['{:04d}'.format(i) for i in range(3)]))
many = '{}' * 90
check('many', many.format(*range(90)))
check('many pct', ('%d,' * 90) % tuple(range(90)))
check('many f', ''.join(f'{i:3}' for i in range(90)))
# Nested specs whose fields are long, or format to nothing.
check('nested', '{:{}{}}|'.format('v', '>', 150))
print(repr('{!r:{}}|{:{}}'.format('a', '', 3, '')))
print(repr('{0!s:}{0!r:}'.format('é')))
print(repr('{!r:>6}|{!s:^7}|{!r:.3}'.format('é', 'ü', 'çà')))
# Conversions followed by a spec: the text's own rules apply.
for spec in ('{!r:=5}', '{!r:+}', '{!r:d}', '{!s:,}', '{!r:05}'):
    try:
        print(spec, repr(spec.format('ab')))
    except ValueError as e:
        print(spec, 'ValueError')
