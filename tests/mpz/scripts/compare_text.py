# Comparisons, equality as dict keys, int() of text and str() of ints.
big = 2 ** 70
print(big > 2 ** 69, big < -big, big == 2 ** 70, big != big + 1, -big < 5 < big)
print(5 == big, big == 5, big >= big, big <= big - 1)
d = {big: "big", 2 ** 30: "edge"}
print(d[2 ** 70], d[1073741824])
print(int("123456789012345678901234567890"), int("-0x_dead_beef_cafe_babe", 16))
print(int("1_000_000_000_000_000_000"), int("zz" * 10, 36), int("  -77777777777  "))
print(str(2 ** 100), repr(-2 ** 100), len(str(3 ** 1000)))
print((2 ** 64).bit_length(), (-2 ** 30).bit_length(), (0).bit_length())
values = [2 ** 40, -2 ** 40, 3, 2 ** 35, -1]
print([sum(1 for w in values if w < v) for v in values])
print(max(values), min(values))
