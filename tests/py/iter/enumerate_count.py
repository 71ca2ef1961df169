# exp: by hand
# The count of enumerate is a machine word: past the small-int range it is a
# big integer, and at the end of the word it stops with OverflowError rather
# than wrapping round to a negative count.
e = enumerate("abcd", 2**30 - 1)
print(next(e), next(e))
e = enumerate("abc", 2**31 - 2)
print(next(e))
try:
    print(next(e))
except OverflowError:
    print("OverflowError")
