# break inside try/finally inside a for loop unwinds the handler and the iterator.
# dis: SETUP_FINALLY
# dis: UNWIND_JUMP -> 20 unwind 1 for
# dis: JUMP -> 3
# next: LOAD_CONST_NONE
for x in y:
    try:
        break
    finally:
        f()
