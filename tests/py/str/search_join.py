# Substring search where the needle's first byte comes often (partial
# matches before the real one), at both ends, overlapping, multi-byte
# characters and bytes with NULs, through find, rfind, index, count, split,
# replace and partition; join of lists, tuples and iterators, with and
# without a separator, and its type errors; case changes.
hay = 'aab aaab aaaab abab ba'
for needle in ('a', 'ab', 'aab', 'aaab', 'aaaab', 'abab', 'ba', 'b a', 'x', 'aaaaab', hay, hay + 'a', ''):
    print(repr(needle), hay.find(needle), hay.rfind(needle), hay.count(needle), hay.split(needle) if needle else '-',
          hay.replace(needle, '#') if needle else '-', hay.partition(needle) if needle else '-',
          hay.rpartition(needle) if needle else '-')
    print(hay.find(needle, 3), hay.find(needle, 3, 12), hay.rfind(needle, 0, 9), hay.rfind(needle, -6))
text = 'éaé ééa aéé'
for needle in ('é', 'éa', 'aé', 'éé', 'a'):
    print(needle, text.find(needle), text.rfind(needle), text.index(needle), text.count(needle), text.split(needle))
data = b'\x00ab\x00\x00ab\x00a'
for needle in (b'\x00', b'\x00a', b'a\x00', b'\x00\x00', b'b\x00a'):
    print(needle, data.find(needle), data.rfind(needle), data.count(needle), data.split(needle), data.replace(needle, b'-'))
try:
    hay.index('zz')
except ValueError as e:
    print('ValueError', e)
print('-'.join(['a', 'bc', '', 'def']), ''.join(('x', 'y')), ', '.join(iter(['p', 'q'])), '+'.join([]), '+'.join(['one']))
print('é'.join(['ü', 'ö']), b'--'.join([b'a', bytearray(b'b')]), b''.join((b'x', b'yz')))
print('/'.join(s.upper() for s in ['ab', 'Cd']), ':'.join(str(i) for i in range(5)))
for bad in (['a', 1], ('a', b'b'), [b'x']):
    try:
        print(','.join(bad))
    except TypeError:
        print('TypeError', type(bad).__name__)
try:
    print(b','.join([b'a', 'b']))
except TypeError:
    print('TypeError bytes')
print('MiXeD 123 x'.upper(), 'MiXeD 123 Y'.lower(), ''.upper(), b'AbC'.lower(), 'hello world'.upper())
