// list: the methods, slicing, slice assignment and deletion, repetition,
// comparisons and the in-place sort; and the sequence helpers tuple shares.
#include <cstring>

#include "py/malloc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/stackctrl.h"

namespace {

constexpr size_t MIN_ALLOC = 4;

kr_obj_list_t *as_list(kr_obj_t o) { return kr_obj_to_ptr<kr_obj_list_t>(o); }

// Resizes the slot array to exactly [alloc] slots (at least MIN_ALLOC),
// nulling slots past len so the collector keeps no dead items.
void list_realloc(kr_obj_list_t *l, size_t alloc) {
    if (alloc < MIN_ALLOC) {
        alloc = MIN_ALLOC;
    }
    l->items = m_renew<kr_obj_t>(l->items, alloc);
    for (size_t i = l->len; i < alloc; ++i) {
        l->items[i] = KR_OBJ_NULL;
    }
    l->alloc = alloc;
}

void list_shrink_after_removal(kr_obj_list_t *l) {
    if (l->alloc > MIN_ALLOC && 2 * l->len < l->alloc) {
        list_realloc(l, l->alloc / 2);
    }
}

// Replaces items[start:stop] (0 <= start <= stop <= len) by [n] new items.
void list_replace_run(kr_obj_list_t *l, size_t start, size_t stop, const kr_obj_t *items, size_t n) {
    size_t removed = stop - start;
    size_t new_len = l->len - removed + n;
    if (new_len > l->alloc) {
        list_realloc(l, new_len);
    }
    memmove(l->items + start + n, l->items + stop, (l->len - stop) * sizeof(kr_obj_t));
    if (n != 0) {
        memcpy(l->items + start, items, n * sizeof(kr_obj_t));
    }
    for (size_t i = new_len; i < l->len; ++i) {
        l->items[i] = KR_OBJ_NULL;
    }
    l->len = new_len;
}

void list_extend_from(kr_obj_t self_in, kr_obj_t other) {
    kr_obj_list_t *l = as_list(self_in);
    if (kr_obj_is_exact_type(other, &kr_type_list)) {
        kr_obj_list_t *o = as_list(other);
        size_t n = o->len; // read first: other may be the list itself
        if (l->len + n > l->alloc) {
            list_realloc(l, l->len + n + 4);
        }
        memcpy(l->items + l->len, o->items, n * sizeof(kr_obj_t));
        l->len += n;
        return;
    }
    kr_obj_iter_buf_t buf;
    kr_obj_t iter = kr_getiter(other, &buf);
    for (kr_obj_t item; (item = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION;) {
        kr_obj_list_append(self_in, item);
    }
}

// The items of any iterable as an array: a list's or tuple's own items, or
// those gathered into a new list.
void items_of(kr_obj_t o, size_t *len, kr_obj_t **items) {
    if (kr_obj_is_exact_type(o, &kr_type_list) || kr_obj_is_exact_type(o, &kr_type_tuple)) {
        kr_obj_get_array(o, len, items);
        return;
    }
    kr_obj_t l = kr_obj_new_list(0, nullptr);
    list_extend_from(l, o);
    *len = as_list(l)->len;
    *items = as_list(l)->items;
}

kr_obj_t list_repeat(const kr_obj_list_t *l, kr_obj_t n_in) {
    kr_int_t n;
    if (!kr_obj_get_int_maybe(n_in, &n)) {
        return KR_OBJ_NULL;
    }
    size_t total = kr_seq_repeat_len(l->len, n);
    kr_obj_t r = kr_obj_new_list(total, nullptr);
    kr_seq_multiply(l->items, l->len, total == 0 ? 0 : size_t(n), as_list(r)->items);
    return r;
}

// Equality with items of a list re-reads the list at every step: an
// item's __eq__ may change the list (shrinking or moving its array).
// Position of the first item equal to [value] in [start, stop), or -1.
kr_int_t list_find(const kr_obj_list_t *l, kr_obj_t value, size_t start, size_t stop) {
    for (size_t i = start; i < stop && i < l->len; ++i) {
        if (kr_obj_seq_item_equal(l->items[i], value)) {
            return kr_int_t(i);
        }
    }
    return -1;
}

// Lexicographic comparison, as kr_obj_seq_compare, reading both lists afresh.
kr_obj_t list_compare(kr_binary_op_t op, const kr_obj_list_t *a, const kr_obj_list_t *b) {
    switch (op) {
    case KR_BINARY_OP_EQUAL:
    case KR_BINARY_OP_LESS:
    case KR_BINARY_OP_LESS_EQUAL:
    case KR_BINARY_OP_MORE:
    case KR_BINARY_OP_MORE_EQUAL:
        break;
    default:
        return KR_OBJ_NULL; // not an operator of lists (|, -, ** ...): TypeError
    }
    if (op == KR_BINARY_OP_EQUAL && a->len != b->len) {
        return kr_const_false;
    }
    for (size_t i = 0; i < a->len && i < b->len; ++i) {
        kr_obj_t x = a->items[i];
        kr_obj_t y = b->items[i];
        if (!kr_obj_seq_item_equal(x, y)) {
            if (op == KR_BINARY_OP_EQUAL) {
                return kr_const_false;
            }
            return kr_binary_op(op, x, y);
        }
    }
    // Every shared item is equal: the lengths decide.
    const size_t la = a->len, lb = b->len;
    switch (op) {
    case KR_BINARY_OP_EQUAL:
        return kr_obj_new_bool(la == lb);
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

// ---------------------------------------------------------------------------
// Sorting.
// ---------------------------------------------------------------------------

// How the sort finds an item's key: the item itself, a bytecode function
// (nearly always a lambda) called without the general call's type tests, or
// any other callable. Chosen once per sort, not at every comparison.
enum class sort_key_kind { ITEM, FUN_BC, CALLABLE };

template <sort_key_kind KEY> inline __attribute__((always_inline)) kr_obj_t sort_key(kr_obj_t key_fn, kr_obj_t item) {
    if constexpr (KEY == sort_key_kind::ITEM) {
        return item;
    } else if constexpr (KEY == sort_key_kind::FUN_BC) {
        return kr_obj_fun_bc_call(key_fn, 1, 0, &item);
    } else {
        return kr_call_function_n_kw(key_fn, 1, 0, &item);
    }
}

// Whether `a < b` is [want], for two tuples whose items before [i] are
// equal small ints and whose items at [i] are not both small ints.
__attribute__((noinline)) bool tuple_less_is_rest(const kr_obj_tuple_t *ta, const kr_obj_tuple_t *tb, size_t i,
                                                  bool want) {
    kr_obj_t r = kr_obj_seq_compare(KR_BINARY_OP_LESS, ta->items + i, ta->len - i, tb->items + i, tb->len - i);
    return kr_obj_is_true(r) == want;
}

// Whether `a < b` is [want], for anything but two small ints or two tuples.
__attribute__((noinline)) bool less_is_general(kr_obj_t a, kr_obj_t b, bool want) {
    return kr_obj_is_true(kr_binary_op(KR_BINARY_OP_LESS, a, b)) == want;
}

// Whether `a < b` is [want] (by truth value: __lt__ may return any object).
// Two small ints compare as their words do: the encoding keeps the order.
// With [TUPLES], tuple keys (sorting by several fields) go straight to the
// order of sequences, which is what the tuple type's operator gives: their
// leading small ints are compared here, from the first other pair on by the
// sequence comparison of what is left. Without, tuples take the general
// comparison, which orders them the same way.
template <bool TUPLES> inline bool less_is(kr_obj_t a, kr_obj_t b, bool want) {
    if (kr_obj_is_small_int(a & b)) {
        return (kr_int_t(a) < kr_int_t(b)) == want;
    }
    if (TUPLES && kr_obj_is_exact_type(a, &kr_type_tuple) && kr_obj_is_exact_type(b, &kr_type_tuple)) {
        const kr_obj_tuple_t *ta = kr_obj_to_ptr<const kr_obj_tuple_t>(a);
        const kr_obj_tuple_t *tb = kr_obj_to_ptr<const kr_obj_tuple_t>(b);
        const size_t n = ta->len < tb->len ? ta->len : tb->len;
        for (size_t i = 0; i < n; ++i) {
            const kr_obj_t x = ta->items[i], y = tb->items[i];
            if (!kr_obj_is_small_int(x & y)) {
                return tuple_less_is_rest(ta, tb, i, want);
            }
            if (x != y) {
                return (kr_int_t(x) < kr_int_t(y)) == want;
            }
        }
        return (ta->len < tb->len) == want;
    }
    return less_is_general(a, b, want);
}

// Quicksort over head..tail (inclusive); the pivot is the last item. The
// scans move on while `item < pivot` (left) and `pivot < item` (right)
// equal [less_result]: true for ascending order, false for descending.
template <bool TUPLES, sort_key_kind KEY>
void quicksort(kr_obj_t *head, kr_obj_t *tail, kr_obj_t key_fn, bool less_result) {
    kr_cstack_check();
    while (head < tail) {
        kr_obj_t *h = head - 1;
        kr_obj_t *t = tail;
        kr_obj_t pivot = sort_key<KEY>(key_fn, tail[0]);
        for (;;) {
            do {
                ++h;
            } while (h < t && less_is<TUPLES>(sort_key<KEY>(key_fn, h[0]), pivot, less_result));
            do {
                --t;
            } while (h < t && less_is<TUPLES>(pivot, sort_key<KEY>(key_fn, t[0]), less_result));
            if (h >= t) {
                break;
            }
            kr_obj_t x = h[0];
            h[0] = t[0];
            t[0] = x;
        }
        kr_obj_t x = h[0];
        h[0] = tail[0];
        tail[0] = x;
        // Recurse into the smaller side, loop on the larger.
        if (h - head < tail - h) {
            quicksort<TUPLES, KEY>(head, h - 1, key_fn, less_result);
            head = h + 1;
        } else {
            quicksort<TUPLES, KEY>(h + 1, tail, key_fn, less_result);
            tail = h - 1;
        }
    }
}

// While a sort runs, the list is swapped for an empty one, so that key
// functions and comparisons that change the list cannot move the array
// being sorted; the items are put back however the sort ends.
struct sort_guard_t {
    nlr_jump_callback_node_t callback;
    kr_obj_list_t *list;
    kr_obj_t *items;
    size_t len;
    size_t alloc;
    kr_obj_t *stand_in; // the empty list's array
};

// Puts the sorted items back; true when the list was changed meanwhile.
bool sort_restore(sort_guard_t *g) {
    kr_obj_list_t *l = g->list;
    bool modified = l->len != 0 || l->items != g->stand_in;
    l->items = g->items;
    l->len = g->len;
    l->alloc = g->alloc;
    return modified;
}

void sort_unwind(void *ctx) { sort_restore(static_cast<sort_guard_t *>(ctx)); }

} // namespace

void kr_obj_list_sort_items(kr_obj_t self_in, kr_obj_t key_fn, bool reverse) {
    kr_obj_list_t *l = as_list(self_in);
    if (l->len < 2) {
        return;
    }
    if (key_fn == kr_const_none) {
        key_fn = KR_OBJ_NULL;
    }
    sort_guard_t g;
    g.list = l;
    g.items = l->items;
    g.len = l->len;
    g.alloc = l->alloc;
    g.stand_in = m_new<kr_obj_t>(MIN_ALLOC);
    l->items = g.stand_in;
    l->len = 0;
    l->alloc = MIN_ALLOC;
    nlr_push_jump_callback(&g.callback, sort_unwind);
    // Items sorted by themselves whose last one (the first pivot) is a small
    // int are taken for a list of small ints: the scans keep only their test.
    kr_obj_t *const head = g.items, *const tail = g.items + g.len - 1;
    if (key_fn == KR_OBJ_NULL) {
        if (kr_obj_is_small_int(*tail)) {
            quicksort<false, sort_key_kind::ITEM>(head, tail, key_fn, !reverse);
        } else {
            quicksort<true, sort_key_kind::ITEM>(head, tail, key_fn, !reverse);
        }
    } else if (kr_obj_is_exact_type(key_fn, &kr_type_fun_bc)) {
        quicksort<true, sort_key_kind::FUN_BC>(head, tail, key_fn, !reverse);
    } else {
        quicksort<true, sort_key_kind::CALLABLE>(head, tail, key_fn, !reverse);
    }
    nlr_pop_jump_callback(false);
    if (sort_restore(&g)) {
        kr_raise_ValueError(KR_ERROR_TEXT("list modified during sort"));
    }
}

kr_obj_t kr_obj_list_sort(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    enum { ARG_key, ARG_reverse };
    static constexpr kr_arg_t allowed[] = {
        {KR_QSTR_key, KR_ARG_KW_ONLY | KR_ARG_OBJ, {.u_obj = kr_const_none}},
        {KR_QSTR_reverse, KR_ARG_KW_ONLY | KR_ARG_BOOL, {.u_bool = false}},
    };
    kr_arg_val_t vals[2];
    kr_arg_parse_all(n_args - 1, args + 1, kw_args, 2, allowed, vals);
    kr_obj_list_sort_items(args[0], vals[ARG_key].u_obj, vals[ARG_reverse].u_bool);
    return kr_const_none;
}

// ---------------------------------------------------------------------------
// Shared sequence helpers.
// ---------------------------------------------------------------------------

size_t kr_seq_repeat_len(size_t len, kr_int_t n) {
    if (n <= 0 || len == 0) {
        return 0;
    }
    // The result must fit a heap block of words addressable on the board.
    constexpr size_t max_items = size_t(KR_SMALL_INT_MAX) / sizeof(kr_obj_t);
    if (size_t(n) > max_items / len) {
        kr_raise_msg(&kr_type_OverflowError, KR_ERROR_TEXT("repeated sequence too long"));
    }
    return len * size_t(n);
}

void kr_seq_multiply(const kr_obj_t *items, size_t len, size_t n, kr_obj_t *dest) {
    for (size_t i = 0; i < n; ++i) {
        memcpy(dest + i * len, items, len * sizeof(kr_obj_t));
    }
}

size_t kr_seq_index(const kr_obj_type_t *type, const kr_obj_t *items, size_t len, size_t n_args,
                    const kr_obj_t *args) {
    size_t start = 0;
    size_t stop = len;
    if (n_args >= 3) {
        start = kr_get_index(type, len, args[2], true);
        if (n_args >= 4) {
            stop = kr_get_index(type, len, args[3], true);
        }
    }
    for (size_t i = start; i < stop; ++i) {
        if (kr_obj_seq_item_equal(items[i], args[1])) {
            return i;
        }
    }
    kr_raise_ValueError_varg(KR_ERROR_TEXT("%q.index(x): x not in %q"), qstr(type->name), qstr(type->name));
}

size_t kr_seq_count(const kr_obj_t *items, size_t len, kr_obj_t value) {
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        if (kr_obj_seq_item_equal(items[i], value)) {
            ++n;
        }
    }
    return n;
}

// ---------------------------------------------------------------------------
// Direct access.
// ---------------------------------------------------------------------------

void kr_obj_list_get(kr_obj_t self_in, size_t *len, kr_obj_t **items) {
    kr_obj_list_t *l = as_list(self_in);
    *len = l->len;
    *items = l->items;
}

void kr_obj_list_set_len(kr_obj_t self_in, size_t len) {
    kr_obj_list_t *l = as_list(self_in);
    if (len > l->alloc) {
        list_realloc(l, len);
    }
    for (size_t i = l->len; i < len; ++i) {
        l->items[i] = kr_const_none;
    }
    for (size_t i = len; i < l->len; ++i) {
        l->items[i] = KR_OBJ_NULL;
    }
    l->len = len;
}

void kr_obj_list_store(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    kr_obj_list_t *l = as_list(self_in);
    l->items[kr_get_index(&kr_type_list, l->len, index, false)] = value;
}

namespace {

__attribute__((noinline)) kr_obj_t list_pop_general(kr_obj_list_t *l, size_t i) {
    kr_obj_t item = l->items[i];
    memmove(l->items + i, l->items + i + 1, (l->len - i - 1) * sizeof(kr_obj_t));
    l->items[--l->len] = KR_OBJ_NULL;
    list_shrink_after_removal(l);
    return item;
}

} // namespace

kr_obj_t kr_obj_list_pop(kr_obj_t self_in, size_t i) {
    kr_obj_list_t *l = as_list(self_in);
    const size_t len = l->len - 1;
    // Popping the last item with no shrinking due is the common case: it
    // moves nothing and frees nothing.
    if (i == len && (l->alloc <= MIN_ALLOC || 2 * len >= l->alloc)) {
        kr_obj_t *items = l->items;
        kr_obj_t item = items[len];
        items[len] = KR_OBJ_NULL;
        l->len = len;
        return item;
    }
    return list_pop_general(l, i);
}

// ---------------------------------------------------------------------------
// Slots.
// ---------------------------------------------------------------------------

kr_obj_t kr_obj_list_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    kr_obj_list_t *a = as_list(lhs);
    switch (op) {
    case KR_BINARY_OP_CONTAINS:
        return kr_obj_new_bool(list_find(a, rhs, 0, a->len) >= 0);
    case KR_BINARY_OP_INPLACE_ADD:
        list_extend_from(lhs, rhs);
        return lhs;
    case KR_BINARY_OP_MULTIPLY:
    case KR_BINARY_OP_REVERSE_MULTIPLY:
        return list_repeat(a, rhs);
    case KR_BINARY_OP_INPLACE_MULTIPLY: {
        kr_int_t n;
        if (!kr_obj_get_int_maybe(rhs, &n)) {
            return KR_OBJ_NULL;
        }
        size_t old_len = a->len;
        size_t total = kr_seq_repeat_len(old_len, n);
        if (total > a->alloc) {
            list_realloc(a, total);
        }
        for (size_t k = 1; k * old_len < total; ++k) {
            memcpy(a->items + k * old_len, a->items, old_len * sizeof(kr_obj_t));
        }
        for (size_t i = total; i < a->len; ++i) {
            a->items[i] = KR_OBJ_NULL;
        }
        a->len = total;
        return lhs;
    }
    default:
        break;
    }
    if (!kr_obj_is_exact_type(rhs, &kr_type_list)) {
        return KR_OBJ_NULL;
    }
    kr_obj_list_t *b = as_list(rhs);
    if (op == KR_BINARY_OP_ADD) {
        kr_obj_t r = kr_obj_new_list(a->len + b->len, nullptr);
        kr_obj_t *out = as_list(r)->items;
        memcpy(out, a->items, a->len * sizeof(kr_obj_t));
        memcpy(out + a->len, b->items, b->len * sizeof(kr_obj_t));
        return r;
    }
    return list_compare(op, a, b);
}

namespace {

// Everything but reading or storing one item at a small-int index in range.
__attribute__((noinline)) kr_obj_t list_subscr_general(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    kr_obj_list_t *l = as_list(self_in);
    if (kr_obj_is_slice(index)) {
        kr_bound_slice_t b;
        bool step1 = kr_seq_get_fast_slice_indexes(l->len, index, &b);
        if (value == KR_OBJ_SENTINEL) {
            kr_obj_t r = kr_obj_new_list(kr_bound_slice_len(b), nullptr);
            kr_seq_extract_slice(l->items, b, as_list(r)->items);
            return r;
        }
        if (!step1) {
            kr_raise_NotImplementedError(KR_ERROR_TEXT("only slices with step=1 can be assigned or deleted"));
        }
        size_t n = 0;
        kr_obj_t *items = nullptr;
        if (value != KR_OBJ_NULL) {
            // Taken before resizing: the value may be this very list. Its
            // iteration may run code that changes the list, so the bounds
            // are taken again afterwards.
            items_of(value, &n, &items);
            if (items == l->items) {
                kr_obj_t copy = kr_obj_new_list(n, items);
                items = as_list(copy)->items;
            }
            kr_seq_get_fast_slice_indexes(l->len, index, &b);
        }
        list_replace_run(l, size_t(b.start), size_t(b.stop), items, n);
        if (value == KR_OBJ_NULL) {
            list_shrink_after_removal(l);
        }
        return kr_const_none;
    }
    size_t i = kr_get_index(&kr_type_list, l->len, index, false);
    if (value == KR_OBJ_SENTINEL) {
        return l->items[i];
    }
    if (value == KR_OBJ_NULL) {
        kr_obj_list_pop(self_in, i);
        return kr_const_none;
    }
    l->items[i] = value;
    return kr_const_none;
}

} // namespace

kr_obj_t kr_obj_list_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    // Indexing with a small int is the hot case (loops over arrays of
    // numbers): no slice test, no call to normalise the index.
    if (kr_obj_is_small_int(index) && value != KR_OBJ_NULL) {
        kr_obj_list_t *l = as_list(self_in);
        kr_int_t i = kr_obj_small_int_value(index);
        if (i < 0) {
            i += kr_int_t(l->len);
        }
        if (i >= 0 && size_t(i) < l->len) {
            if (value == KR_OBJ_SENTINEL) {
                return l->items[i];
            }
            l->items[i] = value;
            return kr_const_none;
        }
    }
    return list_subscr_general(self_in, index, value);
}

// ---------------------------------------------------------------------------
// Methods.
// ---------------------------------------------------------------------------

namespace {

kr_obj_t list_append(kr_obj_t self_in, kr_obj_t item) {
    return kr_obj_list_append(self_in, item); // None
}
KR_DEFINE_CONST_FUN_OBJ_2(list_append_obj, list_append);

kr_obj_t list_extend(kr_obj_t self_in, kr_obj_t other) {
    list_extend_from(self_in, other);
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend);

kr_obj_t list_pop(size_t n_args, const kr_obj_t *args) {
    kr_obj_list_t *l = as_list(args[0]);
    if (l->len == 0) {
        kr_raise_IndexError(KR_ERROR_TEXT("pop from empty list"));
    }
    size_t i = n_args > 1 ? kr_get_index(&kr_type_list, l->len, args[1], false) : l->len - 1;
    return kr_obj_list_pop(args[0], i);
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);

kr_obj_t list_insert(kr_obj_t self_in, kr_obj_t index, kr_obj_t item) {
    kr_obj_list_t *l = as_list(self_in);
    kr_int_t i = kr_obj_get_int(index);
    kr_int_t n = kr_int_t(l->len);
    if (i < 0) {
        i += n;
        if (i < 0) {
            i = 0;
        }
    } else if (i > n) {
        i = n;
    }
    kr_obj_list_append(self_in, kr_const_none);
    memmove(l->items + i + 1, l->items + i, size_t(n - i) * sizeof(kr_obj_t));
    l->items[i] = item;
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert);

// The bounds of index(x, start, end), normalised as slice bounds.
kr_int_t list_index_of(size_t n_args, const kr_obj_t *args) {
    kr_obj_list_t *l = as_list(args[0]);
    size_t start = n_args >= 3 ? kr_get_index(&kr_type_list, l->len, args[2], true) : 0;
    size_t stop = n_args >= 4 ? kr_get_index(&kr_type_list, l->len, args[3], true) : l->len;
    kr_int_t i = list_find(l, args[1], start, stop);
    if (i < 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("list.index(x): x not in list"));
    }
    return i;
}

kr_obj_t list_index(size_t n_args, const kr_obj_t *args) { return kr_obj_new_small_int(list_index_of(n_args, args)); }
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);

kr_obj_t list_count(kr_obj_t self_in, kr_obj_t value) {
    kr_obj_list_t *l = as_list(self_in);
    kr_int_t n = 0;
    for (size_t i = 0; i < l->len; ++i) {
        n += kr_obj_seq_item_equal(l->items[i], value) ? 1 : 0;
    }
    return kr_obj_new_small_int(n);
}
KR_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);

kr_obj_t list_remove(kr_obj_t self_in, kr_obj_t value) {
    kr_obj_t args[2] = {self_in, value};
    size_t i = size_t(list_index_of(2, args));
    if (i < as_list(self_in)->len) { // the list may have shrunk meanwhile
        kr_obj_list_pop(self_in, i);
    }
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, list_remove);

kr_obj_t list_reverse(kr_obj_t self_in) {
    kr_obj_list_t *l = as_list(self_in);
    for (size_t i = 0, j = l->len; i + 1 < j; ++i, --j) {
        kr_obj_t x = l->items[i];
        l->items[i] = l->items[j - 1];
        l->items[j - 1] = x;
    }
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

kr_obj_t list_copy(kr_obj_t self_in) {
    kr_obj_list_t *l = as_list(self_in);
    return kr_obj_new_list(l->len, l->items);
}
KR_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);

kr_obj_t list_clear(kr_obj_t self_in) {
    kr_obj_list_t *l = as_list(self_in);
    l->len = 0;
    l->items = m_new<kr_obj_t>(MIN_ALLOC);
    l->alloc = MIN_ALLOC;
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, list_clear);

KR_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, kr_obj_list_sort);

constinit const kr_rom_map_elem_t list_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR_append), KR_ROM_PTR(&list_append_obj)},
    {KR_ROM_QSTR(KR_QSTR_clear), KR_ROM_PTR(&list_clear_obj)},
    {KR_ROM_QSTR(KR_QSTR_copy), KR_ROM_PTR(&list_copy_obj)},
    {KR_ROM_QSTR(KR_QSTR_count), KR_ROM_PTR(&list_count_obj)},
    {KR_ROM_QSTR(KR_QSTR_extend), KR_ROM_PTR(&list_extend_obj)},
    {KR_ROM_QSTR(KR_QSTR_index), KR_ROM_PTR(&list_index_obj)},
    {KR_ROM_QSTR(KR_QSTR_insert), KR_ROM_PTR(&list_insert_obj)},
    {KR_ROM_QSTR(KR_QSTR_pop), KR_ROM_PTR(&list_pop_obj)},
    {KR_ROM_QSTR(KR_QSTR_remove), KR_ROM_PTR(&list_remove_obj)},
    {KR_ROM_QSTR(KR_QSTR_reverse), KR_ROM_PTR(&list_reverse_obj)},
    {KR_ROM_QSTR(KR_QSTR_sort), KR_ROM_PTR(&list_sort_obj)},
};

} // namespace

constinit const kr_obj_dict_t kr_obj_list_locals_dict = KR_CONST_DICT(list_locals_table);
