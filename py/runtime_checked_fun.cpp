// Checked functions: a native method fetched from its native type itself
// (list.append) rather than from an instance. Calling one checks that the
// first argument has exactly that type before the method sees it, since
// native methods read their self argument's record without checking.
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

struct kr_obj_checked_fun_t {
    kr_obj_base_t base;
    const kr_obj_type_t *type;
    kr_obj_t fun;
};

namespace {

kr_obj_t checked_fun_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    const kr_obj_checked_fun_t *self = kr_obj_to_ptr<const kr_obj_checked_fun_t>(self_in);
    if (n_args > 0 && kr_obj_get_type(args[0]) != self->type) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("argument '%q' has wrong type: expected %q, got %q"),
                                qstr(KR_QSTR_self), qstr(self->type->name), kr_obj_get_type_qstr(args[0]));
    }
    return kr_call_function_n_kw(self->fun, n_args, n_kw, args);
}

} // namespace

extern const kr_obj_type_t kr_type_checked_fun;
constinit const kr_obj_type_t kr_type_checked_fun = {
    {&kr_type_type}, KR_TYPE_FLAG_BINDS_INSTANCE, KR_QSTR_function, KR_TYPE_SLOTS(checked_fun_call)};

kr_obj_t kr_obj_new_checked_fun(const kr_obj_type_t *type, kr_obj_t fun) {
    kr_obj_checked_fun_t *f = kr_obj_malloc<kr_obj_checked_fun_t>(&kr_type_checked_fun);
    f->type = type;
    f->fun = fun;
    return kr_obj_from_ptr(f);
}
