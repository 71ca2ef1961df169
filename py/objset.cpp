// set and frozenset: construction, printing, hashing, the comparison and
// combination operators and every named method. A frozenset shares the
// code; it only lacks the methods that change the set, and its in-place
// operators build new objects.
#include "py/objset.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

// Works on the hash table held inside each object: small helpers look up, add, copy and filter,
// and the operators and named methods are built from them. Operators come in through set_binary_op
// and combine with a set or frozenset on the right, while the named methods also accept other
// iterables, through as_set_operand, set_update_from or plain iteration. Results are built in a
// new object of the receiver's type; the updating forms of intersection, difference and symmetric
// difference then hand that object's table to the receiver with set_take_table. Code that walks a
// table must skip its unfilled slots.
kr_obj_set_t *as_set(kr_obj_t o) { return kr_obj_to_ptr<kr_obj_set_t>(o); }

bool is_frozen(kr_obj_t o) { return kr_obj_is_exact_type(o, &kr_type_frozenset); }

// The count n is the starting capacity of the table, not a number of items: the new object is
// empty until a caller fills it.
kr_obj_t set_new_of(const kr_obj_type_t *type, size_t n) {
    kr_obj_set_t *s = kr_obj_malloc<kr_obj_set_t>(type);
    kr_set_init(&s->set, n);
    return kr_obj_from_ptr(s);
}

bool set_has(kr_obj_t self_in, kr_obj_t item) {
    return kr_set_lookup(&as_set(self_in)->set, item, KR_MAP_LOOKUP) != KR_OBJ_NULL;
}

// Does not test for a frozenset, because the builders below use it to fill a new frozenset before
// it is handed out. An item already present is left as it is.
void set_add(kr_obj_t self_in, kr_obj_t item) {
    kr_set_lookup(&as_set(self_in)->set, item, KR_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// A copy of [self_in] with the type [type]: the same table, slot for slot
// (so the copy iterates in the same order), without hashing anything again.
kr_obj_t set_copy_as(kr_obj_t self_in, const kr_obj_type_t *type) {
    // The capacity asked for is the source's slot count, not its item count, since the copy below
    // writes that many slots, unfilled ones included.
    kr_obj_t r = set_new_of(type, as_set(self_in)->set.alloc);
    const kr_set_t *src = &as_set(self_in)->set; // after the allocations, which may collect
    kr_set_t *dst = &as_set(r)->set;
    if (src->alloc != 0) {
        memcpy(dst->table, src->table, src->alloc * sizeof(kr_obj_t));
        // Copying the slots bypasses the insertion code that counts items, so the count has to be
        // carried over by hand.
        dst->used = src->used;
    }
    return r;
}

// Adds every item of [iterable] to [self_in].
void set_update_from(kr_obj_t self_in, kr_obj_t iterable) {
    // Adding a set to itself changes nothing, and going on would insert into the very table being
    // walked.
    if (iterable == self_in) {
        return;
    }
    if (kr_obj_is_set_or_frozenset(iterable)) {
        // Slot order, as the set's iterator gives it; the table is read
        // afresh every step, as the iterator reads it.
        const kr_set_t *src = &as_set(iterable)->set;
        // Tries the bulk fill first; the null filter with keep set to true means that no item is
        // left out. When it returns false, the loop below adds the items one by one.
        if (kr_set_fill_from(&as_set(self_in)->set, src, nullptr, true)) {
            return;
        }
        for (size_t i = 0; i < src->alloc; ++i) {
            if (kr_set_slot_is_filled(src, i)) {
                set_add(self_in, src->table[i]);
            }
        }
        return;
    }
    // The general path takes whatever the iterator yields. Items go in as they arrive, so if the
    // iterator raises midway, those already added stay in the set.
    kr_obj_iter_buf_t buf;
    kr_obj_t iter = kr_getiter(iterable, &buf);
    for (kr_obj_t item; (item = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION;) {
        set_add(self_in, item);
    }
}

// [o] when it is a set or frozenset, otherwise a new set of its items.
kr_obj_t as_set_operand(kr_obj_t o) {
    // The operand itself is returned here, not a copy, so callers may read the result but must not
    // change it.
    if (kr_obj_is_set_or_frozenset(o)) {
        return o;
    }
    kr_obj_t s = set_new_of(&kr_type_set, 0);
    set_update_from(s, o);
    return s;
}

// Walks a and looks up each of its items in b, so the cost follows the size of a's table. With no
// items in a the answer is true.
bool is_subset(kr_obj_t a, kr_obj_t b) {
    const kr_set_t *sa = &as_set(a)->set;
    // A larger set cannot fit in a smaller one: with 3 items against 2, the answer is false
    // without a single lookup.
    if (sa->used > as_set(b)->set.used) {
        return false;
    }
    for (size_t i = 0; i < sa->alloc; ++i) {
        if (kr_set_slot_is_filled(sa, i) && !set_has(b, sa->table[i])) {
            return false;
        }
    }
    return true;
}

// Items of [self_in] that are (keep = true) or are not in [other].
kr_obj_t set_filter(kr_obj_t self_in, kr_obj_t other, bool keep, const kr_obj_type_t *type) {
    // The result starts empty and self_in is left untouched, which lets the in-place operators
    // compute everything before replacing the receiver's table. For {1, 2, 3} against {2, 5}, keep
    // = true gives {2} and keep = false gives {1, 3}.
    const kr_set_t *s = &as_set(self_in)->set;
    kr_obj_t r = set_new_of(type, 0);
    // The bulk fill gets the same other set and keep flag as the loop below, which takes over when
    // it returns false.
    if (kr_set_fill_from(&as_set(r)->set, s, &as_set(other)->set, keep)) {
        return r;
    }
    for (size_t i = 0; i < s->alloc; ++i) {
        if (kr_set_slot_is_filled(s, i) && set_has(other, s->table[i]) == keep) {
            set_add(r, s->table[i]);
        }
    }
    return r;
}

// Starts with the items found in self_in alone, then adds those found in other alone. For {1, 2}
// and {2, 3}, the filter leaves {1} and the loop adds 3, giving {1, 3}.
kr_obj_t set_symmetric_difference_of(kr_obj_t self_in, kr_obj_t other, const kr_obj_type_t *type) {
    kr_obj_t r = set_filter(self_in, other, false, type);
    const kr_set_t *o = &as_set(other)->set;
    for (size_t i = 0; i < o->alloc; ++i) {
        // The lookup must go to self_in and not to r: the shared items were already filtered out
        // of r, so testing r would put them back.
        if (kr_set_slot_is_filled(o, i) && !set_has(self_in, o->table[i])) {
            set_add(r, o->table[i]);
        }
    }
    return r;
}

// Makes [self_in] hold the elements of [from] (a new set nobody else sees).
void set_take_table(kr_obj_t self_in, kr_obj_t from) {
    // Copies the table's header and not its slots, so both objects refer to the same storage
    // afterwards. The caller must drop the other object without changing it.
    as_set(self_in)->set = as_set(from)->set;
}


// ---------------------------------------------------------------------------
// Slots.
// ---------------------------------------------------------------------------

kr_obj_t set_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 0, 1, false);
    // A frozenset never changes, so frozenset(f) can return f itself. The test needs both the
    // requested type and the argument to be frozenset: set(f) still builds a new object.
    if (n_args == 1 && type == &kr_type_frozenset && is_frozen(args[0])) {
        return args[0];
    }
    kr_obj_t s = set_new_of(type, 0);
    if (n_args == 1) {
        set_update_from(s, args[0]);
    }
    return s;
}

// Items are printed in slot order, in repr form whatever kind was asked for. A frozenset holding 1
// prints as frozenset({1}), a set as {1}.
void set_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    const kr_set_t *s = &as_set(o)->set;
    bool frozen = is_frozen(o);
    // An empty set needs its own form, because {} is how Python writes an empty dict.
    if (s->used == 0) {
        kr_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    kr_print_str(print, frozen ? "frozenset({" : "{");
    bool first = true;
    for (size_t i = 0; i < s->alloc; ++i) {
        if (kr_set_slot_is_filled(s, i)) {
            if (!first) {
                kr_print_str(print, ", ");
            }
            first = false;
            kr_obj_print_helper(print, s->table[i], PRINT_REPR);
        }
    }
    kr_print_str(print, frozen ? "})" : "}");
}

kr_obj_t set_unary_op(kr_unary_op_t op, kr_obj_t o) {
    const kr_set_t *s = &as_set(o)->set;
    switch (op) {
    case KR_UNARY_OP_BOOL:
        return kr_obj_new_bool(s->used != 0);
    case KR_UNARY_OP_LEN:
        return kr_obj_new_small_int(kr_int_t(s->used));
    case KR_UNARY_OP_HASH: {
        if (!is_frozen(o)) {
            return KR_OBJ_NULL; // a set is unhashable
        }
        // The frozenset type's address plus the elements' hashes, wrapping.
        kr_uint_t h = kr_uint_t(kr_obj_from_ptr(&kr_type_frozenset));
        // Addition does not depend on order, so two equal frozensets hash alike even when their
        // items lie in different slots. Items can be hashed again here because they had to be
        // hashable to enter the table.
        for (size_t i = 0; i < s->alloc; ++i) {
            if (kr_set_slot_is_filled(s, i)) {
                h += kr_uint_t(kr_obj_small_int_value(kr_unary_op(KR_UNARY_OP_HASH, s->table[i])));
            }
        }
        // The shift drops the top bit of the sum and the low bit marks a small int, so the result
        // fits one however far the sum has wrapped.
        return kr_obj_new_small_int(kr_obj_small_int_value(kr_obj_t(h << 1) | 1));
    }
    default:
        return KR_OBJ_NULL;
    }
}

// Returns null for an operation or right operand it does not handle, rather than raising. The
// result type comes from the left operand, so a frozenset combined with a set gives a frozenset.
kr_obj_t set_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    // Must come before the check on rhs: for a containment test lhs is the set and rhs is the item
    // looked for, which may be of another type.
    if (op == KR_BINARY_OP_CONTAINS) {
        return kr_obj_new_bool(set_has(lhs, rhs));
    }
    if (!kr_obj_is_set_or_frozenset(rhs)) {
        return KR_OBJ_NULL;
    }
    const kr_obj_type_t *type = kr_obj_get_type(lhs);
    // The sizes turn the subset test into the strict and equal forms: a subset with fewer items is
    // a proper subset, and a subset with the same number of items is equal.
    const size_t la = as_set(lhs)->set.used;
    const size_t lb = as_set(rhs)->set.used;
    // In place on a set; a frozenset gets a new object like the plain form.
    const bool in_place = op >= KR_BINARY_OP_INPLACE_OR && op <= KR_BINARY_OP_INPLACE_SUBTRACT && !is_frozen(lhs);
    switch (op) {
    case KR_BINARY_OP_LESS:
        return kr_obj_new_bool(la < lb && is_subset(lhs, rhs));
    case KR_BINARY_OP_MORE:
        return kr_obj_new_bool(la > lb && is_subset(rhs, lhs));
    case KR_BINARY_OP_LESS_EQUAL:
        return kr_obj_new_bool(is_subset(lhs, rhs));
    case KR_BINARY_OP_MORE_EQUAL:
        return kr_obj_new_bool(is_subset(rhs, lhs));
    case KR_BINARY_OP_EQUAL:
        return kr_obj_new_bool(la == lb && is_subset(lhs, rhs));
    case KR_BINARY_OP_OR:
    case KR_BINARY_OP_INPLACE_OR: {
        // Updating in place writes straight into lhs; otherwise a copy takes the additions and lhs
        // stays as it was.
        kr_obj_t r = in_place ? lhs : set_copy_as(lhs, type);
        set_update_from(r, rhs);
        return r;
    }
    case KR_BINARY_OP_AND:
    case KR_BINARY_OP_INPLACE_AND: {
        kr_obj_t r = set_filter(lhs, rhs, true, type);
        // The filter has finished reading lhs by now, so its table can be replaced. Returning lhs
        // keeps the object's identity, and other references to it see the new contents.
        if (in_place) {
            set_take_table(lhs, r);
            return lhs;
        }
        return r;
    }
    case KR_BINARY_OP_SUBTRACT:
    case KR_BINARY_OP_INPLACE_SUBTRACT: {
        kr_obj_t r = set_filter(lhs, rhs, false, type);
        if (in_place) {
            set_take_table(lhs, r);
            return lhs;
        }
        return r;
    }
    case KR_BINARY_OP_XOR:
    case KR_BINARY_OP_INPLACE_XOR: {
        kr_obj_t r = set_symmetric_difference_of(lhs, rhs, type);
        if (in_place) {
            set_take_table(lhs, r);
            return lhs;
        }
        return r;
    }
    default:
        return KR_OBJ_NULL;
    }
}

// The iterator's index is the next slot to look at, not a count of items produced. With items in
// slots 1 and 4, the first call returns slot 1 and stores 2, and the second returns slot 4 and
// stores 5.
kr_obj_t set_it_next(kr_obj_t self_in) {
    kr_obj_polymorph_iter_t *it = kr_obj_to_ptr<kr_obj_polymorph_iter_t>(self_in);
    const kr_set_t *s = &as_set(it->obj)->set;
    // The table is read afresh on every step, so a set changed meanwhile
    // is never read out of bounds.
    for (size_t i = size_t(kr_obj_small_int_value(it->index)); i < s->alloc; ++i) {
        if (kr_set_slot_is_filled(s, i)) {
            it->index = kr_obj_new_small_int(kr_int_t(i + 1));
            return s->table[i];
        }
    }
    // Parks the index at the end of the table, so further calls stop at once while the table keeps
    // its size.
    it->index = kr_obj_new_small_int(kr_int_t(s->alloc));
    return KR_OBJ_STOP_ITERATION;
}

// The iterator refers to the set itself and not to a snapshot, so changes made during a loop are
// visible to set_it_next.
kr_obj_t set_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf) {
    return kr_obj_new_polymorph_iter(set_it_next, o, iter_buf);
}

// ---------------------------------------------------------------------------
// Methods.
// ---------------------------------------------------------------------------

kr_obj_t set_add_m(kr_obj_t self_in, kr_obj_t item) {
    set_add(self_in, item);
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add_m);

kr_obj_t set_clear_m(kr_obj_t self_in) {
    kr_set_clear(&as_set(self_in)->set);
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear_m);

// Builds a new object for a frozenset too, unlike calling frozenset on one, which returns the
// argument.
kr_obj_t set_copy_m(kr_obj_t self_in) { return set_copy_as(self_in, kr_obj_get_type(self_in)); }
KR_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy_m);

kr_obj_t set_discard_m(kr_obj_t self_in, kr_obj_t item) {
    kr_set_lookup(&as_set(self_in)->set, item, KR_MAP_LOOKUP_REMOVE_IF_FOUND);
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard_m);

kr_obj_t set_remove_m(kr_obj_t self_in, kr_obj_t item) {
    // The lookup reports whether something was removed, so a missing item raises KeyError with the
    // item as its argument; set_discard_m ignores that same result.
    if (kr_set_lookup(&as_set(self_in)->set, item, KR_MAP_LOOKUP_REMOVE_IF_FOUND) == KR_OBJ_NULL) {
        kr_raise_type_arg(&kr_type_KeyError, item);
    }
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove_m);

kr_obj_t set_pop_m(kr_obj_t self_in) {
    kr_obj_t item = kr_set_remove_first(&as_set(self_in)->set);
    if (item == KR_OBJ_NULL) {
        kr_raise_msg(&kr_type_KeyError, KR_ERROR_TEXT("pop from an empty set"));
    }
    return item;
}
KR_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop_m);

// union, intersection, difference, symmetric_difference and their _update
// forms take any iterables; the plain forms return the receiver's type.
kr_obj_t set_union_m(size_t n_args, const kr_obj_t *args) {
    kr_obj_t r = set_copy_as(args[0], kr_obj_get_type(args[0]));
    for (size_t i = 1; i < n_args; ++i) {
        set_update_from(r, args[i]);
    }
    return r;
}
KR_DEFINE_CONST_FUN_OBJ_VAR(set_union_obj, 1, set_union_m);

// Changes the receiver directly, one argument after another. If a later argument fails, the items
// of the earlier ones remain.
kr_obj_t set_update_m(size_t n_args, const kr_obj_t *args) {
    for (size_t i = 1; i < n_args; ++i) {
        set_update_from(args[0], args[i]);
    }
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update_m);

kr_obj_t set_intersection_m(size_t n_args, const kr_obj_t *args) {
    const kr_obj_type_t *type = kr_obj_get_type(args[0]);
    // Copying first makes a call without arguments return a new object. Each round then narrows
    // the previous result: {1, 2, 3} with [2, 3] and [3] goes to {2, 3} and then {3}.
    kr_obj_t r = set_copy_as(args[0], type);
    for (size_t i = 1; i < n_args; ++i) {
        r = set_filter(r, as_set_operand(args[i]), true, type);
    }
    return r;
}
KR_DEFINE_CONST_FUN_OBJ_VAR(set_intersection_obj, 1, set_intersection_m);

kr_obj_t set_intersection_update_m(size_t n_args, const kr_obj_t *args) {
    // The whole result is computed before the receiver's table is replaced, so an argument that
    // raises leaves the receiver as it was.
    set_take_table(args[0], set_intersection_m(n_args, args));
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_VAR(set_intersection_update_obj, 1, set_intersection_update_m);

kr_obj_t set_difference_m(size_t n_args, const kr_obj_t *args) {
    const kr_obj_type_t *type = kr_obj_get_type(args[0]);
    kr_obj_t r = set_copy_as(args[0], type);
    // Each round removes one argument's items from what is left, so an item survives when no
    // argument contains it.
    for (size_t i = 1; i < n_args; ++i) {
        r = set_filter(r, as_set_operand(args[i]), false, type);
    }
    return r;
}
KR_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference_m);

kr_obj_t set_difference_update_m(size_t n_args, const kr_obj_t *args) {
    set_take_table(args[0], set_difference_m(n_args, args));
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update_m);

kr_obj_t set_symmetric_difference_m(kr_obj_t self_in, kr_obj_t other) {
    // The other operand is looked up as well as walked, so an iterable that is not a set must
    // become one first.
    return set_symmetric_difference_of(self_in, as_set_operand(other), kr_obj_get_type(self_in));
}
KR_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference_m);

kr_obj_t set_symmetric_difference_update_m(kr_obj_t self_in, kr_obj_t other) {
    set_take_table(self_in, set_symmetric_difference_m(self_in, other));
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update_m);

// Tests items as the iterator yields them and stops at the first one found in self_in, so no
// temporary set is built. An empty iterable gives true.
kr_obj_t set_isdisjoint_m(kr_obj_t self_in, kr_obj_t other) {
    kr_obj_iter_buf_t buf;
    kr_obj_t iter = kr_getiter(other, &buf);
    for (kr_obj_t item; (item = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION;) {
        if (set_has(self_in, item)) {
            return kr_const_false;
        }
    }
    return kr_const_true;
}
KR_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint_m);

kr_obj_t set_issubset_m(kr_obj_t self_in, kr_obj_t other) {
    return kr_obj_new_bool(is_subset(self_in, as_set_operand(other)));
}
KR_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset_m);

kr_obj_t set_issuperset_m(kr_obj_t self_in, kr_obj_t other) {
    // The subset test with its sides swapped: self_in is a superset when the other operand's items
    // are all in it.
    return kr_obj_new_bool(is_subset(as_set_operand(other), self_in));
}
KR_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset_m);

kr_obj_t set_contains_m(kr_obj_t self_in, kr_obj_t item) {
    return kr_obj_new_bool(set_has(self_in, item));
}
KR_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains_m);

constinit const kr_rom_map_elem_t set_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___contains__), KR_ROM_PTR(&set_contains_obj)},
    {KR_ROM_QSTR(KR_QSTR_add), KR_ROM_PTR(&set_add_obj)},
    {KR_ROM_QSTR(KR_QSTR_clear), KR_ROM_PTR(&set_clear_obj)},
    {KR_ROM_QSTR(KR_QSTR_copy), KR_ROM_PTR(&set_copy_obj)},
    {KR_ROM_QSTR(KR_QSTR_difference), KR_ROM_PTR(&set_difference_obj)},
    {KR_ROM_QSTR(KR_QSTR_difference_update), KR_ROM_PTR(&set_difference_update_obj)},
    {KR_ROM_QSTR(KR_QSTR_discard), KR_ROM_PTR(&set_discard_obj)},
    {KR_ROM_QSTR(KR_QSTR_intersection), KR_ROM_PTR(&set_intersection_obj)},
    {KR_ROM_QSTR(KR_QSTR_intersection_update), KR_ROM_PTR(&set_intersection_update_obj)},
    {KR_ROM_QSTR(KR_QSTR_isdisjoint), KR_ROM_PTR(&set_isdisjoint_obj)},
    {KR_ROM_QSTR(KR_QSTR_issubset), KR_ROM_PTR(&set_issubset_obj)},
    {KR_ROM_QSTR(KR_QSTR_issuperset), KR_ROM_PTR(&set_issuperset_obj)},
    {KR_ROM_QSTR(KR_QSTR_pop), KR_ROM_PTR(&set_pop_obj)},
    {KR_ROM_QSTR(KR_QSTR_remove), KR_ROM_PTR(&set_remove_obj)},
    {KR_ROM_QSTR(KR_QSTR_symmetric_difference), KR_ROM_PTR(&set_symmetric_difference_obj)},
    {KR_ROM_QSTR(KR_QSTR_symmetric_difference_update), KR_ROM_PTR(&set_symmetric_difference_update_obj)},
    {KR_ROM_QSTR(KR_QSTR_union), KR_ROM_PTR(&set_union_obj)},
    {KR_ROM_QSTR(KR_QSTR_update), KR_ROM_PTR(&set_update_obj)},
};
constinit const kr_obj_dict_t set_locals = KR_CONST_DICT(set_locals_table);

// Leaving the changing methods out of this table is what protects a frozenset: the shared
// functions do not check for one themselves. A method added here must not modify its receiver.
constinit const kr_rom_map_elem_t frozenset_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___contains__), KR_ROM_PTR(&set_contains_obj)},
    {KR_ROM_QSTR(KR_QSTR_copy), KR_ROM_PTR(&set_copy_obj)},
    {KR_ROM_QSTR(KR_QSTR_difference), KR_ROM_PTR(&set_difference_obj)},
    {KR_ROM_QSTR(KR_QSTR_intersection), KR_ROM_PTR(&set_intersection_obj)},
    {KR_ROM_QSTR(KR_QSTR_isdisjoint), KR_ROM_PTR(&set_isdisjoint_obj)},
    {KR_ROM_QSTR(KR_QSTR_issubset), KR_ROM_PTR(&set_issubset_obj)},
    {KR_ROM_QSTR(KR_QSTR_issuperset), KR_ROM_PTR(&set_issuperset_obj)},
    {KR_ROM_QSTR(KR_QSTR_symmetric_difference), KR_ROM_PTR(&set_symmetric_difference_obj)},
    {KR_ROM_QSTR(KR_QSTR_union), KR_ROM_PTR(&set_union_obj)},
};
constinit const kr_obj_dict_t frozenset_locals = KR_CONST_DICT(frozenset_locals_table);

} // namespace

constinit const kr_obj_type_t kr_type_set = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_set,
    KR_TYPE_SLOTS(set_make_new, set_print, set_unary_op, set_binary_op, set_getiter, &set_locals)};

constinit const kr_obj_type_t kr_type_frozenset = {
    {&kr_type_type}, KR_TYPE_FLAG_EQ_OTHER_TYPES, KR_QSTR_frozenset,
    KR_TYPE_SLOTS(set_make_new, set_print, set_unary_op, set_binary_op, set_getiter, &frozenset_locals)};

// Tests for the exact types, so an instance of a class derived from them gives false and
// set_update_from reads it through its iterator.
bool kr_obj_is_set_or_frozenset(kr_obj_t o) {
    return kr_obj_is_exact_type(o, &kr_type_set) || kr_obj_is_exact_type(o, &kr_type_frozenset);
}

// Capacity for n items is requested up front; the set may end up with fewer, as [1, 1, 2] gives
// two.
kr_obj_t kr_obj_new_set(size_t n, const kr_obj_t *items) {
    kr_obj_t s = set_new_of(&kr_type_set, n);
    for (size_t i = 0; i < n; ++i) {
        set_add(s, items[i]);
    }
    return s;
}

void kr_obj_set_store(kr_obj_t self_in, kr_obj_t item) { set_add(self_in, item); }
