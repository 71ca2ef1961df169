// The system heap (k_malloc and family): a first-fit allocator over one
// static arena of CONFIG_HEAP_MEM_POOL_SIZE bytes, the RAM the board's image
// leaves free, so that a program that runs out of memory on the board runs
// out here too.
//
// Every block starts with an 8-byte header and is a multiple of 8 bytes:
//   word 0  size of the block in bytes, header included; bit 0 set = in use
//   word 1  size of the block just below it in memory (0 for the first)
// A free block also holds the links of the free list, kept in address order,
// in its first 8 payload bytes, so the smallest block is 16 bytes. Neighbours
// that are both free are always merged.
#include <string.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/sys_heap.h>

namespace {

constexpr size_t header_size = 8;
constexpr size_t min_block = 16;
constexpr uint32_t in_use = 1;

struct Block {
    uint32_t size_flags;
    uint32_t prev_size;
    // Free blocks only:
    Block *next_free;
    Block *prev_free;
};
static_assert(offsetof(Block, next_free) == header_size, "links follow the header");

constexpr size_t arena_size = CONFIG_HEAP_MEM_POOL_SIZE;
alignas(8) uint8_t arena[arena_size];
static_assert(arena_size % 8 == 0);
uint8_t *const arena_end = arena + arena_size;

Block *free_head;
size_t used_bytes;
size_t max_used_bytes;
bool ready;
K_MUTEX_DEFINE(heap_mutex);

size_t size_of(const Block *b) { return b->size_flags & ~(uint32_t)7; }
bool is_used(const Block *b) { return (b->size_flags & in_use) != 0; }
Block *block_at(uint8_t *p) { return reinterpret_cast<Block *>(p); }
Block *next_block(Block *b) {
    uint8_t *n = reinterpret_cast<uint8_t *>(b) + size_of(b);
    return n < arena_end ? block_at(n) : nullptr;
}
Block *prev_block(Block *b) {
    return b->prev_size ? block_at(reinterpret_cast<uint8_t *>(b) - b->prev_size) : nullptr;
}
void set_size(Block *b, size_t size, bool used) {
    b->size_flags = (uint32_t)size | (used ? in_use : 0);
    if (Block *n = next_block(b)) n->prev_size = (uint32_t)size;
}

void init_once() {
    if (ready) return;
    Block *all = block_at(arena);
    all->prev_size = 0;
    set_size(all, arena_size, false);
    all->next_free = all->prev_free = nullptr;
    free_head = all;
    used_bytes = 0;
    ready = true;
}

void list_remove(Block *b) {
    if (b->prev_free) {
        b->prev_free->next_free = b->next_free;
    } else {
        free_head = b->next_free;
    }
    if (b->next_free) b->next_free->prev_free = b->prev_free;
}

// Inserts in address order after `after` (null: at the head).
void list_insert_after(Block *after, Block *b) {
    b->prev_free = after;
    b->next_free = after ? after->next_free : free_head;
    if (b->next_free) b->next_free->prev_free = b;
    if (after) {
        after->next_free = b;
    } else {
        free_head = b;
    }
}

void list_insert(Block *b) {
    Block *after = nullptr;
    for (Block *f = free_head; f && f < b; f = f->next_free) after = f;
    list_insert_after(after, b);
}

// Frees `b` (not in the list) and merges it with free neighbours.
void release(Block *b) {
    size_t size = size_of(b);
    Block *next = next_block(b);
    if (next && !is_used(next)) {
        list_remove(next);
        size += size_of(next);
    }
    Block *prev = prev_block(b);
    if (prev && !is_used(prev)) {
        // prev stays where it is in the list and grows over b.
        set_size(prev, size_of(prev) + size, false);
        return;
    }
    set_size(b, size, false);
    list_insert(b);
}

// Cuts the tail of used block `b` beyond `keep` bytes into a free block, if
// the tail is big enough to be one.
void trim(Block *b, size_t keep) {
    size_t size = size_of(b);
    if (size - keep < min_block) return;
    set_size(b, keep, true);
    Block *tail = block_at(reinterpret_cast<uint8_t *>(b) + keep);
    tail->prev_size = (uint32_t)keep;
    set_size(tail, size - keep, true);
    release(tail);
}

bool block_size_for(size_t size, size_t *out) {
    if (size == 0 || size > arena_size - header_size) return false;
    size_t need = (size + header_size + 7) & ~(size_t)7;
    *out = need < min_block ? min_block : need;
    return true;
}

Block *allocate(size_t need) {
    for (Block *f = free_head; f; f = f->next_free) {
        if (size_of(f) < need) continue;
        Block *after = f->prev_free;
        list_remove(f);
        size_t size = size_of(f);
        if (size - need >= min_block) {
            set_size(f, need, true);
            Block *rest = block_at(reinterpret_cast<uint8_t *>(f) + need);
            rest->prev_size = (uint32_t)need;
            set_size(rest, size - need, false);
            list_insert_after(after, rest);
        } else {
            set_size(f, size, true);
        }
        used_bytes += size_of(f);
        if (used_bytes > max_used_bytes) max_used_bytes = used_bytes;
        return f;
    }
    return nullptr;
}

// The block whose payload is `ptr`, or null when `ptr` is not one.
Block *block_of(void *ptr) {
    uint8_t *p = static_cast<uint8_t *>(ptr);
    if (p < arena + header_size || p >= arena_end || (uintptr_t)(p - arena) % 8 != 0) return nullptr;
    Block *b = block_at(p - header_size);
    size_t size = size_of(b);
    if (!is_used(b) || size < min_block || size > (size_t)(arena_end - (uint8_t *)b)) return nullptr;
    Block *prev = prev_block(b);
    if (prev && ((uint8_t *)prev < arena || size_of(prev) != b->prev_size)) return nullptr;
    if (!prev && (uint8_t *)b != arena) return nullptr;
    return b;
}

void *payload(Block *b) { return reinterpret_cast<uint8_t *>(b) + header_size; }

struct HeapHold {
    HeapHold() {
        k_mutex_lock(&heap_mutex, K_FOREVER);
        init_once();
    }
    ~HeapHold() { k_mutex_unlock(&heap_mutex); }
};

} // namespace

struct k_heap _system_heap = {{arena, arena_size}};

void *k_malloc(size_t size) {
    size_t need;
    if (!block_size_for(size, &need)) return nullptr;
    HeapHold hold;
    Block *b = allocate(need);
    return b ? payload(b) : nullptr;
}

void *k_calloc(size_t nmemb, size_t size) {
    if (size != 0 && nmemb > SIZE_MAX / size) return nullptr;
    void *p = k_malloc(nmemb * size);
    if (p) memset(p, 0, nmemb * size);
    return p;
}

void k_free(void *ptr) {
    if (!ptr) return;
    HeapHold hold;
    Block *b = block_of(ptr);
    if (!b) {
        printk("k_free: %p is not a block of the system heap\n", ptr);
        return;
    }
    used_bytes -= size_of(b);
    release(b);
}

void *k_realloc(void *ptr, size_t size) {
    if (!ptr) return k_malloc(size);
    if (size == 0) {
        k_free(ptr);
        return nullptr;
    }
    size_t need;
    if (!block_size_for(size, &need)) return nullptr;
    HeapHold hold;
    Block *b = block_of(ptr);
    if (!b) {
        printk("k_realloc: %p is not a block of the system heap\n", ptr);
        return nullptr;
    }
    size_t have = size_of(b);
    if (need <= have) {
        used_bytes -= have;
        trim(b, need);
        used_bytes += size_of(b);
        return ptr;
    }
    Block *next = next_block(b);
    if (next && !is_used(next) && have + size_of(next) >= need) {
        list_remove(next);
        used_bytes -= have;
        set_size(b, have + size_of(next), true);
        trim(b, need);
        used_bytes += size_of(b);
        if (used_bytes > max_used_bytes) max_used_bytes = used_bytes;
        return ptr;
    }
    Block *moved = allocate(need);
    if (!moved) return nullptr;
    memcpy(payload(moved), ptr, have - header_size);
    used_bytes -= have;
    release(b);
    return payload(moved);
}

int sys_heap_runtime_stats_get(struct sys_heap *heap, struct sys_memory_stats *stats) {
    if (heap != &_system_heap.heap || !stats) return -EINVAL;
    HeapHold hold;
    stats->allocated_bytes = used_bytes;
    stats->free_bytes = arena_size - used_bytes;
    stats->max_allocated_bytes = max_used_bytes;
    return 0;
}

int sys_heap_runtime_stats_reset_max(struct sys_heap *heap) {
    if (heap != &_system_heap.heap) return -EINVAL;
    HeapHold hold;
    max_used_bytes = used_bytes;
    return 0;
}

size_t sim_system_heap_largest_free_block(void) {
    HeapHold hold;
    size_t largest = 0;
    for (Block *f = free_head; f; f = f->next_free) {
        if (size_of(f) > largest) largest = size_of(f);
    }
    return largest >= header_size ? largest - header_size : 0;
}
