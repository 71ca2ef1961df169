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
