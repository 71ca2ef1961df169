# input() reads standard input line by line without the newline; the
# prompt goes to standard output before the line is read; at the end of the
# input it raises EOFError, every time it is called.
print(repr(input()))
print(repr(input("prompt> ")))
print(repr(input(7)))
print(repr(input("")))
line = input()
print(len(line), line)
print(repr(input(None)))
for i in range(2):
    try:
        input("more? ")
    except EOFError as e:
        print("EOFError", e.args)
try:
    input("a", "b")
except TypeError:
    print("TypeError")
