# classes format themselves through __format__ and __str__/__repr__
class Money:
    def __init__(self, v):
        self.v = v
    def __format__(self, spec):
        return '$' + format_int(self.v, spec)
    def __str__(self):
        return 'Money(%d)' % self.v

def format_int(v, spec):
    return ('{:' + spec + '}').format(v)

class Plain:
    def __str__(self):
        return 'plain'
    def __repr__(self):
        return 'Plain()'

class Bad:
    def __format__(self, spec):
        return 5

m = Money(1234)
print('{}|{:>8}|{:,}|{!s}|{!r:.5}'.format(m, m, m, m, Plain()))
print('{}|{!r}|{:}|%s|%r'.format(Plain(), Plain(), Plain()) % (Plain(), Plain()))
print(f'{m:08}', f'{Plain()}', f'{Plain()!r:>10}')
for bad in (lambda: '{:>5}'.format(Plain()), lambda: '{}'.format(Bad())):
    try:
        bad()
    except TypeError:
        print('TypeError')
