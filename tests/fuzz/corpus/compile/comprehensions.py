# Comprehensions are functions called with the outer iterator.
# dis: MAKE_FUNCTION 0 (<listcomp>)
# dis: MAKE_FUNCTION 1 (<dictcomp>)
# dis: MAKE_FUNCTION 2 (<setcomp>)
# dis: MAKE_FUNCTION 3 (<genexpr>)
# next: LOAD_NAME data
# next: GET_ITER
# dis: code <listcomp>
# dis: BUILD_LIST 0
# dis: GET_ITER_STACK
# dis: STORE_COMP 20
# dis: code <dictcomp>
# dis: STORE_COMP 25
# dis: code <setcomp>
# dis: STORE_COMP 22
# dis: code <genexpr>
# dis: flags 0x01
# dis: YIELD_VALUE
a = [x * x for x in data if x]
b = {k: v for k, v in data}
c = {x for x in data}
d = (x for x in data)
