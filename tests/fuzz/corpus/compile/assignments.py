# Unpacking, swapping, augmented assignment and deletion.
# dis: UNPACK_EX 1 before, 1 after
# dis: ROT_TWO
# next: STORE_NAME a
# next: STORE_NAME b
# dis: DUP_TOP_TWO
# next: LOAD_SUBSCR
# dis: ROT_THREE
# next: STORE_SUBSCR
# dis: BUILD_SLICE 2
# next: LOAD_NULL
# next: ROT_THREE
# next: STORE_SUBSCR
a, *b, c = x
a, b = b, a
x[i] += 1
del a[1:2]
