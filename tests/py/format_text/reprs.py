# The repr form of texts in fields (!r, %r, with and without a width or a
# precision): plain printable text, each quote and escape class, the ends
# of printable ASCII, non-ASCII text, long text, and str subclasses and
# other values with reprs of their own.
class Tag(str):
    def __repr__(self):
        return 'Tag<' + self.upper() + '>'


texts = ['', 'a', 'plain words', "it's", 'say "hi"', 'both \' and "', 'back\\slash', 'tab\there', 'nl\n',
         'cr\r', '\x7f', '\x1f', ' ', '~', '}{', '%', 'é', 'aé', '\u2028', '\x00', 'x' * 200, Tag('t'),
         Tag("q'"), 7, -3, 2**40, None, ['a', "b'"], ('x',), b'by', 1.5]
for t in texts:
    print('{0!r}|{0!r:>12}|{0!r:.4}|{0!s:^7}'.format(t))
    print('%r|%-12r|%.3r|%s' % (t, t, t, t))
    print(f'{t!r}{t!r:<3}{t!s}')
# Padded texts counted by characters: short and long, ASCII and not, at,
# below and above their width.
for t in ['', 'a', 'é', 'abcdefghijklmnop', 'abcdefghijklmnopq', 'éü' * 8, 'éü' * 9, 'x€' * 10, '\U0001f600' * 5]:
    n = len(t)
    print('[{:>{}}][{:<{}}][{:^{}}][{:*^{}}]'.format(t, n, t, n + 1, t, n + 2, t, n + 3),
          '[%*s][%-*s][%*.3s]' % (n + 4, t, n - 1, t, n, t))
