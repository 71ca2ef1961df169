# A captured parameter stays in its slot and becomes a cell; the middle
# function passes it through as a free variable.
# dis: code outer
# dis: params a
# dis: cells 0
# dis: MAKE_CLOSURE 0 (mid) cells 1
# dis: code mid
# dis: MAKE_CLOSURE 0 (inner) cells 1
# dis: code inner
# dis: LOAD_DEREF 0
# next: RETURN_VALUE
def outer(a):
    def mid():
        def inner():
            return a
        return inner
    return mid
