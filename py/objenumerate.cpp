// enumerate: pairs of a running count and the items of an iterable.
#include <cstdint>

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objiterators.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

struct kr_obj_enumerate_t {
    kr_obj_base_t base;
    kr_obj_t iter;
    kr_int_t cur;
};

constexpr kr_arg_t enumerate_args[] = {
    {KR_QSTR_iterable, KR_ARG_REQUIRED | KR_ARG_OBJ, {.u_obj = KR_OBJ_NULL}},
    {KR_QSTR_start, KR_ARG_INT, {.u_int = 0}},
};

kr_obj_t enumerate_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_val_t vals[2];
    kr_arg_parse_all_kw_array(n_args, n_kw, args, 2, enumerate_args, vals);
    kr_obj_enumerate_t *e = kr_obj_malloc<kr_obj_enumerate_t>(type);
    e->iter = kr_getiter(vals[0].u_obj, nullptr);
    e->cur = vals[1].u_int;
    return kr_obj_from_ptr(e);
}

kr_obj_t enumerate_next(kr_obj_t self_in) {
    kr_obj_enumerate_t *e = kr_obj_to_ptr<kr_obj_enumerate_t>(self_in);
    kr_obj_t item = kr_iternext(e->iter);
    if (item == KR_OBJ_STOP_ITERATION) {
        return KR_OBJ_STOP_ITERATION;
    }
    // The count is a machine word; past the small-int range it becomes a
    // big integer rather than a wrong small one, and at the end of the word
    // it stops with an error instead of wrapping round.
    if (e->cur == INTPTR_MAX) {
        kr_raise_msg(&kr_type_OverflowError, KR_ERROR_TEXT("enumerate count overflow"));
    }
    kr_obj_t pair[2] = {kr_obj_new_int(e->cur), item};
    e->cur += 1;
    return kr_obj_new_tuple(2, pair);
}

} // namespace

constinit const kr_obj_type_t kr_type_enumerate = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_enumerate, KR_TYPE_SLOTS(enumerate_make_new, enumerate_next)};
