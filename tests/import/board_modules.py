# exp: by hand. The board's own sys, gc and korvane, and import rules
# CPython does not share: an empty sys.path means built-ins only, usys is
# sys, built-in modules refuse stores, 3-argument pow is not supported.
import sys, gc, korvane, usys
print(sys.version_info, sys.byteorder, sys.platform, sys.maxsize, sys.maxsize + 1)
print(sys.implementation)
print(sys.implementation.name, sys.implementation._krv, sys.implementation[0], sys.implementation.version)
print(sys.version)
print(usys is sys, sys.argv, type(sys.modules).__name__)
print(sys, gc, korvane)
print(korvane.const(5), korvane.__name__)
gc.collect()
print(gc.isenabled())
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled(), gc.mem_free() > 0, gc.mem_alloc() > 0)
try:
    sys.exit(3)
except SystemExit as e:
    print("SystemExit", e.args)
try:
    sys.version = "x"
except AttributeError:
    print("AttributeError sys store")
try:
    gc.extra = 1
except AttributeError:
    print("AttributeError gc store")
try:
    sys.path = "not a list"
except TypeError:
    print("TypeError sys.path")
try:
    pow(2, 3, 5)
except NotImplementedError:
    print("NotImplementedError pow")
import mods.both
saved = sys.path
sys.path = []
try:
    import mods.both
except ImportError:
    print("ImportError with an empty path")
import gc as gc2
print(gc2 is gc)
sys.path = saved
import mods.both
print(mods.both.KIND)
import __main__
print(__main__.__name__, __main__.saved is saved)
import __future__
print(__future__)
sys.path = [(saved[0] or ".") + "/mods/shadow"] + saved
import io
print(io.SHADOW)
import gc
print(gc is gc2, hasattr(gc, "KIND"))
