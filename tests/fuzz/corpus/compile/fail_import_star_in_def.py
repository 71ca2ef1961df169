# error: SyntaxError line 3
def f():
    from m import *
