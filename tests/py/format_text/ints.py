# Integer text in every base with signs, prefixes, grouping, widths and
# fills, at the digit counts where the two-digit steps and the groups turn
# over, for small ints, bools and big ints side by side.
values = [0, 1, 7, 9, 10, 15, 16, 99, 100, 101, 255, 256, 999, 1000, 1001, 4095, 4096, 65535, 65536,
          99999, 100000, 999999, 1000000, 123456789, 1073741823, -1073741824, 1073741824, 2**31 - 1,
          -2**31, 2**32, -(2**40) - 5, True, False]
specs = ['', 'd', 'x', 'X', 'o', 'b', ',', '_', '_x', '_b', '_o', '#x', '#X', '#o', '#b', '+d', ' d', '-d',
         '012', '012,', '012_x', '#012_b', '=+14,', '<12_', '^13,', '>+11', '*^17_X', '0=10o', '#020_x',
         '15,', '9_d', '+#x', ' #o', '*=+9', '0>7', '0<9,', '^+#11x', '=64', '=65', '<64', '>65_b',
         '0=64b', ' =9', '#=12o', '^64,', '=40_b', '#=41_b']
for v in values:
    print(repr(v), ' '.join(format(v, s) + '|' for s in specs))
    print(repr(v), '|'.join('%{}'.format(c) % v for c in 'd i u x X o'.split()),
          '|'.join(f % v for f in ('%5d', '%-7d', '%07d', '%+d', '% d', '%#x', '%#o', '%#X', '%012x',
                                   '%.5d', '%8.3d', '%-8.4x', '%+.3d', '%012.5d', '%-#8x', '%+#o',
                                   '%64d', '%-65x', '%064o', '%.1d', '%5.0d', '%.64d')))
    print(repr(v), str(v), repr(v), '{}'.format(v), f'{v}', '%s' % v, '%r' % v, hex(v), oct(v), bin(v))
# Fields starting at each offset around the end of the room a result is
# first built in, so that some are composed in place and some are not.
for k in range(40, 140, 3):
    head = 'h' * k
    s = (head + '{:>12}|{:_b}|{:+d}|{}|{:#x}').format(k * 37, -k * 1001, k, -k, k << 20)
    t = (head + '%7d|%-5x|%+o|%d|%#X') % (k * 37, k, k, 1073741823 - k, -k)
    print(len(s), s[k - 1:], len(t), t[k - 1:])
