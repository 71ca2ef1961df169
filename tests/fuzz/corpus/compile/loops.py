# range loops count on the stack; other loops use the four-slot iterator.
# dis: JUMP
# dis: BINARY_OP_MULTI +=
# dis: BINARY_OP_MULTI >
# dis: POP_JUMP_IF_TRUE
# dis: GET_ITER_STACK
# next: FOR_ITER
# dis: POP_TOP
# next: POP_TOP
# next: POP_TOP
# next: POP_TOP
# next: JUMP
# not: LOAD_NAME range
for i in range(10, 0, -2):
    print(i)
for x in items:
    if x:
        break
while True:
    f()
