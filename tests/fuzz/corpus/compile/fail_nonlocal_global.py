# error: SyntaxError line 5
x = 1

def g():
    nonlocal x
