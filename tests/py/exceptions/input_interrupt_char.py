# exp: by hand (the console's interrupt character in the input raises KeyboardInterrupt, as the board's console does)
print(input())
try:
    input("> ")
    print("not interrupted")
except KeyboardInterrupt as e:
    print("KeyboardInterrupt", e.args)
# What followed the interrupt character is still to be read.
print(input(), input())
try:
    input()
except EOFError:
    print("EOFError")
