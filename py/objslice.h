// Slice objects and the shared sequence helpers built on them: bounding a
// slice to a length, the fast-path bounds of contiguous extraction, and the
// length of a bounded slice.
#pragma once
#include <cstddef>

#include "py/obj.h"

struct kr_obj_slice_t {
    kr_obj_base_t base;
    kr_obj_t start; // None when omitted
    kr_obj_t stop;
    kr_obj_t step;
};

// A slice bounded to a length: machine integers, step never 0.
struct kr_bound_slice_t {
    kr_int_t start;
    kr_int_t stop;
    kr_int_t step;
};

extern const kr_obj_type_t kr_type_slice;

kr_obj_t kr_obj_new_slice(kr_obj_t start, kr_obj_t stop, kr_obj_t step);
inline bool kr_obj_is_slice(kr_obj_t o) { return kr_obj_is_exact_type(o, &kr_type_slice); }

// The bounds of [slice] against [length], as slice.indices(length) gives
// them (ValueError for a zero step, TypeError for a non-integer bound).
kr_bound_slice_t kr_obj_slice_indices(kr_obj_t slice, kr_int_t length);

// Number of items a bounded slice selects.
size_t kr_bound_slice_len(const kr_bound_slice_t &b);

// Bounds of [slice] over a sequence of [len] items for extraction: those of
// kr_obj_slice_indices, with stop raised to at least start when step > 0.
// True when step is 1 (a contiguous run from start to stop).
bool kr_seq_get_fast_slice_indexes(size_t len, kr_obj_t slice, kr_bound_slice_t *indexes);

// Copies the items of [items] selected by [b] to [out], which has room for
// kr_bound_slice_len(b) items.
void kr_seq_extract_slice(const kr_obj_t *items, const kr_bound_slice_t &b, kr_obj_t *out);
