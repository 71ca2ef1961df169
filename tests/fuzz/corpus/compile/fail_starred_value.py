# error: SyntaxError line 2
b = *a
