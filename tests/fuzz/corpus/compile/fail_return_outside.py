# error: SyntaxError line 4
def f():
    pass
return 3
