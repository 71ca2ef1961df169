# Every operator over operands from zero to a few hundred bits, each sign,
# with all-ones digits that carry out of the top: results are built in
# objects sized for their operation before the work (and small results on
# the stack), so a size one digit short would stop the run.
values = [0, 1, -1, 2**30 - 1, -(2**30), 2**30, 2**31, -(2**32 - 1), 2**64 - 1, -(2**64),
          2**200 + 12345, -(2**200 + 12345), 2**256 - 1, -(2**256 - 1), 2**256, -(2**256 + 1)]
for a in values:
    for b in values:
        row = [a + b, a - b, a * b, a & b, a | b, a ^ b]
        if b:
            row += [a // b, a % b, divmod(a, b)]
        print(row)
    print([a << n for n in (0, 1, 15, 16, 17, 100)], [a >> n for n in (0, 1, 15, 16, 17, 100, 300)])
    print(-a, ~a, abs(a), a ** 3, hash(a) == hash(a + 0))
