# The builtins module: storing into it makes a name visible everywhere,
# deleting it takes the name away again; __import__ by name.
import builtins
builtins.shared_name = 11
def reader():
    return shared_name
print(shared_name, reader(), builtins.shared_name)
del builtins.shared_name
try:
    reader()
except NameError:
    print("NameError")
print(builtins.len("abc"), builtins.__name__)
print(__import__("sys").byteorder)
import sys as s1
import sys
print(s1 is sys, __import__("builtins") is builtins)
original_len = builtins.len
builtins.len = lambda o: "replaced"
print(len("abc"), builtins.len("abc"))
builtins.len = original_len
print(len("abc"))
