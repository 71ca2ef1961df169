// The list record (the type and its methods belong to the list facility).
#pragma once
#include "py/obj.h"

struct kr_obj_list_t {
    kr_obj_base_t base;
    size_t alloc;    // slots allocated (at least 4 and at least len)
    size_t len;      // items; slots len .. alloc-1 hold null
    kr_obj_t *items;
};
static_assert(sizeof(kr_obj_list_t) == 4 * sizeof(void *));

// ---------------------------------------------------------------------------
// The list's operations and methods (py/objlist_methods.cpp).
// ---------------------------------------------------------------------------
kr_obj_t kr_obj_list_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs);
kr_obj_t kr_obj_list_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value);
extern const kr_obj_dict_t kr_obj_list_locals_dict;

// Direct access for other parts: the item array (valid until the list is
// next resized), the length set (growing fills with None), an item stored.
void kr_obj_list_get(kr_obj_t self_in, size_t *len, kr_obj_t **items);
void kr_obj_list_set_len(kr_obj_t self_in, size_t len);
void kr_obj_list_store(kr_obj_t self_in, kr_obj_t index, kr_obj_t value);
kr_obj_t kr_obj_list_pop(kr_obj_t self_in, size_t index);
// Sorts in place with an optional key function (null or None for none);
// the quicksort of list.sort, also used by sorted().
void kr_obj_list_sort_items(kr_obj_t self_in, kr_obj_t key_fn, bool reverse);
// list.sort(*, key=None, reverse=False) as a native method: args[0] is the list.
kr_obj_t kr_obj_list_sort(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args);
// Repetition: [n] copies of [len] items into [dest] (sized len * n).
void kr_seq_multiply(const kr_obj_t *items, size_t len, size_t n, kr_obj_t *dest);
// len * n with OverflowError when the product cannot be allocated.
size_t kr_seq_repeat_len(size_t len, kr_int_t n);
// Position of the first item equal to [value] in items[start:end] (bounds
// normalised as slice bounds), or ValueError.
size_t kr_seq_index(const kr_obj_type_t *type, const kr_obj_t *items, size_t len, size_t n_args, const kr_obj_t *args);
size_t kr_seq_count(const kr_obj_t *items, size_t len, kr_obj_t value);
