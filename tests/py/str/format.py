# str.format and the format-spec mini-language
print('{:>5}|{:<5}|{:^5}|{:*^7}|{:-<4}'.format('ab', 'ab', 'a', 'abc', 'x'))
print('{:05d}|{:5d}|{:<5d}|{:^5d}|{:=+6d}|{:+d}|{: d}|{:-d}'.format(-3, 42, 42, 42, 42, 7, 7, -7))
print('{:x}|{:X}|{:#x}|{:#X}|{:b}|{:#b}|{:o}|{:#o}|{:08b}|{:#010x}'.format(255, 255, 255, 255, 5, 5, 8, 8, 5, 255))
print('{:,}|{:_}|{:_x}|{:_b}|{:012,}|{:,d}'.format(1234567, 1234567, 0xabcdef, 255, 1234567, -1000))
print('{:c}|{:3c}|{:<3c}|'.format(65, 66, 233))
print('{:%}|{:.1%}|{:.2f}|{:8.3f}|{:<8.2f}|{:+.1f}|{:e}|{:.2E}'.format(0.5, 0.25, 3.14159, 2.5, 2.5, 1.0,
                                                                       1234.5, 0.000125))
print('{:g}|{:G}|{:.3g}|{:n}|{:10}|{:.3}|{}|{:f}'.format(0.0001, 1e-10, 3.14159, 1.5, 1.5, 1.0, 2.5, 5))
print('{:.2f}|{:e}|{:%}|{:g}'.format(3, 2, 1, 100))
print('{:s}|{:10s}|{:.2}|{:>6.3}|{:^6}|'.format('abc', 'abc', 'abc', 'abcdef', 'é'))
print('{0}{1}{0}|{1}|{name}|{name!r}|{0!s:>4}'.format('a', 'b', name='n'))
print('{{}}|{{{0}}}|}}{{'.format(1), '{!r}|{!s}|{!r:>6}'.format('x', 'y', 'z'))
print('{}|{}|{!r}'.format(None, [1, 2], None), '{:}'.format(3), '{}'.format(True), '{:d}'.format(True))
print('{:{}}|{:>{w}}|{:{f}{a}{w}}|'.format('a', 4, 'b', 'c', w=5, f='*', a='^'))
print('{0[1]}|{d[k]}|{t[0][1]}'.format([7, 8], d={'k': 'v'}, t=((1, 2),)))
class P:
    x = 3
    y = 'why'
print('{0.x}|{p.y}|{p.y!r:>6}'.format(P(), p=P()))
print('{:>5}'.format('')+'|', '{:5}'.format(12), '{:<05}'.format(7), '{:^05}'.format(7), '{:05}'.format('ab'))
for bad, exc in [(lambda: '{}{1}'.format(1, 2), ValueError), (lambda: '{1}{}'.format(1, 2), ValueError),
                 (lambda: '{2}'.format(1), IndexError), (lambda: '{}{}'.format(1), IndexError),
                 (lambda: '{x}'.format(y=1), KeyError), (lambda: '}'.format(), ValueError),
                 (lambda: '{'.format(), ValueError), (lambda: '{0!x}'.format(1), ValueError),
                 (lambda: '{:+s}'.format('a'), ValueError), (lambda: '{:=5}'.format('a'), ValueError),
                 (lambda: '{:d}'.format('a'), ValueError), (lambda: '{:s}'.format(1), ValueError),
                 (lambda: '{:q}'.format(1), ValueError), (lambda: '{:5.}'.format(1.0), ValueError),
                 (lambda: '{:.2d}'.format(1), ValueError), (lambda: '{:>5}'.format(None), TypeError),
                 (lambda: '{0.nope}'.format(1), AttributeError), (lambda: '{0[5]}'.format([1]), IndexError),
                 (lambda: '{:c}'.format(-1), OverflowError), (lambda: '{:x}'.format(1.5), ValueError),
                 (lambda: '{:,s}'.format('a'), ValueError), (lambda: '{:+c}'.format(65), ValueError)]:
    try:
        r = bad()
        print('no error', r)
    except exc:
        print(exc.__name__)
