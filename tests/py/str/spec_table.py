# One table of format specs and %-conversions over ints (small and big),
# strings and floats; float values are chosen to be exact in single precision
# and away from rounding ties.
vals = [0, 7, -7, 255, -255, 1234567, -1234567, True, 2**40, -2**40]
specs = ['', 'd', '5', '<5', '>5', '^5', '=5', '05', '+05', ' 5', '#x', '#X', '#o', '#b', '#010x', '+x', ',', '_', '_x',
         '_b', '012,', '*<8', '0<6', '-^9', 'x', 'o', 'b', 'n', '+', ' ', '=+8', '#08b', ',d', '10,', '^+7', '#_o',
         '09_', '011_x']
for v in vals:
    print(v, '|'.join(("{:" + s + "}").format(v) for s in specs))
svals = ['', 'ab', 'héllo', 'abcdef']
sspecs = ['', 's', '5', '<5', '>5', '^5', '*^7', '.2', '7.3', '^9.4', '05', '>05', '-<4', '.0']
for v in svals:
    print(repr(v), '|'.join(("{:" + s + "}").format(v) for s in sspecs))
fvals = [100.0, 0.0, -0.0, 0.75, -1.75, 3.0e-5, 1024.0, 1e300 * 1e300, (1e300 * 1e300) * 0]
fspecs = ['', 'f', '.2f', '10.3f', 'e', '.3e', 'g', '.3g', 'G', '%', '.1%', '+.1f', ' f', '010.2f', '<10.1f',
          '^11.2e', '=+10.1f', 'E', 'F', '.0f', '#.0f', '10', '.3', 'n', '*>12.4g']
for v in fvals:
    print(v, '|'.join(("{:" + s + "}").format(v) for s in fspecs))
pct = ['%d', '%5d', '%-5d|', '%05d', '%+d', '% d', '%x', '%#x', '%#X', '%o', '%#o', '%.3d', '%8.3d', '%-8.3x|', '%+05d',
       '%c', '%s', '%r', '%10s', '%-10s|', '%.1s']
for v in [0, 42, -42, 255, 2**40, -2**40]:
    print(v, '|'.join((p % v) if p not in ('%c',) else '' for p in pct))
fpct = ['%f', '%.2f', '%10.3f', '%-10.1f|', '%e', '%.2E', '%g', '%G', '%+.1f', '%010.2f', '% .1f', '%#.0f', '%.0e', '%s', '%r']
for v in [100.0, 0.75, -1.75, 3.0e-5, 1e10]:
    print(v, '|'.join(p % v for p in fpct))
