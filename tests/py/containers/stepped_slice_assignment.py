# exp: by hand
# Slices with a step other than 1 can be read but not assigned or deleted
# (NotImplementedError); the list is left as it was.
a = [1, 2, 3, 4]
try:
    a[::2] = [0, 0]
except NotImplementedError:
    print("assign NotImplementedError")
try:
    del a[::2]
except NotImplementedError:
    print("delete NotImplementedError")
try:
    a[::-1] = [4, 3, 2, 1]
except NotImplementedError:
    print("reverse NotImplementedError")
print(a, a[::2], a[::-1])
