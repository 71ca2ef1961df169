# Field values made while the result is built (attributes computed by
# properties, items made by __getitem__, texts returned by __format__) are
# held by nothing but the formatter: their texts stay whole when the result
# grows past its first room. Run with a collection at every allocation, this
# catches a text read after its str was freed.
class Box:
    def __init__(self, n):
        self.n = n

    @property
    def word(self):
        return ''.join(['w', str(self.n), 'é' * (self.n % 3)]) * (1 + self.n % 4)

    def __getitem__(self, key):
        return ''.join([str(key), ':', str(self.n)]) * 3

    def __format__(self, spec):
        return ''.join(['<', spec, str(self.n), '>']) * 5


class Fresh(dict):
    def __getitem__(self, key):
        return ''.join([key, '!']) * 6


for n in range(12):
    b = Box(n)
    head = 'h' * (n * 11)
    print(len(head + '{0.word}|{0[k]}|{0:xy}|{0.word:>30}|{1}'.format(b, b.word)))
    print((head + '{0.word}|{0[k]}|{0:xy}|{0.word:.5}|{0.word!r}').format(b)[-120:])
    print((head + '%(a)s|%(bb)s|%(c)-20s|%(d).4s|%(é)8.3s') % Fresh())
    print(f'{head}{b.word}{b:z}{b.word:^40}'[-150:])
