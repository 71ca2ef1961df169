# error: SyntaxError line 3
x = 1
s = "café"
