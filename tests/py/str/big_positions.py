# positions beyond any machine word
float_value = 1.5
try:
    'abc'[2**40]
except IndexError:
    print('IndexError')
try:
    'abc'[-2**40]
except IndexError:
    print('IndexError')
print('abc'.find('b', -2**40), 'abc'.find('b', 0, 2**40), 'abc'[True])
try:
    'abc'[float_value]
except TypeError:
    print('TypeError')
