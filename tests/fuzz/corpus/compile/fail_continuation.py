# error: SyntaxError line 4
x = 1

z = (x
     + 3) = 4
