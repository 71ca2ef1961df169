# to_bytes, from_bytes and bit_length at and beyond the small-int range.
print((255).to_bytes(1, 'big'), (2 ** 64).to_bytes(9, 'little'), (-1).to_bytes(2, 'little', signed=True))
print((-2 ** 63).to_bytes(8, 'big', signed=True), (2 ** 63 - 1).to_bytes(8, 'big', signed=True))
print((1).to_bytes(), (0x0102).to_bytes(2, 'little'), (2 ** 200).to_bytes(26, 'big'))
print(int.from_bytes(b'\x01\x00', 'little'), int.from_bytes(b'\x01' * 10, 'big'), int.from_bytes(b'', 'big'))
print(int.from_bytes(b'\xff' * 20, 'little'), int.from_bytes(b'\x00\x00\x00\x00\x07', 'big'))
for value, length, signed in ((256, 1, False), (-1, 4, False), (128, 1, True), (-129, 1, True), (2 ** 64, 8, False)):
    try:
        value.to_bytes(length, 'big', signed=signed)
        print("fits", value, length, signed)
    except OverflowError:
        print("OverflowError", value, length, signed)
for order in ('middle', 'BIG'):
    try:
        int.from_bytes(b'\x01', order)
    except ValueError:
        print("ValueError", order)
try:
    (5).to_bytes(-1, 'big')
except ValueError:
    print("ValueError negative length")
print((2 ** 64).bit_length(), (-2 ** 30).bit_length(), (0).bit_length(), (2 ** 30 - 1).bit_length())
for n in (7, 2 ** 40 + 1, -(2 ** 70)):
    print(n, int.from_bytes(abs(n).to_bytes(16, 'little'), 'little') == abs(n))
