# error: SyntaxError line 2
a, *b, *c = x
