// str objects beyond the interned ones: a record with the hash, the byte
// length and the NUL-terminated UTF-8 bytes. A string value is either a qstr
// word or such a record.
#pragma once
#include <cstddef>

#include "py/obj.h"

struct kr_obj_str_t {
    kr_obj_base_t base;
    size_t hash; // 0 until computed
    size_t len;  // bytes
    const byte *data;
};
static_assert(sizeof(kr_obj_str_t) == 4 * sizeof(void *));

// A new str of [len] bytes copied from [data]; short texts that are already
// interned come back as their qstr word.
kr_obj_t kr_obj_new_str(const char *data, size_t len);
// The bytes of a str value (qstr word or record).
const char *kr_obj_str_get_data(kr_obj_t self_in, size_t *len);
// str(o): o printed in its PRINT_STR form.
kr_obj_t kr_obj_str_of(kr_obj_t o, kr_print_kind_t kind);
