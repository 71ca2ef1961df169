# Fields without a spec and %s/%r without a width write the value's text
# straight into the result: every kind of value, conversions, classes that
# print or format themselves, a failing __str__ midway, and the padded forms
# next to them.
class Loud:
    def __str__(self):
        return 'loud-str'
    def __repr__(self):
        return 'Loud()'

class Fmt:
    def __format__(self, spec):
        return '<' + spec + '>'
    def __str__(self):
        return 'fmt-str'

class Broken:
    def __str__(self):
        raise ValueError('no text')

values = [0, -7, 2**40, True, None, 'it\'s', "q\"", 'é', b'ab', [1, 'x'], (2,), {'k': 1}, Loud(), 1.5]
for v in values:
    print('{}|{!s}|{!r}|{:}'.format(v, v, v, v))
    print('%s|%r|%5s|%.3r|%-6s|' % (v, v, v, v, v))
    print(f'{v}:{v!r}:{v!s:>12}')
print('{}|{!s}|{:x}|{:}'.format(Fmt(), Fmt(), Fmt(), Fmt()))
print('text {} more {{}} text {}'.format(1, 2), 'é{}ü{}'.format('à', 3))
width = 0
print('{:{}}|{!r:{}}'.format(12, width, 'a', width))
for template in ('{}{}', 'x{!s}y', '%s', '%5s'):
    try:
        if '%' in template:
            print(template % Broken())
        else:
            print(template.format(1, Broken()) if template == '{}{}' else template.format(Broken()))
    except ValueError as e:
        print('ValueError', e)
print(b'%s|%r|%5s' % (b'xy', b'z', b'w'))
