// Run-time statistics of a heap; the system heap behind k_malloc is
// _system_heap.heap.
#pragma once
#include <stddef.h>

struct sys_heap {
    void *init_mem;
    size_t init_bytes;
};

struct sys_memory_stats {
    size_t free_bytes;
    size_t allocated_bytes;
    size_t max_allocated_bytes;
};

int sys_heap_runtime_stats_get(struct sys_heap *heap, struct sys_memory_stats *stats);
int sys_heap_runtime_stats_reset_max(struct sys_heap *heap);

// Simulated board only, for tests of the allocator itself: the largest block a
// request can get now.
size_t sim_system_heap_largest_free_block(void);
