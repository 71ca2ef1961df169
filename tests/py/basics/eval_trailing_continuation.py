# exp: by hand. An expression for eval() whose last line ends in a line
# continuation is accepted here and gives its value; CPython calls it an
# unexpected end of input. It used to stop the compiler with an internal error.
x = 5
print(eval("x\\\n"))
print(eval("x + 1\\\n\\\n"))
print(eval("x\n"))
