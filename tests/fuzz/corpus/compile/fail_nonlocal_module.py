# error: SyntaxError line 2
nonlocal x
