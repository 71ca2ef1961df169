# Modules and a package loaded from compiled modules beside the program.
import sys

print(sys.implementation._krv)
import onlykrv

print(onlykrv.__name__, onlykrv.__file__.endswith("onlykrv.krv"))
import kpkg

print(kpkg.VALUE, kpkg.__file__.endswith("__init__.krv"), kpkg.__path__.endswith("kpkg"))
from kpkg import helper, sourced

print(list(helper.gen(3)), helper.Box(5).get(), helper.closure(2)(3))
print(sourced.__file__.endswith("sourced.py"), sourced.helper_twice(4))
import both

print("both from", both.WHICH)
for attempt in range(2):
    try:
        import failing
    except OSError as e:
        print("failing raised", e, "failing" in sys.modules)
try:
    import corrupt_version
except ValueError as e:
    print("ValueError", e)
print("corrupt_version" in sys.modules)
helper.boom()
