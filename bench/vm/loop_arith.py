# Small-int arithmetic and comparisons in a while loop (totals stay within
# the small-int range).
i = 0
total = 0
while i < 1000000:
    total = (total + i * 3 % 7 - (i >> 2)) % 1000003
    i += 1
print(total)
