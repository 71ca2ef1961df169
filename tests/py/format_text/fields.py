# Keyword fields of str.format: interned names, names built at run time
# (long enough not to be interned), names that are absent whether or not the
# name is known elsewhere, and mixes with positional fields.
long_key = 'key_' + 'x' * 40
other = 'key_' + 'y' * 40
print('{a}|{b:>4}|{0}'.format(7, a='x', b=2))
print(('{' + long_key + '}|{a}').format(**{long_key: 'long', 'a': 1}))
print(('{' + long_key + ':*^9}').format(**{long_key: 'v'}))
for template, kwargs in [('{print}', {}), ('{zz_never_named_q}', {'a': 1}), ('{a}', {}),
                         ('{' + other + '}', {long_key: 1}), ('{' + long_key + '}', {'a': 1}),
                         ('{a}{b}', {'a': 1})]:
    try:
        print(template.format(**kwargs))
    except KeyError as e:
        print('KeyError', repr(e.args[0]))
d = {}
d['na' + 'me'] = 'built'
print('{name}'.format(**d), '{name!r:>9}'.format(name='n'), '%(name)s|%(name)5s' % d)
# Many keywords (from a mapping): a large table.
many = {('k%d' % i): i * 3 for i in range(40)}
print('{k0}|{k39}|{k17:>4}|{k21!r}'.format(**many))
try:
    print('{k40}'.format(**many))
except KeyError as e:
    print('KeyError', repr(e.args[0]))
