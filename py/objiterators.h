// The built-in iterator types (enumerate, zip, map, filter, reversed) and the
// iterator that walks an object through its __getitem__.
#pragma once
#include "py/obj.h"

extern const kr_obj_type_t kr_type_enumerate;
extern const kr_obj_type_t kr_type_zip;
extern const kr_obj_type_t kr_type_map;
extern const kr_obj_type_t kr_type_filter;
extern const kr_obj_type_t kr_type_reversed;

// Builds, in the caller's 4-word [iter_buf], an iterator that calls the bound
// __getitem__ in [method_and_self] (method, self) with 0, 1, 2, ... and stops
// at the first StopIteration or IndexError (exactly those types).
kr_obj_t kr_obj_new_getitem_iter(const kr_obj_t *method_and_self, kr_obj_iter_buf_t *iter_buf);

// A polymorphic iterator holding an outside resource: {base, iternext,
// finaliser, the owner's further words}. The collector's __del__ calls
// [finaliser] with the record once it is garbage.
typedef void (*kr_iter_finaliser_fun_t)(kr_obj_t self_in);
struct kr_obj_polymorph_with_finaliser_iter_t {
    kr_obj_base_t base;
    kr_iternext_fun_t iternext;
    kr_iter_finaliser_fun_t finaliser;
};
extern const kr_obj_type_t kr_type_polymorph_with_finaliser_iter;
// A zeroed record of [num_bytes] (at least the three words above), allocated
// with the finaliser mark.
kr_obj_polymorph_with_finaliser_iter_t *kr_obj_new_polymorph_with_finaliser_iter(size_t num_bytes,
                                                                                kr_iternext_fun_t iternext,
                                                                                kr_iter_finaliser_fun_t finaliser);
