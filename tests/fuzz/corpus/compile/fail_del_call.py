# error: SyntaxError line 2
del f()
