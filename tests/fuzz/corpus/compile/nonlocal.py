# nonlocal stores go through the cell.
# dis: code counter
# dis: STORE_DEREF
# dis: code step
# dis: LOAD_DEREF 0
# dis: STORE_DEREF 0
def counter():
    n = 0
    def step():
        nonlocal n
        n += 1
        return n
    return step
