// filter: the items of an iterable that pass a test (their own truth when
// the test is None).
#include "py/objiterators.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

// State of one running filter: the test and the iterator it draws from. No item is kept, so what
// filter_next has drawn is gone from the iterator, whether it passed or not.
struct kr_obj_filter_t {
    kr_obj_base_t base;
    kr_obj_t fun;
    kr_obj_t iter;
};

kr_obj_t filter_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 2, 2, false);
    kr_obj_filter_t *f = kr_obj_malloc<kr_obj_filter_t>(type);
    f->fun = args[0];
    // The iterator is obtained at construction, whereas [fun] is stored unchecked and first called
    // when an item is drawn.
    f->iter = kr_getiter(args[1], nullptr);
    return kr_obj_from_ptr(f);
}

kr_obj_t filter_next(kr_obj_t self_in) {
    kr_obj_filter_t *f = kr_obj_to_ptr<kr_obj_filter_t>(self_in);
    for (;;) {
        kr_obj_t item = kr_iternext(f->iter);
        if (item == KR_OBJ_STOP_ITERATION) {
            return KR_OBJ_STOP_ITERATION;
        }
        // The verdict only decides; the item itself is returned, never the test's result.
        kr_obj_t verdict = f->fun == kr_const_none ? item : kr_call_function_1(f->fun, item);
        if (kr_obj_is_true(verdict)) {
            return item;
        }
    }
}

} // namespace

constinit const kr_obj_type_t kr_type_filter = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_filter, KR_TYPE_SLOTS(filter_make_new, filter_next)};
