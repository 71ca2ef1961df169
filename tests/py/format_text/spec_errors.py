# Specs that do not suit their value: the error's type, whichever other
# parts of the spec are wrong too, and the same specs on values they suit.
cases = [('ab', '#5s'), ('ab', '#'), ('ab', '0>#5.1s'), (65, '.1c'), (65, '#c'), (65, ',c'), (65, '_c'),
         (-65536, '.0c'), (-1, '#c'), (2**31, ',.1c'), (True, '#c'), (65, '>3c'), (65, 'c'), (None, ' _c'),
         (None, '>5'), (None, '+05.0c'), ([1], '<3'), ((2,), '^9'), (None, ''), ([1], ''), (65, '+c'),
         ('ab', '+s'), ('ab', ',s'), ('ab', '=5'), (7, '.2d'), ('ab', 'd'), (1.5, 'd'), (7, 'z')]
for v, spec in cases:
    try:
        r = repr(format(v, spec))
    except Exception as e:
        r = type(e).__name__
    try:
        q = repr(('{:' + spec + '}').format(v))
    except Exception as e:
        q = type(e).__name__
    print(repr(v), repr(spec), r, q)
