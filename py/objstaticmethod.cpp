// staticmethod and classmethod: wrappers whose effect is in the conversion
// of class members on lookup (no self, or the class as self).
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

kr_obj_t static_class_method_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 1, 1, false);
    kr_obj_static_class_method_t *o = kr_obj_malloc<kr_obj_static_class_method_t>(type);
    o->fun = args[0];
    return kr_obj_from_ptr(o);
}

} // namespace

constinit const kr_obj_type_t kr_type_staticmethod = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_staticmethod, KR_TYPE_SLOTS(static_class_method_make_new)};

constinit const kr_obj_type_t kr_type_classmethod = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_classmethod, KR_TYPE_SLOTS(static_class_method_make_new)};
