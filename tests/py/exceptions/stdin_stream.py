# sys.stdin is a text stream over the program's standard input; input()
# and the stream's own methods read from the same place, line by line.
import sys
print(repr(sys.stdin.readline()))
print(repr(input()))
print(repr(sys.stdin.readline()))
print(repr(sys.stdin.read()))
print(repr(sys.stdin.read()), repr(sys.stdin.readline()))
try:
    input()
except EOFError:
    print("EOFError")
