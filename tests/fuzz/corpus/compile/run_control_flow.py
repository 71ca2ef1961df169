# Loops, branches and jumps: counting loops with constant and variable ends,
# break and continue through handlers, else clauses, chained comparisons.
def count(n, step):
    out = []
    for i in range(0, n, step):
        out.append(i)
    return out
print(count(10, 3), count(0, 1))
total = 0
for i in range(10, 0, -2):
    total += i
print(total)
n = 4
for i in range(n):
    if i == 2:
        continue
    print("i", i)
else:
    print("done", i)
for x in [1, 2, 3]:
    try:
        if x == 2:
            break
    finally:
        print("finally", x)
print("after", x)
k = 0
while k < 100:
    k += 7
    if k % 5 == 0:
        break
else:
    print("no break")
print(k)
while 0:
    print("never")
else:
    print("while else")
for a in range(3):
    for b in range(3):
        if b > a:
            break
        print(a, b, 0 <= b < a <= 2, a == b != 1)
print(1 if k > 10 else 2, not k, k and 0, 0 or k)
