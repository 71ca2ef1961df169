// The outer heap is the operating system's own allocator, whose arena is the
// RAM the firmware image leaves free: the system heap behind k_malloc.
#include "port/supervisor/port.h"
#include <zephyr/kernel.h>
#include <zephyr/sys/sys_heap.h>

// Bounds of the RAM region once the system allocator is known to own it.
uintptr_t zephyr_malloc_bottom;
uintptr_t zephyr_malloc_top;

void port_heap_init(void) {
    // Which allocator owns the region shows in where a block it hands out lies.
    void *probe = k_malloc(32);
    k_free(probe);
    uintptr_t region_start = (uintptr_t)_system_heap.heap.init_mem;
    uintptr_t region_end = region_start + _system_heap.heap.init_bytes;
    if (region_end - region_start < 1024) {
        printk("Skipping region because the linker filled it up.\n");
        return;
    }
    if ((uintptr_t)probe >= region_start && (uintptr_t)probe < region_end) {
        zephyr_malloc_bottom = region_start;
        zephyr_malloc_top = region_end;
        printk("Skipping region because Zephyr malloc is within bounds\n");
    }
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    return k_malloc(size);
}

void port_free(void *ptr) { k_free(ptr); }

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    (void)dma_capable;
    return k_realloc(ptr, size);
}

size_t port_heap_get_largest_free_size(void) { return 65536; }

size_t port_heap_get_total_size(void) { return _system_heap.heap.init_bytes; }

size_t port_heap_get_used_size(void) {
    struct sys_memory_stats stats = {};
    sys_heap_runtime_stats_get(&_system_heap.heap, &stats);
    return stats.allocated_bytes;
}

size_t port_heap_get_peak_used_size(void) {
    struct sys_memory_stats stats = {};
    sys_heap_runtime_stats_get(&_system_heap.heap, &stats);
    return stats.max_allocated_bytes;
}
