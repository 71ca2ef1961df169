# A class body is a function run by __build_class__; super() in a method
# captures the class cell.
# dis: LOAD_BUILD_CLASS
# next: MAKE_FUNCTION 0 (A)
# next: LOAD_CONST_STRING A
# next: LOAD_NAME Base
# next: CALL_FUNCTION 3 pos, 0 kw
# dis: code A
# dis: LOAD_NAME __name__
# next: STORE_NAME __module__
# dis: MAKE_CLOSURE
# dis: RETURN_VALUE
# dis: code m
# dis: LOAD_SUPER_METHOD m
# dis: CALL_METHOD 1 pos, 0 kw
class A(Base):
    def m(self, x):
        return super().m(x)
