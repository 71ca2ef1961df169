// The class statement: __build_class__ runs the class body with a fresh dict
// as its namespace, calls the metaclass with (name, bases, dict) and fills
// the __class__ cell the body returns, through which methods call super().
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/state.h"

namespace {

// Runs [body] with [locals] as the name space, restoring the previous one
// on return and when the body raises.
kr_obj_t run_body(kr_obj_t body, kr_obj_dict_t *locals) {
    kr_obj_dict_t *old = kr_locals_get();
    kr_locals_set(locals);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_obj_t r = kr_call_function_0(body);
        nlr_pop();
        kr_locals_set(old);
        return r;
    }
    kr_locals_set(old);
    nlr_jump(nlr.ret_val);
}

kr_obj_t build_class(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    kr_obj_t bases = kr_obj_new_tuple(n_args - 2, args + 2);
    kr_obj_t meta = n_args > 2 ? kr_obj_from_ptr(kr_obj_get_type(args[2])) : kr_obj_from_ptr(&kr_type_type);
    if (kw_args != nullptr && kw_args->used > 0) {
        kr_map_elem_t *e = kr_map_lookup(kw_args, kr_obj_new_qstr(KR_QSTR_metaclass), KR_MAP_LOOKUP);
        if (e == nullptr || kw_args->used > 1) {
            kr_raise_TypeError(KR_ERROR_TEXT("class keywords other than metaclass aren't supported"));
        }
        meta = e->value;
    }
    kr_obj_t locals = kr_obj_new_dict(0);
    uint32_t escapes = kr_obj_class_namespace_escapes();
    kr_obj_t cell = run_body(args[0], kr_obj_to_ptr<kr_obj_dict_t>(locals));
    kr_obj_t meta_args[3] = {args[1], bases, locals};
    // Only the plain metaclass is known to keep the dict to the class;
    // a body that handed its namespace out shares the dict with its holder.
    bool own_dict = meta == kr_obj_from_ptr(&kr_type_type) && escapes == kr_obj_class_namespace_escapes();
    kr_obj_class_expect_private_namespace(own_dict ? kr_obj_to_ptr<kr_obj_dict_t>(locals) : nullptr);
    kr_obj_t cls = kr_call_function_n_kw(meta, 3, 0, meta_args);
    kr_obj_class_expect_private_namespace(nullptr);
    if (kr_obj_is_exact_type(cell, &kr_type_cell)) {
        kr_obj_cell_set(cell, cls);
    }
    return cls;
}

} // namespace

constinit const kr_obj_fun_builtin_var_t kr_builtin___build_class___obj = {
    {&kr_type_fun_builtin_var}, kr_fun_builtin_sig(2, 0xffff, true), {.kw = build_class}};
