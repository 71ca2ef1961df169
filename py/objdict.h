// The dict record. A constant dict (module globals, class locals) is this
// record in read-only memory over a fixed, ordered, qstr-keyed table.
#pragma once
#include "py/map.h"
#include "py/obj.h"

struct kr_obj_dict_t {
    kr_obj_base_t base;
    kr_map_t map;
};
static_assert(sizeof(kr_obj_dict_t) == 4 * sizeof(void *));

// A constant dict over the table [t] (an array of kr_rom_map_elem_t):
//   constinit const kr_obj_dict_t locals = KR_CONST_DICT(locals_table);
// The table pointer is cast from const: fixed maps are never written.
#define KR_CONST_DICT(t)                                                                     \
    {{&kr_type_dict},                                                                        \
     {1, 1, 1, sizeof(t) / sizeof((t)[0]), sizeof(t) / sizeof((t)[0]), const_cast<kr_map_elem_t *>(t)}}

// A new empty dict with room for [n_args] entries.
kr_obj_t kr_obj_new_dict(size_t n_args);
void kr_obj_dict_init(kr_obj_dict_t *dict, size_t n_args);

// The dict's slots and store (py/objdict_ops.cpp).
struct kr_print_t;
kr_obj_t kr_obj_dict_store(kr_obj_t self_in, kr_obj_t key, kr_obj_t value);
void kr_obj_dict_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind);
kr_obj_t kr_obj_dict_unary_op(kr_unary_op_t op, kr_obj_t o);
kr_obj_t kr_obj_dict_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs);
kr_obj_t kr_obj_dict_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value);
kr_obj_t kr_obj_dict_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf);

// ---------------------------------------------------------------------------
// Methods, views and direct access (py/objdict_methods.cpp); OrderedDict
// (py/objodict.cpp) shares all of it and has its map's ordered bit set.
// ---------------------------------------------------------------------------
extern const kr_obj_type_t kr_type_ordereddict;
extern const kr_obj_dict_t kr_obj_dict_locals_dict;
extern const kr_obj_dict_t kr_obj_ordereddict_locals_dict;
kr_obj_t kr_obj_dict_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args);

// A dict or OrderedDict (exact types).
bool kr_obj_is_dict_or_ordereddict(kr_obj_t o);
// The value of [key], or KeyError(key).
kr_obj_t kr_obj_dict_get(kr_obj_t self_in, kr_obj_t key);
// Removes [key], or KeyError(key); TypeError for a fixed dict.
kr_obj_t kr_obj_dict_delete(kr_obj_t self_in, kr_obj_t key);
size_t kr_obj_dict_len(kr_obj_t self_in);
// A dict of the same type with an identical table.
kr_obj_t kr_obj_dict_copy(kr_obj_t self_in);
// dict.update with [other] (null for none) then the [kw] map (may be null).
void kr_obj_dict_update(kr_obj_t self_in, kr_obj_t other, const kr_map_t *kw);
