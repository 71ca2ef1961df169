// range: an arithmetic progression of small ints, iterated without
// allocation in the caller's iterator buffer.
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

struct range_t {
    kr_obj_base_t base;
    kr_int_t start;
    kr_int_t stop;
    kr_int_t step;
};

struct range_it_t {
    kr_obj_base_t base;
    kr_int_t cur;
    kr_int_t stop;
    kr_int_t step;
};
static_assert(sizeof(range_it_t) <= sizeof(kr_obj_iter_buf_t));

kr_obj_t range_it_next(kr_obj_t self_in) {
    range_it_t *it = kr_obj_to_ptr<range_it_t>(self_in);
    if ((it->step > 0 && it->cur < it->stop) || (it->step < 0 && it->cur > it->stop)) {
        kr_obj_t v = kr_obj_new_small_int(it->cur);
        it->cur += it->step;
        return v;
    }
    return KR_OBJ_STOP_ITERATION;
}

constinit const kr_obj_type_t range_it_type = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_iterator, KR_TYPE_SLOTS(range_it_next)};

kr_int_t range_len(const range_t *r) {
    kr_int_t len = 0;
    if (r->step > 0 && r->start < r->stop) {
        len = (r->stop - r->start + r->step - 1) / r->step;
    } else if (r->step < 0 && r->start > r->stop) {
        len = (r->start - r->stop - r->step - 1) / -r->step;
    }
    return len;
}

kr_int_t small_int_arg(kr_obj_t o) {
    kr_int_t v = kr_obj_get_int(o);
    if (!kr_small_int_fits(v)) {
        kr_raise_msg(&kr_type_OverflowError, KR_ERROR_TEXT("small int overflow"));
    }
    return v;
}

kr_obj_t range_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 1, 3, false);
    range_t *r = kr_obj_malloc<range_t>(type);
    r->start = 0;
    r->step = 1;
    if (n_args == 1) {
        r->stop = small_int_arg(args[0]);
    } else {
        r->start = small_int_arg(args[0]);
        r->stop = small_int_arg(args[1]);
        if (n_args == 3) {
            r->step = small_int_arg(args[2]);
            if (r->step == 0) {
                kr_raise_ValueError(KR_ERROR_TEXT("zero step"));
            }
        }
    }
    return kr_obj_from_ptr(r);
}

void range_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    const range_t *r = kr_obj_to_ptr<const range_t>(o);
    kr_printf(print, "range(%d, %d", int(r->start), int(r->stop));
    if (r->step != 1) {
        kr_printf(print, ", %d", int(r->step));
    }
    kr_print_str(print, ")");
}

kr_obj_t range_unary_op(kr_unary_op_t op, kr_obj_t o) {
    return kr_obj_seq_unary_op(op, size_t(range_len(kr_obj_to_ptr<range_t>(o))));
}

kr_obj_t range_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    if (value != KR_OBJ_SENTINEL) {
        return KR_OBJ_NULL;
    }
    const range_t *r = kr_obj_to_ptr<const range_t>(self_in);
    size_t i = kr_get_index(kr_obj_get_type(self_in), size_t(range_len(r)), index, false);
    return kr_obj_new_small_int(r->start + kr_int_t(i) * r->step);
}

kr_obj_t range_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf) {
    const range_t *r = kr_obj_to_ptr<const range_t>(o);
    range_it_t *it = iter_buf != nullptr ? reinterpret_cast<range_it_t *>(iter_buf)
                                         : reinterpret_cast<range_it_t *>(kr_obj_malloc<kr_obj_iter_buf_t>(nullptr));
    it->base.type = &range_it_type;
    it->cur = r->start;
    it->stop = r->stop;
    it->step = r->step;
    return kr_obj_from_ptr(it);
}

} // namespace

extern const kr_obj_type_t kr_type_range;
constinit const kr_obj_type_t kr_type_range = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_range,
    KR_TYPE_SLOTS(range_make_new, range_print, range_unary_op, range_subscr, range_getiter)};
