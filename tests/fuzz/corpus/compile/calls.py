# Star arguments: positionals, then keyword pairs, then the star bitmap.
# dis: LOAD_NAME f
# next: LOAD_NAME a
# next: LOAD_NAME b
# next: LOAD_CONST_STRING k
# next: LOAD_CONST_SMALL_INT_MULTI 1
# next: LOAD_NULL
# next: LOAD_NAME d
# next: LOAD_CONST_SMALL_INT_MULTI 3
# next: CALL_FUNCTION_VAR_KW 2 pos, 2 kw
# dis: LOAD_METHOD append
# next: LOAD_CONST_SMALL_INT_MULTI 5
# next: CALL_METHOD 1 pos, 0 kw
f(*a, *b, k=1, **d)
lst.append(5)
