// map: a function applied to one item from each iterable, until the first
// one ends.
#include "py/malloc.h"
#include "py/objiterators.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

// Keeps the function beside one iterator per iterable, and each step gathers one item from each
// iterator into a new array and calls the function on it, so no result is worked out before it is
// asked for.
struct kr_obj_map_t {
    kr_obj_base_t base;
    size_t n_iters;
    kr_obj_t fun;
    kr_obj_t iters[];
};

kr_obj_t map_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 2, 0xffff, false);
    kr_obj_map_t *m = kr_obj_malloc_var<kr_obj_map_t>(n_args - 1, type);
    m->n_iters = n_args - 1;
    m->fun = args[0];
    for (size_t i = 0; i < m->n_iters; ++i) {
        // No stack buffer is offered, since the iterators stay in the object after this call
        // returns.
        m->iters[i] = kr_getiter(args[i + 1], nullptr);
    }
    return kr_obj_from_ptr(m);
}

kr_obj_t map_next(kr_obj_t self_in) {
    kr_obj_map_t *m = kr_obj_to_ptr<kr_obj_map_t>(self_in);
    kr_obj_t *items = m_new<kr_obj_t>(m->n_iters);
    for (size_t i = 0; i < m->n_iters; ++i) {
        kr_obj_t item = kr_iternext(m->iters[i]);
        // Items already taken in this step are dropped: map(f, [1, 2], [10]) takes the 2, then
        // ends at the second iterator.
        if (item == KR_OBJ_STOP_ITERATION) {
            m_free(items);
            return KR_OBJ_STOP_ITERATION;
        }
        items[i] = item;
    }
    return kr_call_function_n_kw(m->fun, m->n_iters, 0, items);
}

} // namespace

constinit const kr_obj_type_t kr_type_map = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_map, KR_TYPE_SLOTS(map_make_new, map_next)};
