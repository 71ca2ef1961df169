// range: an arithmetic progression of small ints, iterated without
// allocation in the caller's iterator buffer.
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objslice.h"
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

// The count of numbers, in unsigned arithmetic: the span of two small ints
// (and the step added to it) can pass the largest machine int, and so can
// the count itself (range(-2**30, 2**30 - 1) has 2**31 - 1 numbers).
size_t range_len(const range_t *r) {
    if (r->step > 0 && r->start < r->stop) {
        return (kr_uint_t(r->stop) - kr_uint_t(r->start) - 1) / kr_uint_t(r->step) + 1;
    }
    if (r->step < 0 && r->start > r->stop) {
        return (kr_uint_t(r->start) - kr_uint_t(r->stop) - 1) / (0 - kr_uint_t(r->step)) + 1;
    }
    return 0;
}

// start + i * step for an [i] within or one past the range (or -1): the
// result fits a machine int although the product may not.
kr_int_t range_at(const range_t *r, kr_int_t i) {
    return kr_int_t(kr_uint_t(r->start) + kr_uint_t(i) * kr_uint_t(r->step));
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

// Ranges are equal when they give the same numbers: both empty, or the
// same first number and length and, past one number, the same step. The
// hash follows the same three facts.
bool ranges_equal(const range_t *a, const range_t *b) {
    size_t n = range_len(a);
    if (n != range_len(b)) {
        return false;
    }
    return n == 0 || (a->start == b->start && (n == 1 || a->step == b->step));
}

kr_obj_t range_unary_op(kr_unary_op_t op, kr_obj_t o) {
    const range_t *r = kr_obj_to_ptr<const range_t>(o);
    if (op == KR_UNARY_OP_HASH) {
        size_t n = range_len(r);
        kr_uint_t h = kr_uint_t(n);
        if (n != 0) {
            h = h * 31u + kr_uint_t(r->start);
            if (n > 1) {
                h = h * 31u + kr_uint_t(r->step);
            }
        }
        return kr_obj_new_small_int(kr_obj_small_int_value(kr_obj_t(h << 1) | 1));
    }
    if (op == KR_UNARY_OP_LEN) {
        return kr_obj_new_int_from_uint(range_len(r));
    }
    return kr_obj_seq_unary_op(op, range_len(r));
}

// `in` by arithmetic for integers; anything else is compared item by item
// (an equal float counts, as it would when iterating).
kr_obj_t range_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    const range_t *r = kr_obj_to_ptr<const range_t>(lhs);
    if (op == KR_BINARY_OP_EQUAL) {
        if (kr_obj_get_type(rhs) != kr_obj_get_type(lhs)) {
            return KR_OBJ_NULL;
        }
        return kr_obj_new_bool(ranges_equal(r, kr_obj_to_ptr<const range_t>(rhs)));
    }
    if (op != KR_BINARY_OP_CONTAINS) {
        return KR_OBJ_NULL;
    }
    if (!kr_obj_is_small_int(rhs)) {
        return KR_OBJ_NULL;
    }
    kr_int_t v = kr_obj_small_int_value(rhs);
    bool inside = r->step > 0 ? (v >= r->start && v < r->stop) : (v <= r->start && v > r->stop);
    return kr_obj_new_bool(inside && (v - r->start) % r->step == 0);
}

void range_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    if (dest[0] != KR_OBJ_NULL) {
        return; // read-only
    }
    const range_t *r = kr_obj_to_ptr<const range_t>(self_in);
    if (attr == KR_QSTR_start) {
        dest[0] = kr_obj_new_int(r->start);
    } else if (attr == KR_QSTR_stop) {
        dest[0] = kr_obj_new_int(r->stop); // a slice's stop may lie past the small ints
    } else if (attr == KR_QSTR_step) {
        dest[0] = kr_obj_new_int(r->step);
    }
}

kr_obj_t range_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    if (value != KR_OBJ_SENTINEL) {
        return KR_OBJ_NULL;
    }
    const range_t *r = kr_obj_to_ptr<const range_t>(self_in);
    if (kr_obj_is_slice(index)) {
        // A bounded slice lies within -1 .. len, so the new bounds are
        // numbers of the range or one step beyond either end: machine ints
        // (the stop not always a small int). The step must stay a small int.
        kr_bound_slice_t b = kr_obj_slice_indices(index, kr_int_t(range_len(r)));
        // A step beyond the small ints is pinned for the walk; here it would
        // become the new range's step.
        const bool big_step = kr_obj_is_exact_type(kr_obj_to_ptr<const kr_obj_slice_t>(index)->step, &kr_type_int);
        kr_int_t step;
        if (big_step || __builtin_mul_overflow(b.step, r->step, &step) || !kr_small_int_fits(step)) {
            kr_raise_msg(&kr_type_OverflowError, KR_ERROR_TEXT("small int overflow"));
        }
        range_t *s = kr_obj_malloc<range_t>(kr_obj_get_type(self_in));
        s->start = range_at(r, b.start);
        s->stop = range_at(r, b.stop);
        s->step = step;
        return kr_obj_from_ptr(s);
    }
    size_t i = kr_get_index(kr_obj_get_type(self_in), range_len(r), index, false);
    return kr_obj_new_small_int(range_at(r, kr_int_t(i)));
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
    KR_TYPE_SLOTS(range_make_new, range_print, range_unary_op, range_binary_op, range_attr, range_subscr,
                  range_getiter)};
