# exp: by hand (the traceback of the board's console)
print("looping")
n = 0
while True:
    n += 1
