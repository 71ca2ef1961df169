// slice: three stored bound objects, and their bounding to a length.
#include "py/objslice.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

// Stores slice bounds as given and interprets them when a sequence length is known.
// kr_obj_slice_indices does that work: it reads each bound through bound_value, fills in defaults
// that depend on the step's sign, and clamps to the length. The extraction helpers and
// slice.indices build on its result, so the length and copy functions expect bounds that have
// already been through it.
kr_obj_t slice_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 1, 3, false);
    if (n_args == 1) {
        return kr_obj_new_slice(kr_const_none, args[0], kr_const_none);
    }
    return kr_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : kr_const_none);
}

void slice_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    const kr_obj_slice_t *s = kr_obj_to_ptr<const kr_obj_slice_t>(o);
    kr_print_str(print, "slice(");
    kr_obj_print_helper(print, s->start, PRINT_REPR);
    kr_print_str(print, ", ");
    kr_obj_print_helper(print, s->stop, PRINT_REPR);
    kr_print_str(print, ", ");
    kr_obj_print_helper(print, s->step, PRINT_REPR);
    kr_print_str(print, ")");
}

// For slice(None, None, -1) and length 5 this gives (4, -1, -1). The -1 stop means just before
// index 0; passing it back as a slice bound would count it from the end instead.
kr_obj_t slice_indices(kr_obj_t self_in, kr_obj_t length_in) {
    kr_int_t length = kr_obj_get_int(length_in);
    if (length < 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("length should not be negative"));
    }
    kr_bound_slice_t b = kr_obj_slice_indices(self_in, length);
    // A big step is pinned for the walk, but given back as it was.
    const kr_obj_t step = kr_obj_to_ptr<const kr_obj_slice_t>(self_in)->step;
    kr_obj_t items[3] = {kr_obj_new_int(b.start), kr_obj_new_int(b.stop),
                         kr_obj_is_exact_type(step, &kr_type_int) ? step : kr_obj_new_int(b.step)};
    return kr_obj_new_tuple(3, items);
}
KR_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

void slice_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    // A value already in dest[0] marks a request other than a read, and returning without touching
    // dest leaves it unhandled. For a read, an unknown name likewise leaves dest empty.
    if (dest[0] != KR_OBJ_NULL) {
        return; // read-only
    }
    const kr_obj_slice_t *s = kr_obj_to_ptr<const kr_obj_slice_t>(self_in);
    if (attr == KR_QSTR_start) {
        dest[0] = s->start;
    } else if (attr == KR_QSTR_stop) {
        dest[0] = s->stop;
    } else if (attr == KR_QSTR_step) {
        dest[0] = s->step;
    } else if (attr == KR_QSTR_indices) {
        // A method is returned as a pair, the function and the object to call it on, where a plain
        // attribute fills the first place alone.
        dest[0] = kr_obj_from_ptr(&slice_indices_obj);
        dest[1] = self_in;
    }
}

// Beyond the reach of any sequence: a bound or step past it acts as it would.
constexpr kr_int_t FAR_BOUND = KR_SMALL_INT_MAX;

// A bound as a machine integer (None is absent). A big int is pinned to
// FAR_BOUND, keeping its sign.
bool bound_value(kr_obj_t o, kr_int_t *v) {
    // Leaves the output untouched for None, so the caller's default survives: an omitted step
    // stays 1.
    if (o == kr_const_none) {
        return false;
    }
    if (kr_obj_is_exact_type(o, &kr_type_int)) {
        *v = kr_obj_int_sign(o) < 0 ? -FAR_BOUND : FAR_BOUND;
        return true;
    }
    if (!kr_obj_get_int_maybe(o, v)) {
        kr_raise_TypeError(KR_ERROR_TEXT("slice indices must be integers or None"));
    }
    return true;
}

} // namespace

constinit const kr_obj_type_t kr_type_slice = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_slice, KR_TYPE_SLOTS(slice_make_new, slice_print, slice_attr)};

kr_obj_t kr_obj_new_slice(kr_obj_t start, kr_obj_t stop, kr_obj_t step) {
    kr_obj_slice_t *s = kr_obj_malloc<kr_obj_slice_t>(&kr_type_slice);
    s->start = start;
    s->stop = stop;
    s->step = step;
    return kr_obj_from_ptr(s);
}

kr_bound_slice_t kr_obj_slice_indices(kr_obj_t slice, kr_int_t length) {
    const kr_obj_slice_t *s = kr_obj_to_ptr<const kr_obj_slice_t>(slice);
    kr_bound_slice_t b{0, length, 1};
    // The step is settled first because its sign picks the defaults and clamping range. A zero
    // step therefore raises before start and stop are examined.
    if (bound_value(s->step, &b.step) && b.step == 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("slice step cannot be zero"));
    }
    // Bounds far outside the length clamp the same as any other, so very
    // large values are pinned first to keep the arithmetic in range.
    auto pin = [](kr_int_t v) { return v > FAR_BOUND ? FAR_BOUND : v < -FAR_BOUND ? -FAR_BOUND : v; };
    kr_int_t start, stop;
    // When a flag is false its variable has not been set, so the value may be read only under that
    // flag.
    bool has_start = bound_value(s->start, &start);
    bool has_stop = bound_value(s->stop, &stop);
    if (b.step > 0) {
        b.start = has_start ? pin(start) : 0;
        b.stop = has_stop ? pin(stop) : length;
        // Negative bounds count from the end, then both clamp to 0..length. With length 5, -2
        // becomes 3, -20 becomes 0 and 20 becomes 5.
        for (kr_int_t *v : {&b.start, &b.stop}) {
            if (*v < 0) {
                *v += length;
            }
            *v = *v < 0 ? 0 : *v > length ? length : *v;
        }
    } else {
        // Walking down, the range is -1..length - 1, where -1 as stop lets index 0 be included.
        b.start = has_start ? pin(start) : length - 1;
        b.stop = has_stop ? pin(stop) : -1;
        for (int k = 0; k < 2; ++k) {
            kr_int_t *v = k == 0 ? &b.start : &b.stop;
            bool given = k == 0 ? has_start : has_stop;
            // Only a bound that was given counts from the end. With length 5 and step -1, an
            // omitted stop stays -1 and selects five items, while an explicit -1 becomes 4 and
            // selects none.
            if (given && *v < 0) {
                *v += length;
            }
            *v = *v < 0 ? -1 : *v >= length ? length - 1 : *v;
        }
    }
    return b;
}

// Divides the distance by the step, rounding up so that a partial last step counts. From 1 to 8 by
// 3 is (7 + 2) / 3 = 3 items: 1, 4 and 7. From 4 to -1 by -2 is 6 / 2 = 3 items: 4, 2 and 0.
size_t kr_bound_slice_len(const kr_bound_slice_t &b) {
    if (b.step > 0) {
        return b.stop > b.start ? size_t((b.stop - b.start + b.step - 1) / b.step) : 0;
    }
    return b.start > b.stop ? size_t((b.start - b.stop - b.step - 1) / -b.step) : 0;
}

bool kr_seq_get_fast_slice_indexes(size_t len, kr_obj_t slice, kr_bound_slice_t *indexes) {
    *indexes = kr_obj_slice_indices(slice, kr_int_t(len));
    // Keeps stop - start from being negative: bounds 4 and 2 become 4 and 4, an empty run at
    // start.
    if (indexes->step > 0 && indexes->stop < indexes->start) {
        indexes->stop = indexes->start;
    }
    return indexes->step == 1;
}

// The bounds must come from the same length as items, as nothing is checked here. The output must
// not overlap the source, since the contiguous case uses memcpy.
void kr_seq_extract_slice(const kr_obj_t *items, const kr_bound_slice_t &b, kr_obj_t *out) {
    size_t n = kr_bound_slice_len(b);
    if (b.step == 1) {
        if (n != 0) {
            memcpy(out, items + b.start, n * sizeof(kr_obj_t));
        }
        return;
    }
    kr_int_t i = b.start;
    // The item count ends the loop, so one form serves both directions; the index may step outside
    // the sequence after the last item, but it is not used then.
    for (size_t k = 0; k < n; ++k, i += b.step) {
        out[k] = items[i];
    }
}
