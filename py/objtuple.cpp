// tuple: an immutable array of objects laid out inline after the length.
#include "py/objtuple.h"

#include <cstring>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/print.h"
#include "py/print_ext.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

// Creates, prints and iterates tuples, and holds the sequence helpers for truth, length,
// comparison and membership that work on a bare item array and a length. Creation ends in
// kr_obj_new_tuple, which returns this one shared object for length 0, so code that fills a new
// tuple must not write when the length is 0. The constructor reuses an exact tuple, copies a list
// directly and gathers other iterables in a temporary list first. Iteration keeps its position in
// a polymorphic iterator that calls kr_obj_tuple_it_next. The type record at the end joins these
// functions to the operators and methods defined elsewhere.
constinit const kr_obj_tuple_t kr_const_empty_tuple_obj = {{&kr_type_tuple}, 0, {}};

kr_obj_t kr_obj_new_tuple(size_t n, const kr_obj_t *items) {
    if (n == 0) [[unlikely]] {
        return KR_CONST_EMPTY_TUPLE;
    }
    // Straight from the heap (one of the most frequent allocations: the
    // keys of sorts, pairs of items and several results).
    const size_t num_bytes = sizeof(kr_obj_tuple_t) + n * sizeof(kr_obj_t);
    kr_obj_tuple_t *t = static_cast<kr_obj_tuple_t *>(gc_alloc(num_bytes, 0));
    // gc_alloc reports failure by returning null, so the error has to be raised here.
    if (t == nullptr) {
        m_malloc_fail(num_bytes);
    }
    t->base.type = &kr_type_tuple;
    t->len = n;
    // The length is already n at this point, so the caller must fill every slot before the tuple
    // is printed, compared or otherwise read.
    if (items == nullptr) {
        return kr_obj_from_ptr(t);
    }
    // Mostly two or three words (the stack's items of BUILD_TUPLE, pairs):
    // plain moves beat a loop or a library call.
    kr_obj_t *dest = t->items;
    // The cases fall through from the highest index down: n = 3 stores items 2, 1 and 0, and n = 2
    // enters at item 1.
    switch (n) {
    case 3:
        dest[2] = items[2];
        [[fallthrough]];
    case 2:
        dest[1] = items[1];
        [[fallthrough]];
    case 1:
        dest[0] = items[0];
        break;
    default:
        for (size_t i = 0; i < n; ++i) {
            dest[i] = items[i];
            // The empty asm statement keeps the compiler from recognising a block copy and
            // replacing the loop with a memcpy call.
            __asm__ volatile("");
        }
        break;
    }
    return kr_obj_from_ptr(t);
}

void kr_obj_seq_print(const kr_print_t *print, kr_print_kind_t kind, const kr_obj_t *items, size_t len,
                      const char *open, const char *close) {
    // Items print in repr form even when the container is printed with str, so str(('a',)) still
    // shows the quotes.
    const kr_print_kind_t item_kind = kind == PRINT_JSON ? PRINT_JSON : PRINT_REPR;
    const char *sep = kr_print_item_separator(print, kind);
    kr_print_str(print, open);
    for (size_t i = 0; i < len; ++i) {
        if (i > 0) {
            kr_print_str(print, sep);
        }
        kr_obj_print_helper(print, items[i], item_kind);
    }
    kr_print_str(print, close);
}

namespace {

void tuple_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    const kr_obj_tuple_t *t = kr_obj_to_ptr<const kr_obj_tuple_t>(o);
    // JSON has no tuples, so they print as arrays, and a single item gets no trailing comma.
    if (kind == PRINT_JSON) {
        kr_obj_seq_print(print, kind, t->items, t->len, "[", "]");
        return;
    }
    // One item needs the comma to read back as a tuple: (1,) and not (1). An empty tuple prints as
    // ().
    kr_obj_seq_print(print, kind, t->items, t->len, "(", t->len == 1 ? ",)" : ")");
}

kr_obj_t tuple_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return KR_CONST_EMPTY_TUPLE;
    }
    // A tuple can't change, so the same object can serve as the result. An instance of a derived
    // class fails this exact test and is iterated below.
    if (kr_obj_is_exact_type(args[0], &kr_type_tuple)) {
        return args[0];
    }
    if (kr_obj_is_exact_type(args[0], &kr_type_list)) {
        kr_obj_list_t *l = kr_obj_to_ptr<kr_obj_list_t>(args[0]);
        return kr_obj_new_tuple(l->len, l->items);
    }
    // The number of items isn't known before iteration ends, so a growable list collects them and
    // the tuple is then made at its exact size.
    kr_obj_t list = kr_obj_new_list(0, nullptr);
    kr_obj_iter_buf_t buf;
    kr_obj_t iter = kr_getiter(args[0], &buf);
    for (kr_obj_t item; (item = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION;) {
        kr_obj_list_append(list, item);
    }
    kr_obj_list_t *l = kr_obj_to_ptr<kr_obj_list_t>(list);
    return kr_obj_new_tuple(l->len, l->items);
}

} // namespace

kr_obj_t kr_obj_seq_unary_op(kr_unary_op_t op, size_t len) {
    switch (op) {
    case KR_UNARY_OP_BOOL:
        return kr_obj_new_bool(len != 0);
    case KR_UNARY_OP_LEN:
        return kr_obj_new_small_int(kr_int_t(len));
    // A null result tells the caller that the operation isn't supported.
    default:
        return KR_OBJ_NULL;
    }
}

kr_obj_t kr_obj_seq_compare(kr_binary_op_t op, const kr_obj_t *a, size_t la, const kr_obj_t *b, size_t lb) {
    // Different lengths settle equality without comparing items. Orderings can't stop here,
    // because an earlier unequal pair may decide them.
    if (op == KR_BINARY_OP_EQUAL && la != lb) {
        return kr_const_false;
    }
    size_t n = la < lb ? la : lb;
    for (size_t i = 0; i < n; ++i) {
        // Small ints are compared as values without a call, and the first unequal pair settles the
        // result: for (1, 5) < (1, 7) the first pair is skipped and 5 < 7 gives true.
        if (kr_obj_is_small_int(a[i]) && kr_obj_is_small_int(b[i])) {
            if (a[i] == b[i]) {
                continue;
            }
            // Different small ints: the first unequal pair, compared directly.
            const kr_int_t x = kr_obj_small_int_value(a[i]);
            const kr_int_t y = kr_obj_small_int_value(b[i]);
            switch (op) {
            case KR_BINARY_OP_EQUAL:
                return kr_const_false;
            case KR_BINARY_OP_LESS:
                return kr_obj_new_bool(x < y);
            case KR_BINARY_OP_LESS_EQUAL:
                return kr_obj_new_bool(x <= y);
            case KR_BINARY_OP_MORE:
                return kr_obj_new_bool(x > y);
            default:
                return kr_obj_new_bool(x >= y);
            }
        }
        if (!kr_obj_seq_item_equal(a[i], b[i])) {
            if (op == KR_BINARY_OP_EQUAL) {
                return kr_const_false;
            }
            // The first unequal pair decides an ordering, and whatever the items' own operator
            // returns is passed on without conversion to bool.
            return kr_binary_op(op, a[i], b[i]);
        }
    }
    // The shorter sequence is a prefix of the other here, so the lengths decide: (1, 2) < (1, 2,
    // 3) gives 2 < 3, true. For equality the lengths are already known to match.
    switch (op) {
    case KR_BINARY_OP_EQUAL:
        return kr_const_true;
    case KR_BINARY_OP_LESS:
        return kr_obj_new_bool(la < lb);
    case KR_BINARY_OP_LESS_EQUAL:
        return kr_obj_new_bool(la <= lb);
    case KR_BINARY_OP_MORE:
        return kr_obj_new_bool(la > lb);
    case KR_BINARY_OP_MORE_EQUAL:
        return kr_obj_new_bool(la >= lb);
    default:
        return KR_OBJ_NULL;
    }
}

kr_obj_t kr_obj_seq_contains(const kr_obj_t *items, size_t len, kr_obj_t value) {
    for (size_t i = 0; i < len; ++i) {
        if (kr_obj_seq_item_equal(items[i], value)) {
            return kr_const_true;
        }
    }
    return kr_const_false;
}

kr_obj_t kr_obj_tuple_it_next(kr_obj_t self_in) {
    kr_obj_polymorph_iter_t *it = kr_obj_to_ptr<kr_obj_polymorph_iter_t>(self_in);
    const kr_obj_tuple_t *t = kr_obj_to_ptr<const kr_obj_tuple_t>(it->obj);
    size_t i = size_t(kr_obj_small_int_value(it->index));
    // The index isn't advanced at the end, so further calls keep returning the stop value.
    if (i >= t->len) {
        return KR_OBJ_STOP_ITERATION;
    }
    it->index = kr_obj_new_small_int(kr_int_t(i + 1));
    return t->items[i];
}

namespace {

kr_obj_t tuple_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf) {
    // The iterator holds the tuple itself and not a pointer to its items, so the step function
    // finds the length and items through it each time.
    return kr_obj_new_polymorph_iter(kr_obj_tuple_it_next, o, iter_buf);
}

} // namespace

constinit const kr_obj_type_t kr_type_tuple = {
    {&kr_type_type}, KR_TYPE_FLAG_JSON | KR_TYPE_FLAG_STACK_SLICE, KR_QSTR_tuple,
    KR_TYPE_SLOTS(tuple_make_new, tuple_print, kr_obj_tuple_unary_op, kr_obj_tuple_binary_op,
                  kr_obj_tuple_subscr, tuple_getiter, &kr_obj_tuple_locals_dict)};
