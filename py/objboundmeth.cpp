// Bound methods: a function with the object to pass as its first argument.
// Only attribute loads (kr_load_attr) make them; method calls compiled as
// LOAD_METHOD / CALL_METHOD pass the object in a stack slot instead.
#include "py/objfun.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime_engine.h"

kr_obj_t kr_call_method_self_n_kw(kr_obj_t meth, kr_obj_t self, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    // The argument words are in memory already, so their size is far below
    // the address range, as the inline frame allocation asks; args may be
    // null when there are none.
    const size_t n_words = n_args + 2 * n_kw;
    kr_obj_t *all = static_cast<kr_obj_t *>(kr_pystack_alloc_frame((n_words + 1) * sizeof(kr_obj_t)));
    all[0] = self;
    for (size_t i = 0; i != n_words; ++i) {
        all[i + 1] = args[i];
    }
    kr_obj_t r = kr_call_function_n_kw(meth, n_args + 1, n_kw, all);
    kr_pystack_free_frame(all);
    return r;
}

namespace {

void bound_meth_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_obj_bound_meth_t *m = kr_obj_to_ptr<kr_obj_bound_meth_t>(o);
    kr_printf(print, "<bound_method %p ", kr_obj_to_ptr(o));
    kr_obj_print_helper(print, m->self, PRINT_REPR);
    kr_print_str(print, ".");
    kr_obj_print_helper(print, m->meth, PRINT_REPR);
    kr_print_str(print, ">");
}

kr_obj_t bound_meth_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_obj_bound_meth_t *m = kr_obj_to_ptr<kr_obj_bound_meth_t>(self_in);
    return kr_call_method_self_n_kw(m->meth, m->self, n_args, n_kw, args);
}

kr_obj_t bound_meth_unary_op(kr_unary_op_t op, kr_obj_t o) {
    if (op != KR_UNARY_OP_HASH) {
        return KR_OBJ_NULL;
    }
    kr_obj_bound_meth_t *m = kr_obj_to_ptr<kr_obj_bound_meth_t>(o);
    return kr_obj_new_small_int(kr_int_t((m->self ^ m->meth) & kr_uint_t(KR_SMALL_INT_MAX)));
}

kr_obj_t bound_meth_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    if (op != KR_BINARY_OP_EQUAL || !kr_obj_is_exact_type(rhs, &kr_type_bound_meth)) {
        return KR_OBJ_NULL;
    }
    kr_obj_bound_meth_t *a = kr_obj_to_ptr<kr_obj_bound_meth_t>(lhs);
    kr_obj_bound_meth_t *b = kr_obj_to_ptr<kr_obj_bound_meth_t>(rhs);
    return kr_obj_new_bool(a->self == b->self && a->meth == b->meth);
}

void bound_meth_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    if (dest[0] == KR_OBJ_NULL) {
        kr_load_method_maybe(kr_obj_to_ptr<kr_obj_bound_meth_t>(self_in)->meth, attr, dest);
    }
}

} // namespace

constinit const kr_obj_type_t kr_type_bound_meth = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_bound_method,
    KR_TYPE_SLOTS(bound_meth_print, bound_meth_call, bound_meth_unary_op, bound_meth_binary_op, bound_meth_attr)};

kr_obj_t kr_obj_new_bound_meth(kr_obj_t meth, kr_obj_t self) {
    kr_obj_bound_meth_t *m = kr_obj_malloc<kr_obj_bound_meth_t>(&kr_type_bound_meth);
    m->meth = meth;
    m->self = self;
    return kr_obj_from_ptr(m);
}
