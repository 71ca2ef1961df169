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
