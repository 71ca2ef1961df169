// tuple: hashing, concatenation, repetition, comparisons, indexing and
// slicing, and the count and index methods.
#include <cstring>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

// Implements the tuple's operators, indexing, slicing, count and index on the inline item array.
// The left operand is taken as a tuple through this unchecked cast, while a right operand that
// must be a tuple goes through tuple_operand, which also accepts instances of derived classes.
// Results are built by allocating a tuple of the final length and filling it in place, except at
// length 0, where the shared constant comes back and must not be written. A null result means the
// operation isn't supported for these operands.
const kr_obj_tuple_t *as_tuple(kr_obj_t o) { return kr_obj_to_ptr<const kr_obj_tuple_t>(o); }

// The tuple behind [o]: o itself, the native part of a tuple-subclass
// instance, or null.
const kr_obj_tuple_t *tuple_operand(kr_obj_t o) {
    if (kr_obj_is_exact_type(o, &kr_type_tuple)) {
        return as_tuple(o);
    }
    // The null test has to come before kr_obj_get_type, which needs a real object. Of the
    // remaining objects, those whose type lacks the class flag can't hold a native tuple part and
    // are turned away without the cast.
    if (!kr_obj_is_obj(o) || o == KR_OBJ_NULL || !(kr_obj_get_type(o)->flags & KR_TYPE_FLAG_PY_CLASS)) {
        return nullptr;
    }
    kr_obj_t native = kr_obj_cast_to_native_base(o, &kr_type_tuple);
    return native == KR_OBJ_NULL ? nullptr : as_tuple(native);
}

} // namespace

kr_obj_t kr_obj_tuple_unary_op(kr_unary_op_t op, kr_obj_t o) {
    const kr_obj_tuple_t *t = as_tuple(o);
    if (op == KR_UNARY_OP_HASH) {
        // The empty tuple's address plus the items' hashes, wrapping.
        kr_uint_t h = kr_uint_t(kr_obj_from_ptr(&kr_const_empty_tuple_obj));
        for (size_t i = 0; i < t->len; ++i) {
            // The item's hash arrives as a small int object and is unwrapped before it is added;
            // unsigned arithmetic makes overflow wrap.
            h += kr_uint_t(kr_obj_small_int_value(kr_unary_op(KR_UNARY_OP_HASH, t->items[i])));
        }
        // Going through the tagged form drops the bits a small int can't hold, so the result
        // always fits one. With 32-bit words, 0x40000000 comes out as -0x40000000.
        return kr_obj_new_small_int(kr_obj_small_int_value(kr_obj_t(h << 1) | 1));
    }
    return kr_obj_seq_unary_op(op, t->len);
}

kr_obj_t kr_obj_tuple_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    const kr_obj_tuple_t *a = as_tuple(lhs);
    // Membership and repetition are handled first because their right operand needn't be a tuple;
    // the operations after this switch require one.
    switch (op) {
    case KR_BINARY_OP_CONTAINS:
        return kr_obj_seq_contains(a->items, a->len, rhs);
    case KR_BINARY_OP_MULTIPLY:
    case KR_BINARY_OP_INPLACE_MULTIPLY:
    case KR_BINARY_OP_REVERSE_MULTIPLY: {
        kr_int_t n;
        if (!kr_obj_get_int_maybe(rhs, &n)) {
            return KR_OBJ_NULL;
        }
        size_t total = kr_seq_repeat_len(a->len, n);
        kr_obj_t r = kr_obj_new_tuple(total, nullptr);
        // A zero total means r is the shared empty tuple, which is constant. Otherwise the items
        // are repeated into the new slots: (1, 2) * 3 has a total of 6.
        if (total != 0) {
            kr_seq_multiply(a->items, a->len, size_t(n), kr_obj_to_ptr<kr_obj_tuple_t>(r)->items);
        }
        return r;
    }
    default:
        break;
    }
    const kr_obj_tuple_t *b = tuple_operand(rhs);
    if (b == nullptr) {
        return KR_OBJ_NULL;
    }
    switch (op) {
    case KR_BINARY_OP_ADD:
    case KR_BINARY_OP_INPLACE_ADD: {
        kr_obj_t r = kr_obj_new_tuple(a->len + b->len, nullptr);
        // For (1, 2) + (3,) the new length is 3: two words are copied to the front and one to slot
        // 2. Two empty operands skip the copies, as r is then the shared constant.
        if (a->len + b->len != 0) {
            kr_obj_tuple_t *t = kr_obj_to_ptr<kr_obj_tuple_t>(r);
            memcpy(t->items, a->items, a->len * sizeof(kr_obj_t));
            memcpy(t->items + a->len, b->items, b->len * sizeof(kr_obj_t));
        }
        return r;
    }
    case KR_BINARY_OP_EQUAL:
    case KR_BINARY_OP_LESS:
    case KR_BINARY_OP_LESS_EQUAL:
    case KR_BINARY_OP_MORE:
    case KR_BINARY_OP_MORE_EQUAL:
        return kr_obj_seq_compare(op, a->items, a->len, b->items, b->len);
    default:
        return KR_OBJ_NULL;
    }
}

kr_obj_t kr_obj_tuple_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    // The sentinel marks a load. Stores and deletions are refused because tuples can't change.
    if (value != KR_OBJ_SENTINEL) {
        return KR_OBJ_NULL;
    }
    const kr_obj_tuple_t *t = as_tuple(self_in);
    if (kr_obj_is_small_int(index)) {
        // The hot case, without the slice test and the call to normalise.
        kr_int_t i = kr_obj_small_int_value(index);
        // With length 3, index -1 becomes 2. Index -4 becomes -1, fails the range test and falls
        // through to kr_get_index, which receives the original index and raises the error.
        if (i < 0) {
            i += kr_int_t(t->len);
        }
        if (i >= 0 && size_t(i) < t->len) {
            return t->items[i];
        }
    }
    if (kr_obj_is_slice(index)) {
        kr_bound_slice_t b;
        kr_seq_get_fast_slice_indexes(t->len, index, &b);
        size_t n = kr_bound_slice_len(b);
        kr_obj_t r = kr_obj_new_tuple(n, nullptr);
        // An empty slice already has its result, the shared tuple, and nothing may be written to
        // it. Other slices get their items copied into a tuple of exactly n slots.
        if (n != 0) {
            kr_seq_extract_slice(t->items, b, kr_obj_to_ptr<kr_obj_tuple_t>(r)->items);
        }
        return r;
    }
    return t->items[kr_get_index(&kr_type_tuple, t->len, index, false)];
}

kr_obj_t kr_obj_tuple_get(kr_obj_t self_in, kr_obj_t index) {
    const kr_obj_tuple_t *t = as_tuple(self_in);
    // Takes the same route as the last step of kr_obj_tuple_subscr, but a slice has no special
    // handling here.
    return t->items[kr_get_index(&kr_type_tuple, t->len, index, false)];
}

namespace {

kr_obj_t tuple_count(kr_obj_t self_in, kr_obj_t value) {
    const kr_obj_tuple_t *t = as_tuple(self_in);
    return kr_obj_new_small_int(kr_int_t(kr_seq_count(t->items, t->len, value)));
}
KR_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

// args[0] is the tuple and args[1] the value sought. The bounds 2 and 4 in the definition below
// count the tuple itself, so a call may add up to two more arguments to limit the search.
kr_obj_t tuple_index(size_t n_args, const kr_obj_t *args) {
    const kr_obj_tuple_t *t = as_tuple(args[0]);
    return kr_obj_new_small_int(kr_int_t(kr_seq_index(&kr_type_tuple, t->items, t->len, n_args, args)));
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

constinit const kr_rom_map_elem_t tuple_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR_count), KR_ROM_PTR(&tuple_count_obj)},
    {KR_ROM_QSTR(KR_QSTR_index), KR_ROM_PTR(&tuple_index_obj)},
};

} // namespace

// Defined outside the unnamed namespace because the type record of tuple refers to it from another
// source file.
constinit const kr_obj_dict_t kr_obj_tuple_locals_dict = KR_CONST_DICT(tuple_locals_table);
