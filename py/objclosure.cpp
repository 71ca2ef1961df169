// Closures: a function together with the cells it captured. A call prepends
// the cells to the arguments, where the compiler put the free variables.
#include <cstring>

#include "py/malloc.h"
#include "py/objfun.h"
#include "py/runtime_engine.h"

namespace {

// Calls with this many argument words or fewer build the array on the
// machine stack.
constexpr size_t STACK_ARGS = 5;

kr_obj_t closure_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_obj_closure_t *self = kr_obj_to_ptr<kr_obj_closure_t>(self_in);
    size_t n_total = self->n_closed + n_args + 2 * n_kw;
    kr_obj_t local[STACK_ARGS];
    kr_obj_t *all = n_total <= STACK_ARGS ? local : m_new<kr_obj_t>(n_total);
    // A few words each: copied inline rather than by two library calls.
    kr_obj_t *to = all;
    for (size_t i = 0, n = self->n_closed; i != n; ++i) {
        *to++ = self->closed[i];
    }
    for (size_t i = 0, n = n_args + 2 * n_kw; i != n; ++i) {
        *to++ = args[i];
    }
    kr_obj_t r = kr_call_function_n_kw(self->fun, self->n_closed + n_args, n_kw, all);
    if (all != local) {
        // A raise leaves this block to the collector.
        m_free(all);
    }
    return r;
}

} // namespace

void kr_obj_closure_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    // Loads, stores and deletes all go to the function; the lookup there
    // answers only loads, so a store of a name it knows fails.
    if (dest[0] == KR_OBJ_NULL) {
        kr_load_method_maybe(kr_obj_to_ptr<kr_obj_closure_t>(self_in)->fun, attr, dest);
    }
}

constinit const kr_obj_type_t kr_type_closure = {
    {&kr_type_type}, KR_TYPE_FLAG_BINDS_INSTANCE, KR_QSTR_closure, KR_TYPE_SLOTS(closure_call, kr_obj_closure_attr)};

kr_obj_t kr_obj_new_closure(kr_obj_t fun, size_t n_closed, const kr_obj_t *closed) {
    kr_obj_closure_t *c = kr_obj_malloc_var<kr_obj_closure_t>(n_closed, &kr_type_closure);
    c->fun = fun;
    c->n_closed = n_closed;
    memcpy(c->closed, closed, n_closed * sizeof(kr_obj_t));
    return kr_obj_from_ptr(c);
}
