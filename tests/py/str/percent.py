# the % operator
print('%-3d|%3s|' % (7, 'a'))
print('%d %i %u' % (1, -2, 3), '%5d|%-5d|%05d|%+d|% d' % (42, 42, -42, 42, 42))
print('%x %X %#x %#X %o %#o %08x' % (255, 255, 255, 255, 8, 8, 255))
print('%s %r %s' % ('text', 'text', [1, 'a']), '%.2s|%5.1s|%-4s|' % ('abc', 'xyz', 'ab'))
print('%c%c%c' % (72, 'i', 233), '%3c|%-3c|' % ('a', 'b'))
print('%f %.2f %10.3f %-10.1f| %e %.1E' % (1.5, 3.14159, 2.5, 2.5, 1234.5, 0.000125))
print('%g %g %G %.3g' % (0.0001, 123456789.0, 1e-10, 3.14159))
print('%d' % 3.99, '%.0f' % 2.25, '%5.1f%%' % 99.5)
print('%(a)s and %(b)d' % {'a': 'x', 'b': 2}, '%(a)s' % {'a': 1, 'b': 2})
print('%*d|%-*d|%.*f' % (5, 1, 4, 2, 2, 3.14159))
print('%s' % (('tuple',),), '%s' % [1, 2], '%s' % None, 'no args' % ())
print('%%' % (), '100%%' % ())
print('%.3d|%5.3d|%-6.3x|' % (7, 7, 255))
for bad, exc in [(lambda: '%d %d' % (1,), TypeError), (lambda: '%d' % (1, 2), TypeError),
                 (lambda: 'abc %' % 1, ValueError), (lambda: '%q' % 1, ValueError),
                 (lambda: '%d' % 'x', TypeError), (lambda: '%c' % 'ab', TypeError),
                 (lambda: '%(a)s' % (1,), TypeError), (lambda: '%(a)s' % {'b': 1}, KeyError),
                 (lambda: '%*d' % ('x', 1), TypeError), (lambda: '%x' % 1.5, TypeError),
                 (lambda: '%f' % 'x', TypeError), (lambda: 'x' % 1, TypeError)]:
    try:
        bad()
        print('no error')
    except exc:
        print(exc.__name__)
