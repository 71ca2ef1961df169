// Named tuples (types made by collections.namedtuple) and attribute tuples
// (fixed tuples whose items also read as attributes, such as os.uname()).
// Both are tuple records underneath, so every tuple operation applies.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// A type record laid out as kr_obj_type_t with eight slots, followed by the
// field names.
struct kr_obj_namedtuple_type_t {
    kr_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[KR_SLOT_COUNT];
    kr_type_slot_t slots[8];
    size_t n_fields;
    qstr fields[];
};

// namedtuple(name, fields): fields is a str split at white space, or a tuple
// or list of str.
kr_obj_t kr_obj_new_namedtuple_type(kr_obj_t name, kr_obj_t fields);
extern const kr_obj_fun_builtin_fixed_t kr_namedtuple_obj;

// Attribute tuples: a tuple record followed by a pointer to [n] field names;
// [fields] must outlive the tuple (a constant table).
extern const kr_obj_type_t kr_type_attrtuple;
kr_obj_t kr_obj_new_attrtuple(const qstr *fields, size_t n, const kr_obj_t *items);
