# Functions reach their locals by slot and module names through globals;
# the module itself looks names up by name.
# dis: code <module>
# dis: STORE_NAME g
# dis: code f
# dis: params a b
# dis: LOAD_FAST_MULTI 0
# next: LOAD_FAST_MULTI 1
# next: BINARY_OP_MULTI +
# next: LOAD_GLOBAL g
# next: BINARY_OP_MULTI *
# next: STORE_FAST_MULTI 2
g = 3
def f(a, b):
    c = (a + b) * g
    return c
