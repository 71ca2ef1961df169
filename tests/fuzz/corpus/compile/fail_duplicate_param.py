# error: SyntaxError line 2
def f(a, a):
    pass
