# Widths and precisions taken from the arguments of %: a negative width
# left-aligns, a negative precision shows nothing (as a precision of 0).
for w in [-6, -1, 0, 3, 8]:
    for p in [-3, -1, 0, 1, 2, 5]:
        print(w, p, repr('%*.*s|%*.*d|%*.*x|%*.*f|%*.*r' % (w, p, 'hello', w, p, 42, w, p, 255, w, p, 2.75, w, p, 'ab')))
print(repr('%.*s|%-*s|%*s' % (-2, 'abc', 4, 'x', -4, 'y')))
