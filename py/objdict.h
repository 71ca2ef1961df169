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
