// zip: tuples of one item from each iterable, until the first one ends.
#include "py/malloc.h"
#include "py/objiterators.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

struct kr_obj_zip_t {
    kr_obj_base_t base;
    size_t n_iters;
    kr_obj_t iters[];
};

kr_obj_t zip_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 0, 0xffff, false);
    kr_obj_zip_t *z = kr_obj_malloc_var<kr_obj_zip_t>(n_args, type);
    z->n_iters = n_args;
    for (size_t i = 0; i < n_args; ++i) {
        z->iters[i] = kr_getiter(args[i], nullptr);
    }
    return kr_obj_from_ptr(z);
}

// Items already taken from the earlier iterators of a round that ends are
// dropped with the tuple.
kr_obj_t zip_next(kr_obj_t self_in) {
    kr_obj_zip_t *z = kr_obj_to_ptr<kr_obj_zip_t>(self_in);
    if (z->n_iters == 0) {
        return KR_OBJ_STOP_ITERATION;
    }
    kr_obj_t t = kr_obj_new_tuple(z->n_iters, nullptr);
    kr_obj_tuple_t *tp = kr_obj_to_ptr<kr_obj_tuple_t>(t);
    for (size_t i = 0; i < z->n_iters; ++i) {
        kr_obj_t item = kr_iternext(z->iters[i]);
        if (item == KR_OBJ_STOP_ITERATION) {
            m_free(tp);
            return KR_OBJ_STOP_ITERATION;
        }
        tp->items[i] = item;
    }
    return t;
}

} // namespace

constinit const kr_obj_type_t kr_type_zip = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_zip, KR_TYPE_SLOTS(zip_make_new, zip_next)};
