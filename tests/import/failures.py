# Import errors: missing modules and names, relative imports with no
# package, an exception while loading (no sys.modules entry is left, so a
# retry runs the module again), syntax errors, and bad __import__ arguments.
import sys
for name in ["no_such_module", "pkg.no_such_sub", "mods.nothing.deeper"]:
    try:
        __import__(name)
    except ImportError:
        print("ImportError", name)
try:
    from pkg import no_such_name
except ImportError:
    print("ImportError from")
try:
    from . import something
except ImportError:
    print("ImportError relative at top level")
try:
    import mods.top_relative
except ImportError:
    print("ImportError relative in a top-level module of a package")
for attempt in range(2):
    try:
        import mods.fails
    except ValueError as e:
        print("ValueError", e, "mods.fails" in sys.modules)
try:
    import mods.syntax_bad
except SyntaxError:
    print("SyntaxError", "mods.syntax_bad" in sys.modules)
try:
    __import__("pkg", None, None, (), -1)
except ValueError:
    print("ValueError negative level")
try:
    __import__("")
except ValueError:
    print("ValueError empty name")
try:
    __import__("helper", 5, None, (), 1)
except TypeError:
    print("TypeError globals")
try:
    __import__("x", {"__name__": "top"}, None, (), 1)
except ImportError:
    print("ImportError beyond the top package")
m = __import__("helper", {"__name__": "pkg.sub"}, None, ["helper_name"], 1)
print(m.helper_name())
import mods.star as star_mod
star_mod.__dict__[1] = "not a name"
try:
    from mods.star import *
except TypeError:
    print("TypeError import * of a name that is not a string")
import pkg.inner as inner_mod
inner_mod.__path__ = 5
try:
    import pkg.inner.unknown
except (ImportError, TypeError):
    print("error with a bad __path__")
