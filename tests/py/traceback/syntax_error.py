# exp: by hand (a syntax error is reported before anything runs)
print("not printed")
x = (1,
def
