# Formatted results are whole strs whichever pieces they are made of:
# template text, str arguments cut by a precision, %c characters, reprs
# with escapes and non-ASCII text, numbers, and the texts of other types'
# printers. Each result is checked as a str: its length in characters,
# indexing and slicing by character, equality and hashing with the same
# text made otherwise, and use as a dict key.
texts = ['', 'a', 'é', 'aé€', '\U0001f600x', "it's", 'tab\there', '\u2028', 'x' * 150 + 'ü']
others = [None, 1.5, 2**40, -7, True, b'b\xffy', bytearray(b'\xc3'), ['é', 'a'], ('ü',), {'k': 'é'}, KeyError]


def show(s):
    key = ''.join([s])  # the same text built another way
    table = {key: 1}
    print(len(s), repr(s[:3]), repr(s[-2:]), repr(s[len(s) // 2:len(s) // 2 + 1]), s == key, table.get(s),
          hash(s) == hash(key))


for t in texts:
    show('%s|%.2s|%5s|%-4.1s|%r' % (t, t, t, t, t))
    show('{}|{:.2}|{:>5}|{!r}|{!r:^9}'.format(t, t, t, t, t))
    show(f'€{t}€{t!r:>6}{len(t):03d}')
    show(format(t, '*^8'))
for o in others:
    show('%s|%r|%8s|%.5r' % (o, o, o, o))
    show('{}|{!r}|{!s:>8}|{!r:.5}'.format(o, o, o, o))
    show(f'é{o!r}é{o}')
for c in [65, 0xe9, 0x20ac, 0x1f600, 'é', '€']:
    show('%c|%3c|%-3c' % (c, c, c))
for c in [65, 0xe9, 0x20ac, 0x1f600]:
    show('{:c}|{:>3c}|{:^5c}'.format(c, c, c))
# A dict of named arguments with non-ASCII names, and bytes templates.
show('%(é)s-%(a)d' % {'é': 'ü€', 'a': 5})
print(b'%s|%c|%5s' % (b'\xff', 0xfe, b'ab'))
