// tuple and list, first cut: creation, length, indexing, concatenation,
// equality, membership, iteration and printing, which the interpreter needs
// for argument packing, unpacking and displays.
#pragma once
#include <cstddef>

#include "py/obj.h"
#include "py/objlist.h"

struct kr_obj_tuple_t {
    kr_obj_base_t base;
    size_t len;
    kr_obj_t items[];
};

extern const kr_obj_tuple_t kr_const_empty_tuple_obj;
#define KR_CONST_EMPTY_TUPLE (kr_obj_from_ptr(&kr_const_empty_tuple_obj))

// A tuple of [n] items copied from [items] (null: left null for the caller to
// fill); n = 0 gives the shared empty tuple.
kr_obj_t kr_obj_new_tuple(size_t n, const kr_obj_t *items);

kr_obj_t kr_obj_new_list(size_t n, const kr_obj_t *items);
kr_obj_t kr_obj_list_append(kr_obj_t list, kr_obj_t item);

// An iterator built in [iter_buf] (allocated when null) that calls [next]
// with itself; [obj] and the index (a small int from 0) are its state.
struct kr_obj_polymorph_iter_t {
    kr_obj_base_t base;
    kr_iternext_fun_t next;
    kr_obj_t obj;
    kr_obj_t index;
};
extern const kr_obj_type_t kr_type_polymorph_iter;
kr_obj_t kr_obj_new_polymorph_iter(kr_iternext_fun_t next, kr_obj_t obj, kr_obj_iter_buf_t *iter_buf);
// The step functions of the iterators of lists and of tuples.
kr_obj_t kr_obj_list_it_next(kr_obj_t self_in);
kr_obj_t kr_obj_tuple_it_next(kr_obj_t self_in);

// Shared parts of tuple and list.

// Item equality as kr_obj_equal gives it, with two small ints or two
// interned strings (equal only when the words are) told apart inline.
inline bool kr_obj_seq_item_equal(kr_obj_t a, kr_obj_t b) {
    if ((kr_obj_is_small_int(a) && kr_obj_is_small_int(b)) || (kr_obj_is_qstr(a) && kr_obj_is_qstr(b))) {
        return a == b;
    }
    return kr_obj_equal(a, b);
}
kr_obj_t kr_obj_seq_unary_op(kr_unary_op_t op, size_t len);
kr_obj_t kr_obj_seq_compare(kr_binary_op_t op, const kr_obj_t *a, size_t la, const kr_obj_t *b, size_t lb);
kr_obj_t kr_obj_seq_contains(const kr_obj_t *items, size_t len, kr_obj_t value);

// Prints [items] between [open] and [close] as tuple and list displays do;
// in PRINT_JSON the items print as JSON, separated by the print
// extension's item separator.
void kr_obj_seq_print(const kr_print_t *print, kr_print_kind_t kind, const kr_obj_t *items, size_t len,
                      const char *open, const char *close);

// The tuple's operations and methods (py/objtuple_methods.cpp).
kr_obj_t kr_obj_tuple_unary_op(kr_unary_op_t op, kr_obj_t o);
kr_obj_t kr_obj_tuple_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs);
kr_obj_t kr_obj_tuple_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value);
extern const kr_obj_dict_t kr_obj_tuple_locals_dict;
// Item [index] (normalised, IndexError out of range).
kr_obj_t kr_obj_tuple_get(kr_obj_t self_in, kr_obj_t index);
