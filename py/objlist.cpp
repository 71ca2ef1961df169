// list: a growable array of objects; creation, printing, length, iteration
// and append here, the operations and methods in py/objlist_methods.cpp.
#include <cstring>

#include "py/malloc.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

// Lower bound on capacity. Append grows a full list by doubling alloc, so a list that started at 0
// would stay at 0 and have no slot for the new item.
constexpr size_t MIN_ALLOC = 4;

// Sets len to n before any item is written, so the caller must fill slots 0 to n-1. Asking for 0
// gives alloc 4 and len 0; asking for 6 gives 6 and 6.
kr_obj_list_t *list_alloc(size_t n) {
    kr_obj_list_t *l = kr_obj_malloc<kr_obj_list_t>(&kr_type_list);
    l->alloc = n < MIN_ALLOC ? MIN_ALLOC : n;
    l->len = n;
    l->items = m_new<kr_obj_t>(l->alloc);
    return l;
}

void list_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    const kr_obj_list_t *l = kr_obj_to_ptr<const kr_obj_list_t>(o);
    kr_obj_seq_print(print, kind, l->items, l->len, "[", "]");
}

kr_obj_t list_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 0, 1, false);
    // Only exact lists and tuples are copied directly; an instance of a subclass is iterated below
    // like other iterables.
    if (n_args == 1 && (kr_obj_is_exact_type(args[0], &kr_type_list) || kr_obj_is_exact_type(args[0], &kr_type_tuple))) {
        // A copy in one allocation (what `sorted` of a list starts from).
        size_t len;
        kr_obj_t *items;
        kr_obj_get_array(args[0], &len, &items);
        return kr_obj_new_list(len, items);
    }
    kr_obj_t list = kr_obj_new_list(0, nullptr);
    if (n_args == 1) {
        kr_obj_iter_buf_t buf;
        kr_obj_t iter = kr_getiter(args[0], &buf);
        for (kr_obj_t item; (item = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION;) {
            kr_obj_list_append(list, item);
        }
    }
    return list;
}

kr_obj_t list_unary_op(kr_unary_op_t op, kr_obj_t o) {
    return kr_obj_seq_unary_op(op, kr_obj_to_ptr<kr_obj_list_t>(o)->len);
}

} // namespace

// The length is read afresh on each call, so items appended during a loop are visited too, and a
// list that shrinks to the index or below ends it.
kr_obj_t kr_obj_list_it_next(kr_obj_t self_in) {
    kr_obj_polymorph_iter_t *it = kr_obj_to_ptr<kr_obj_polymorph_iter_t>(self_in);
    const kr_obj_list_t *l = kr_obj_to_ptr<const kr_obj_list_t>(it->obj);
    size_t i = size_t(kr_obj_small_int_value(it->index));
    if (i >= l->len) {
        return KR_OBJ_STOP_ITERATION;
    }
    it->index = kr_obj_new_small_int(kr_int_t(i + 1));
    return l->items[i];
}

namespace {

kr_obj_t list_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf) {
    return kr_obj_new_polymorph_iter(kr_obj_list_it_next, o, iter_buf);
}

} // namespace

constinit const kr_obj_type_t kr_type_list = {
    {&kr_type_type}, KR_TYPE_FLAG_JSON | KR_TYPE_FLAG_STACK_SLICE, KR_QSTR_list,
    KR_TYPE_SLOTS(list_make_new, list_print, list_unary_op, kr_obj_list_binary_op, kr_obj_list_subscr,
                  list_getiter, &kr_obj_list_locals_dict)};

// With null items and a non-zero n, the list already has length n but its slots are left for the
// caller to fill.
kr_obj_t kr_obj_new_list(size_t n, const kr_obj_t *items) {
    kr_obj_list_t *l = list_alloc(n);
    if (items != nullptr && n != 0) {
        memcpy(l->items, items, n * sizeof(kr_obj_t));
    }
    return kr_obj_from_ptr(l);
}

kr_obj_t kr_obj_list_append(kr_obj_t list, kr_obj_t item) {
    kr_obj_list_t *l = kr_obj_to_ptr<kr_obj_list_t>(list);
    // Full at alloc 4 and len 4, the array grows to 8, slots 4 to 7 are nulled, and the item goes
    // into slot 4.
    if (l->len >= l->alloc) {
        size_t grown = l->alloc * 2;
        kr_obj_t *items = m_renew<kr_obj_t>(l->items, grown);
        for (size_t i = l->alloc; i < grown; ++i) {
            items[i] = KR_OBJ_NULL;
        }
        // The record changes only after the reallocation has returned, so if that raises, alloc is
        // still the old capacity.
        l->items = items;
        l->alloc = grown;
    }
    l->items[l->len++] = item;
    return kr_const_none;
}
