# Packages: initialisers, submodules, relative imports up and down, dotted
# names, from-imports and what sys.modules holds afterwards.
import sys
import pkg
print(pkg.VALUE, pkg.sub.where())
import pkg.inner.deep
print(pkg.inner.parent_value, pkg.inner.helper_name(), pkg.inner.deep.DEEP)
from pkg.inner import deep as d
print(d is pkg.inner.deep)
from pkg import helper, sub
print(helper.helper_name(), sub.helper is helper)
import pkg.sub as s2
print(s2 is sub)
for name in ["pkg", "pkg.sub", "pkg.helper", "pkg.inner", "pkg.inner.deep"]:
    print(name, name in sys.modules, sys.modules[name].__name__)
print(pkg.sub.__file__.endswith("sub.py"), pkg.__file__.endswith("__init__.py"))
print(type(pkg).__name__)
import pkg
print("second import runs nothing")
m = __import__("pkg.inner.deep")
print(m is pkg)
m = __import__("pkg.inner.deep", None, None, ["DEEP"])
print(m is pkg.inner.deep)
