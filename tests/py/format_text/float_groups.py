# Thousands separators in float fields: the digits before the point (or the
# exponent) in groups of three for ',' and '_' alike; zero padding after the
# sign ('0' or '=' with fill '0') goes on with the groups and never starts
# with a separator; other padding is plain; inf and nan have no digits to
# group. Values and digits are chosen to be exact in the board's floats.
values = [1000.0, -1234560.0, 0.75, 12.0, 1e7, 16000000.0, 123456.75, 0.0, -0.0, 100.0, 999.5,
          float('inf'), float('-inf'), float('nan'), 1000, -98764]
specs = [',', '_', ',.2f', '_.1f', ',.0f', '#,.0f', ',F', ',e', '_.3e', ',g', '_G', ',.3g', '#,.4g',
         '09,.1f', '010,.1f', '011,.1f', '012,.1f', '08_.1f', '013_.3e', '015,G', '014,g',
         '=+12,.1f', '0=12,.1f', '0=+13,.1f', '*=+12,.1f', '>12,.1f', '0>12,.1f', '<12,.1f', '^12,.1f',
         '0^12,.1f', '0<12,.1f', ' 012,.1f', '+,.1f', '020,', '021_', '030,.2f']
percents = [',%', '_.1%', '012,.2%', '0=+14,.0%', '>11,.0%']
for v in values:
    print(repr(v), ' '.join(format(v, s) + '|' for s in specs))
    if isinstance(v, float) and (v != v or abs(v) <= 1000.0):
        print(repr(v), ' '.join(format(v, s) + '|' for s in percents))
    print(repr(v), '{:,.1f}|{:>{w},.2f}|{:0{w},}'.format(v, v, v, w=14), f'{v:_.1f}|{v:012,.0f}')
