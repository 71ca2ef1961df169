# error: IndentationError line 3
if x:
    y = 1
  z = 2
