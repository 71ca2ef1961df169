# error: SyntaxError line 4
try:
    pass
except:
    pass
except E:
    pass
