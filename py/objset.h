// set and frozenset: the object layer over the value-less hash table.
#pragma once
#include "py/map.h"
#include "py/obj.h"

struct kr_obj_set_t {
    kr_obj_base_t base; // kr_type_set or kr_type_frozenset
    kr_set_t set;
};

extern const kr_obj_type_t kr_type_frozenset;

// A new set of the [n] given items (duplicates collapse).
kr_obj_t kr_obj_new_set(size_t n, const kr_obj_t *items);
// Adds [item] to the set [self_in] (TypeError for an unhashable item).
void kr_obj_set_store(kr_obj_t self_in, kr_obj_t item);
// True for a set or frozenset.
bool kr_obj_is_set_or_frozenset(kr_obj_t o);
