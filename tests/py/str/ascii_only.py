# exp: by hand
# Case mapping and the character classes are ASCII only: letters beyond
# ASCII have no case and no class. center() puts an odd space on the right.
print('é'.upper(), 'ÉCOLE'.lower(), 'ß'.isalpha(), 'Ünï'.isupper(), 'éa'.islower(), '٣'.isdigit())
print(repr('ab'.center(5)), repr('abc'.center(6)), repr('a'.center(4, '*')), repr(b'ab'.center(5)))
print('{:^5}|{:^6}|'.format('ab', 'abc'))
