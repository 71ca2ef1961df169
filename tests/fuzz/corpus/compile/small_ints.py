# Integers -16..47 fold into the opcode; others carry a signed operand.
# dis: LOAD_CONST_SMALL_INT_MULTI 47
# dis: LOAD_CONST_SMALL_INT 48
# dis: LOAD_CONST_SMALL_INT -17
# dis: LOAD_CONST_SMALL_INT 64
# dis: LOAD_CONST_SMALL_INT_MULTI -16
x = 47
x = 48
x = -17
x = 64
x = -16
