// The iterator of objects that have __getitem__ but no iteration of their
// own: indices 0, 1, 2, ... until StopIteration or IndexError.
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objiterators.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

struct kr_obj_getitem_iter_t {
    kr_obj_base_t base;
    kr_obj_t args[3]; // bound __getitem__ (method, self), next index (small int)
};
static_assert(sizeof(kr_obj_getitem_iter_t) <= sizeof(kr_obj_iter_buf_t));

kr_obj_t getitem_iter_next(kr_obj_t self_in) {
    kr_obj_getitem_iter_t *it = kr_obj_to_ptr<kr_obj_getitem_iter_t>(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_obj_t call[3] = {it->args[0], it->args[1], it->args[2]};
        kr_obj_t value = kr_call_method_n_kw(1, 0, call);
        nlr_pop();
        it->args[2] = kr_obj_new_small_int(kr_obj_small_int_value(it->args[2]) + 1);
        return value;
    }
    // Only these two exact types end the walk; their subclasses propagate.
    kr_obj_t exc = kr_obj_from_ptr(nlr.ret_val);
    const kr_obj_type_t *t = kr_obj_get_type(exc);
    if (t == &kr_type_StopIteration || t == &kr_type_IndexError) {
        return KR_OBJ_STOP_ITERATION;
    }
    kr_raise_obj(exc);
}

constinit const kr_obj_type_t getitem_iter_type = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_iterator, KR_TYPE_SLOTS(getitem_iter_next)};

} // namespace

kr_obj_t kr_obj_new_getitem_iter(const kr_obj_t *method_and_self, kr_obj_iter_buf_t *iter_buf) {
    void *room = iter_buf != nullptr ? static_cast<void *>(iter_buf) : kr_obj_malloc<kr_obj_iter_buf_t>(nullptr);
    kr_obj_getitem_iter_t *it = static_cast<kr_obj_getitem_iter_t *>(room);
    it->base.type = &getitem_iter_type;
    it->args[0] = method_and_self[0];
    it->args[1] = method_and_self[1];
    it->args[2] = kr_obj_new_small_int(0);
    return kr_obj_from_ptr(it);
}
