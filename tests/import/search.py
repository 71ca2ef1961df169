# Where modules are found: a folder without an initialiser is a package
# unless a file of the same name exists; circular imports see the partly
# run module; a module-level __getattr__; import *.
import nsdir.part
print(nsdir.part.PART)
import mods.both
print(mods.both.KIND)
import mods.circ_a
print(mods.circ_a.A_AFTER)
from mods import lazy
print(lazy.REAL, lazy.anything)
from mods.lazy import other_name
print(other_name)
from mods.star import *
print(PUBLIC, other)
try:
    _private
except NameError:
    print("private names stay out")
import sys
print(type(sys.path).__name__, sys.path[0] == "" or sys.path[0].endswith("import"))
