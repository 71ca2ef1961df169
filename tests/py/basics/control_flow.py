# if/elif/else, while with break/continue/else, for over ranges and
# sequences, nested loops, boolean short-circuits and conditional expressions.
def classify(n):
    if n < 0:
        return "neg"
    elif n == 0:
        return "zero"
    elif n < 10:
        return "small"
    else:
        return "big"

print([classify(n) for n in (-3, 0, 4, 99)])

i = 0
total = 0
while i < 20:
    i += 1
    if i % 3 == 0:
        continue
    if i > 15:
        break
    total += i
else:
    print("not reached")
print(i, total)

n = 0
while n < 3:
    n += 1
else:
    print("while else", n)

for i in range(2, 12, 3):
    print("step", i)
for i in range(5, 0, -2):
    print("down", i)
for ch in "abc":
    print(ch, end=" ")
print()
for a, b in [(1, 2), (3, 4)]:
    print(a * b)
for i in range(3):
    for j in range(3):
        if j == 2:
            break
        if i == j:
            continue
        print(i, j)
else_hit = False
for x in []:
    pass
else:
    else_hit = True
print(else_hit)

print(0 or 5, 3 and 4, None or 0, 1 and 0, not 1, not 0)
print("yes" if 3 > 2 else "no", "yes" if 2 > 3 else "no")
print(1 < 2 < 3, 3 > 2 > 2, 1 == 1 != 2)
print(1 in [1, 2], 3 not in (1, 2), "b" in "abc", 2 in {2: 0})
x = [10, 20, 30]
print(x[0], x[-1], len(x))
