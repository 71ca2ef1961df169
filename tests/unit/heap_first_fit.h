// The plain first fit the allocator must agree with, for tests that check
// where allocations land.
#pragma once
#include <cstddef>

#include "py/state.h"

// The first fit of [n] blocks in the first area, counted block by block
// from the area's remembered index: the last block of the run, or -1.
inline long reference_first_fit(size_t n) {
    const kr_state_mem_area_t &a = kr_state_ctx.mem.area;
    size_t run = 0;
    for (size_t b = a.gc_last_free_atb_index * 4; b < a.gc_alloc_table_byte_len * 4; b++) {
        unsigned kind = (a.gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
        run = kind == 0 ? run + 1 : 0;
        if (run == n) {
            return long(b);
        }
    }
    return -1;
}

// The same over the area list, from gc_last_free_area on (areas before it
// are not searched): the address of the run's first block, or null.
inline void *reference_first_fit_in_areas(size_t n) {
    for (const kr_state_mem_area_t *a = kr_state_ctx.mem.gc_last_free_area; a != nullptr; a = a->next) {
        size_t run = 0;
        for (size_t b = a->gc_last_free_atb_index * 4; b < a->gc_alloc_table_byte_len * 4; b++) {
            unsigned kind = (a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
            run = kind == 0 ? run + 1 : 0;
            if (run == n) {
                return a->gc_pool_start + 16 * (b + 1 - n);
            }
        }
    }
    return nullptr;
}
