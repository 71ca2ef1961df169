# Displays, comprehensions, unpacking, subscripts, slices and augmented assignment.
a, *b, c = [1, 2, 3, 4, 5]
print(a, b, c)
x, y = 1, 2
x, y = y, x
print(x, y)
[p, q] = (7, 8)
print(p, q)
(m, (n, o)) = (1, (2, 3))
print(m, n, o)
lst = [i * i for i in range(6) if i % 2 == 0]
print(lst, lst[-1], lst[1])
pairs = [(i, j) for i in range(3) for j in range(i)]
print(pairs)
d = {k: k * 2 for k in range(3)}
print(d[2], len(d))
d[1] += 10
print(d[1])
lst[0] += 100
print(lst)
del lst[1]
print(lst)
t = (1, 2, 3)
print(t + (4,), t[1], len(()))
print([v := 5, v + 1], v)
words = ["a", "bb", "ccc"]
print([len(w) for w in words], "-".join(words))
nested = [[j for j in range(i)] for i in range(4)]
print(nested)
