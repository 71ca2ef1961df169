# exp: by hand
# Rules of this runtime where CPython goes further: rsplit without a
# separator takes no maxsplit; hex() puts the first character of a longer
# separator between the bytes; the encoding name is not examined.
try:
    'a b c'.rsplit(None, 1)
except NotImplementedError:
    print('NotImplementedError')
print('a b c'.rsplit(), 'a b c'.rsplit(None, -1))
print(b'\x01\x02\x03'.hex('-+'), b'\x01'.hex('::'))
try:
    b'\x01\x02'.hex('')
except ValueError:
    print('ValueError')
print('é'.encode('latin-1'), b'\xc3\xa9'.decode('ascii'))
