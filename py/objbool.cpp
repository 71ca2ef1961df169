// bool: False and True are the immediate words 0x1e and 0x3e. Arithmetic and
// comparison hand the value on as the small int 0 or 1, so True + 1 == 2 and
// True == 1, while len(True) is refused.
#include "py/obj.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

kr_obj_t bool_as_small_int(kr_obj_t o) { return kr_obj_new_small_int(o == kr_const_true ? 1 : 0); }

kr_obj_t bool_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    if (n_kw != 0) {
        kr_raise_TypeError(KR_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args > 1) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("function expected at most %d arguments, got %d"), 1, int(n_args));
    }
    return n_args == 0 ? kr_const_false : kr_obj_new_bool(kr_obj_is_true(args[0]));
}

void bool_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    bool value = o == kr_const_true;
    if (kind == PRINT_JSON) {
        kr_print_str(print, value ? "true" : "false");
    } else {
        kr_print_str(print, value ? "True" : "False");
    }
}

kr_obj_t bool_unary_op(kr_unary_op_t op, kr_obj_t o) {
    if (op == KR_UNARY_OP_LEN) {
        return KR_OBJ_NULL;
    }
    return kr_unary_op(op, bool_as_small_int(o));
}

kr_obj_t bool_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    return kr_binary_op(op, bool_as_small_int(lhs), rhs);
}

} // namespace

constinit const kr_obj_type_t kr_type_bool = {
    {&kr_type_type}, KR_TYPE_FLAG_EQ_OTHER_TYPES | KR_TYPE_FLAG_JSON, KR_QSTR_bool,
    KR_TYPE_SLOTS(bool_make_new, bool_print, bool_unary_op, bool_binary_op)};
