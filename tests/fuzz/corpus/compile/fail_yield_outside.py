# error: SyntaxError line 2
yield 1
