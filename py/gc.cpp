// The heap core: areas, the block tables, allocation, freeing, resizing,
// marking with the fixed mark stack, finaliser scan, sweep and statistics.
// The system's root set (gc_collect) lives in gccollect.cpp.
#include "py/gc.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "port/supervisor/port.h"
#include "py/fatal.h"
#include "py/nlr.h"
#include "py/state.h"

// A build without the port's outer-heap statistics grows only on need.
extern size_t gc_get_optional_growth_room(unsigned fraction) __attribute__((weak));

uint32_t gc_free_epoch;

namespace {

enum : uint8_t { AT_FREE = 0, AT_HEAD = 1, AT_TAIL = 2, AT_MARK = 3 };
constexpr uint8_t ALL_TAILS = 0xaa; // an ATB byte of four tails

constexpr uint16_t LOCK_COLLECTING = 1; // bit 0 of the lock word
constexpr uint16_t LOCK_STEP = 2;       // one gc_lock

kr_state_mem_t &mem() { return kr_state_ctx.mem; }
uint16_t &lock_word() { return kr_state_ctx.thread.gc_lock_depth; }

size_t area_blocks(const kr_state_mem_area_t *a) { return a->gc_alloc_table_byte_len * GC_BLOCKS_PER_ATB; }

unsigned atb_get(const kr_state_mem_area_t *a, size_t block) {
    return (a->gc_alloc_table_start[block / GC_BLOCKS_PER_ATB] >> (2 * (block % GC_BLOCKS_PER_ATB))) & 3;
}
void atb_set(kr_state_mem_area_t *a, size_t block, unsigned kind) {
    uint8_t &byte = a->gc_alloc_table_start[block / GC_BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % GC_BLOCKS_PER_ATB);
    byte = uint8_t((byte & ~(3u << shift)) | (kind << shift));
}

bool bit_get(const uint8_t *table, size_t block) { return (table[block / 8] >> (block % 8)) & 1; }
void bit_clear(uint8_t *table, size_t block) { table[block / 8] &= uint8_t(~(1u << (block % 8))); }

uint8_t *block_ptr(const kr_state_mem_area_t *a, size_t block) { return a->gc_pool_start + block * GC_BYTES_PER_BLOCK; }
size_t block_of(const kr_state_mem_area_t *a, const void *p) {
    return size_t(static_cast<const uint8_t *>(p) - a->gc_pool_start) / GC_BYTES_PER_BLOCK;
}

// One below the lowest pool start, and the highest pool end, over all
// areas: a word outside them is no heap pointer, without walking the area
// list. Neither value, nor anything note_pool_bounds keeps in its frame, is
// the address of a block: a pool start left in a dead stack slot would keep
// the pool's first allocation alive through a later collection.
uintptr_t pools_below, pools_high;

void note_pool_bounds() {
    uintptr_t below = UINTPTR_MAX, high = 0;
    for (const kr_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        if (a->gc_pool_start != a->gc_pool_end) {
            if (reinterpret_cast<uintptr_t>(a->gc_pool_start) - 1 < below) {
                below = reinterpret_cast<uintptr_t>(a->gc_pool_start) - 1;
            }
            if (reinterpret_cast<uintptr_t>(a->gc_pool_end) > high) {
                high = reinterpret_cast<uintptr_t>(a->gc_pool_end);
            }
        }
    }
    pools_below = below;
    pools_high = high;
}

// The area whose pool holds [p], or null.
kr_state_mem_area_t *area_of(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (kr_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        if (b >= a->gc_pool_start && b < a->gc_pool_end) {
            return a;
        }
    }
    return nullptr;
}

// Number of blocks of the allocation whose head is [block].
size_t alloc_blocks(const kr_state_mem_area_t *a, size_t block) {
    size_t n = 1, total = area_blocks(a);
    while (block + n < total && atb_get(a, block + n) == AT_TAIL) {
        n++;
        // Whole bytes of tails at once.
        const uint8_t *atb = a->gc_alloc_table_start;
        while ((block + n) % GC_BLOCKS_PER_ATB == 0 && block + n + GC_BLOCKS_PER_ATB <= total &&
               atb[(block + n) / GC_BLOCKS_PER_ATB] == ALL_TAILS) {
            n += GC_BLOCKS_PER_ATB;
        }
    }
    return n;
}

// Sets blocks [first, last] of [a] to [kind] (free or tail), whole table
// bytes at a time in the middle.
void set_blocks(kr_state_mem_area_t *a, size_t first, size_t last, unsigned kind) {
    if (first > last) {
        return;
    }
    size_t b = first;
    for (; b <= last && b % GC_BLOCKS_PER_ATB != 0; b++) {
        atb_set(a, b, kind);
    }
    size_t whole = (last + 1 - b) / GC_BLOCKS_PER_ATB;
    if (b <= last && whole > 0) {
        memset(a->gc_alloc_table_start + b / GC_BLOCKS_PER_ATB, kind == AT_TAIL ? ALL_TAILS : 0, whole);
        b += whole * GC_BLOCKS_PER_ATB;
    }
    for (; b <= last; b++) {
        atb_set(a, b, kind);
    }
}

// Lays the tables and the pool of [area] over [start, end).
void area_init(kr_state_mem_area_t *area, uint8_t *start, uint8_t *end) {
    end = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(end) & ~uintptr_t(GC_BYTES_PER_BLOCK - 1));
    size_t total = end > start ? size_t(end - start) : 0;
    // Per ATB byte: 8 bits of ATB, 4 of FTB, 4 of CTB and 4 blocks of 16 bytes.
    size_t atb_len = total > 1 ? (total - 1) * 8 / 528 : 0;
    size_t bit_len = (atb_len * GC_BLOCKS_PER_ATB + 7) / 8;
    area->next = nullptr;
    area->gc_alloc_table_start = start;
    area->gc_alloc_table_byte_len = atb_len;
    area->gc_finaliser_table_start = start + atb_len + 1;
    area->gc_collect_table_start = area->gc_finaliser_table_start + bit_len;
    area->gc_pool_end = end;
    area->gc_pool_start = end - atb_len * GC_BLOCKS_PER_ATB * GC_BYTES_PER_BLOCK;
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
    KR_ASSERT(area->gc_collect_table_start + bit_len <= area->gc_pool_start || atb_len == 0);
    if (total > 0) {
        memset(start, 0, size_t(area->gc_collect_table_start + bit_len - start));
    }
}

// --- marking ---------------------------------------------------------------

// Marks the allocation [p] points at, if it is an unmarked head. Returns its
// area and block through the out-parameters when it was newly marked.
inline bool mark_if_head(const void *p, kr_state_mem_area_t **area_out, size_t *block_out) {
    uintptr_t w = reinterpret_cast<uintptr_t>(p);
    if ((w & (GC_BYTES_PER_BLOCK - 1)) != 0 || w <= pools_below || w >= pools_high) {
        return false;
    }
    kr_state_mem_area_t *a = area_of(p);
    if (a == nullptr) {
        return false;
    }
    size_t block = block_of(a, p);
    if (atb_get(a, block) != AT_HEAD) {
        return false;
    }
    atb_set(a, block, AT_MARK);
    *area_out = a;
    *block_out = block;
    return true;
}

// Scans the words of the marked allocation [block] of [area] and everything
// reachable from it, using the mark stack; heads that do not fit on the
// stack stay marked and are found again by the overflow rescan.
void trace(kr_state_mem_area_t *area, size_t block) {
    kr_state_mem_t &m = mem();
    size_t sp = 0;
    for (;;) {
        if (bit_get(area->gc_collect_table_start, block)) {
            size_t n = alloc_blocks(area, block);
            KR_ASSERT(block_ptr(area, block + n) <= area->gc_pool_end);
            void *const *words = reinterpret_cast<void *const *>(block_ptr(area, block));
            for (size_t i = 0; i < n * GC_WORDS_PER_BLOCK; i++) {
                kr_state_mem_area_t *ca;
                size_t cb;
                if (mark_if_head(words[i], &ca, &cb)) {
                    if (sp < GC_MARK_STACK_SIZE) {
                        m.gc_block_stack[sp] = cb;
                        m.gc_area_stack[sp] = ca;
                        sp++;
                    } else {
                        m.gc_stack_overflow = 1;
                    }
                }
            }
        }
        if (sp == 0) {
            return;
        }
        sp--;
        block = m.gc_block_stack[sp];
        area = m.gc_area_stack[sp];
    }
}

void mark_from(const void *p) {
    kr_state_mem_area_t *a;
    size_t block;
    if (mark_if_head(p, &a, &block)) {
        trace(a, block);
    }
}

// Rescans from every marked head until no overflow is left.
void rescan_overflow() {
    while (mem().gc_stack_overflow) {
        mem().gc_stack_overflow = 0;
        for (kr_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
            size_t total = area_blocks(a);
            for (size_t b = 0; b < total; b++) {
                if (atb_get(a, b) == AT_MARK) {
                    trace(a, b);
                }
            }
        }
    }
}

// A finaliser must never leave the collection half done (the lock bit set,
// nothing swept): anything it raises past its own handler stops here.
__attribute__((noinline)) void run_one_finaliser(void *obj) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gc_run_finaliser(obj);
        nlr_pop();
    }
}

void run_finalisers() {
    for (kr_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        if (a->gc_alloc_table_byte_len == 0) {
            continue;
        }
        uint8_t *ftb = a->gc_finaliser_table_start;
        size_t last_byte = a->gc_last_used_block / GC_BLOCKS_PER_FTB;
        for (size_t i = 0; i <= last_byte; i++) {
            if (ftb[i] == 0) {
                // Four bytes at a time where the table holds no marks.
                while ((reinterpret_cast<uintptr_t>(ftb + i + 1) & 3) == 0 && i + 4 <= last_byte) {
                    uint32_t w;
                    memcpy(&w, __builtin_assume_aligned(ftb + i + 1, 4), sizeof(w));
                    if (w != 0) {
                        break;
                    }
                    i += 4;
                }
                continue;
            }
            for (size_t j = 0; j < GC_BLOCKS_PER_FTB; j++) {
                size_t block = i * GC_BLOCKS_PER_FTB + j;
                if (!bit_get(ftb, block) || atb_get(a, block) != AT_HEAD) {
                    continue;
                }
                void *obj = block_ptr(a, block);
                if (*static_cast<void **>(obj) != nullptr) {
                    run_one_finaliser(obj);
                }
                bit_clear(ftb, block);
            }
        }
    }
}

// Bit 0 and bit 1 of every 2-bit entry of a 32-bit ATB word.
constexpr uint32_t ATB_LOW_BITS = 0x55555555u;
constexpr uint32_t ATB_HIGH_BITS = 0xaaaaaaaau;
// The word-at-a-time sweep reads the entry of a word's first block in its
// low bits.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// The table of [summary] over every index below [N], made at compile time.
template <size_t N> constexpr std::array<uint16_t, N> summary_table(uint16_t (*summary)(unsigned)) {
    std::array<uint16_t, N> t{};
    for (unsigned i = 0; i < N; i++) {
        t[i] = summary(i);
    }
    return t;
}

// The sweep of one ATB byte, by the byte and whether the allocation before
// it is being freed (bit 8 of the index): the new byte (bits 0-7), whether
// the allocation running on past it is being freed (bit 8), the blocks that
// stay in use (bits 9-11) and the position of the last of them (bits 12-13).
constexpr uint16_t sweep_byte_summary(unsigned index) {
    unsigned byte = index & 0xff, out = 0, in_use = 0, last = 0;
    bool freeing = (index >> 8) != 0;
    for (unsigned j = 0; j < GC_BLOCKS_PER_ATB; j++) {
        unsigned kind = (byte >> (2 * j)) & 3, next = kind;
        if (kind == AT_HEAD) {
            next = AT_FREE;
            freeing = true;
        } else if (kind == AT_TAIL && freeing) {
            next = AT_FREE;
        } else if (kind == AT_MARK) {
            next = AT_HEAD;
            freeing = false;
        } else if (kind == AT_FREE) {
            freeing = false;
        }
        if (next != AT_FREE) {
            in_use++;
            last = j;
        }
        out |= next << (2 * j);
    }
    return uint16_t(out | unsigned(freeing) << 8 | in_use << 9 | last << 12);
}

constexpr std::array<uint16_t, 512> sweep_summary = summary_table<512>(sweep_byte_summary);
static_assert(sweep_summary[0x0f] == (0x05 | 2 << 9 | 1 << 12));  // two marked heads, two free blocks
static_assert(sweep_summary[0x1aa] == (0x00 | 1 << 8));           // tails of garbage
static_assert(sweep_summary[0x0aa] == (0xaa | 4 << 9 | 3 << 12)); // tails of a live allocation
static_assert(sweep_summary[0x0b9] == (0x90 | 2 << 9 | 3 << 12)); // garbage head and tail, live head and tail

// Blocks in use after the last sweep, over every area kept.
size_t blocks_in_use_after_sweep;

// True when the heap is more than half full: a collection then frees so
// little that the next one comes soon, and a bigger heap pays for itself.
bool heap_crowded(size_t in_use, size_t total) { return 2 * in_use > total; }

// True when the heap is more than a quarter full: while the heap is small
// next to the outer heap, growing it still pays (a collection costs its
// fixed roots and the live data, whatever the heap's size).
bool heap_busy(size_t in_use, size_t total) { return 4 * in_use > total; }

// The outer-heap room for growth that only saves collections, keeping
// 1 - 1/[fraction] of the outer heap for its other users.
size_t growth_room(unsigned fraction) {
    return gc_get_optional_growth_room ? gc_get_optional_growth_room(fraction) : 0;
}

// Blocks handed out since the last collection, and whether the collection
// running now was called for when fewer than half the heap's blocks had
// been handed out since the one before: the heap is too cut up for the
// sizes asked for, and collecting again soon would find the same.
size_t blocks_allocated_since_collect;
bool collecting_too_soon;
// Whether the collection running now was called for by an allocation that
// found no room (not by gc.collect() or an import).
bool collecting_to_allocate;

// True when a heap of [total] blocks with [in_use] of them live leaves
// fewer than ROOMY_FREE_BLOCKS free after a collection: the next one comes
// after that many blocks have been handed out, and a collection's fixed
// costs (the roots, the live data, the dead stacks cleared, the sweep) are
// then spread over too few allocations. Growth that only saves collections
// takes the heap towards that room in one area, while the outer heap is
// under a quarter used: a request that later needs the heap to double
// (a big table that no area has a run for) still finds its room within
// half of the outer heap.
constexpr size_t ROOMY_FREE_BLOCKS = 4096; // 64 KB
bool heap_short_of_room(size_t in_use, size_t total) { return total < in_use + ROOMY_FREE_BLOCKS; }

size_t heap_blocks() {
    size_t total = 0;
    for (kr_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        total += area_blocks(a);
    }
    return total;
}

// Frees every unmarked allocation and unmarks the rest, a table byte at a
// time; an added area left empty goes back to the outer heap unless the rest
// would then be crowded, busy or (in a collection made to allocate) short of
// room: it would only be taken again at once.
void sweep() {
    ++gc_free_epoch;
    size_t in_use_total = 0;
    bool any_empty = false;
    for (kr_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        uint8_t *atb = a->gc_alloc_table_start;
        size_t len = a->gc_alloc_table_byte_len;
        size_t end = len == 0 ? 0 : a->gc_last_used_block / GC_BLOCKS_PER_ATB + 1;
        if (end > len) {
            end = len;
        }
        unsigned freeing = 0;
        size_t in_use = 0, last_used = 0;
        for (size_t i = 0; i < end; i++) {
            // Sixteen blocks at a time where a table word is wholly free,
            // wholly live (marked heads and their tails) or wholly garbage
            // (unmarked heads and their tails).
            while ((reinterpret_cast<uintptr_t>(atb + i) & 3) == 0 && i + 4 <= end) {
                uint32_t w;
                memcpy(&w, __builtin_assume_aligned(atb + i, 4), sizeof(w));
                if (w == 0) {
                    freeing = 0;
                } else if ((w & ATB_HIGH_BITS) == ATB_HIGH_BITS && (freeing == 0 || (w & 3) == AT_MARK)) {
                    w &= ~((w & ATB_LOW_BITS) << 1);
                    memcpy(__builtin_assume_aligned(atb + i, 4), &w, sizeof(w));
                    freeing = 0;
                    in_use += 4 * GC_BLOCKS_PER_ATB;
                    last_used = (i + 4) * GC_BLOCKS_PER_ATB - 1;
                } else if (((w ^ (w >> 1)) & ATB_LOW_BITS) == ATB_LOW_BITS && (freeing != 0 || (w & 3) == AT_HEAD)) {
                    memset(atb + i, 0, sizeof(w));
                    freeing = 1;
                } else {
                    break;
                }
                i += 4;
            }
            if (i >= end) {
                break;
            }
            if (atb[i] == 0) {
                freeing = 0;
                continue;
            }
            unsigned sum = sweep_summary[atb[i] | freeing << 8];
            atb[i] = uint8_t(sum);
            freeing = (sum >> 8) & 1;
            unsigned kept = (sum >> 9) & 7;
            if (kept != 0) {
                in_use += kept;
                last_used = i * GC_BLOCKS_PER_ATB + ((sum >> 12) & 3);
            }
        }
        a->gc_last_used_block = last_used;
        in_use_total += in_use;
        any_empty = any_empty || (in_use == 0 && a != &mem().area);
    }
    blocks_in_use_after_sweep = in_use_total;
    if (!any_empty) {
        return;
    }
    size_t total = heap_blocks();
    kr_state_mem_area_t *prev = &mem().area;
    for (kr_state_mem_area_t *a = prev->next; a != nullptr;) {
        kr_state_mem_area_t *next = a->next;
        size_t rest = total - area_blocks(a);
        bool would_grow = heap_busy(in_use_total, rest) ||
                          (collecting_to_allocate && heap_short_of_room(in_use_total, rest));
        if (a->gc_last_used_block == 0 && atb_get(a, 0) == AT_FREE && !collecting_too_soon &&
            !heap_crowded(in_use_total, rest) && !(would_grow && growth_room(4) > 0)) {
            total -= area_blocks(a);
            prev->next = next;
            port_free(a);
        } else {
            prev = a;
        }
        a = next;
    }
    note_pool_bounds();
}

// Begins a collection without marking any root.
void begin_collection() {
    KR_ASSERT((lock_word() & LOCK_COLLECTING) == 0);
    lock_word() |= LOCK_COLLECTING;
    mem().gc_stack_overflow = 0;
}

// Adds an area big enough for [n_blocks] (and normally as big as the whole
// heap, so the heap doubles), within what the outer heap can supply. The
// outer heap's bound is only an upper limit: once it is split up its largest
// piece may be smaller, so a refused size is retried in steps of an eighth
// down to the bare need; a smaller area beats a MemoryError. Growth that
// only saves collections ([optional]) keeps at least half of the outer heap
// for its other users. [want_blocks] asks for a bigger area than the heap
// (growth to a given room in one area rather than by doublings).
bool try_add_heap(size_t n_blocks, unsigned optional_fraction = 0, size_t want_blocks = 0) {
    size_t needed = gc_area_size_for_blocks(n_blocks);
    size_t avail = gc_get_max_new_split();
    if (optional_fraction != 0) {
        avail = std::min(avail, growth_room(optional_fraction));
    }
    if (needed > avail) {
        return false;
    }
    size_t total_blocks = 0;
    for (kr_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        total_blocks += area_blocks(a);
    }
    size_t size = gc_area_size_for_blocks(std::max(total_blocks, want_blocks));
    if (size < needed) {
        size = needed;
    }
    if (size > avail) {
        size = avail;
    }
    size_t step = (size / 8) & ~size_t(GC_BYTES_PER_BLOCK - 1);
    for (;;) {
        void *p = port_malloc(size, false);
        if (p != nullptr) {
            gc_add(p, static_cast<uint8_t *>(p) + size);
            return true;
        }
        if (size == needed) {
            return false;
        }
        size = step != 0 && size > needed + step ? size - step : needed;
    }
}

// What the first-fit search needs to know about one ATB byte (four blocks,
// the lowest first): the free blocks it starts with, the free blocks it ends
// with, and for k = 1..3 where a count started inside the byte first reaches
// k (4: never). Packed as lead | trail << 3 | at1 << 6 | at2 << 9 | at3 << 12.
constexpr uint16_t atb_byte_summary(unsigned byte) {
    unsigned lead = 0, trail = 0, at[4] = {4, 4, 4, 4}, run = 0;
    bool leading = true;
    for (unsigned j = 0; j < GC_BLOCKS_PER_ATB; j++) {
        bool is_free = ((byte >> (2 * j)) & 3) == AT_FREE;
        run = is_free ? run + 1 : 0;
        leading = leading && is_free;
        lead += leading ? 1 : 0;
        for (unsigned k = 1; k <= 3; k++) {
            if (run >= k && at[k] == 4) {
                at[k] = j;
            }
        }
    }
    trail = run;
    return uint16_t(lead | trail << 3 | at[1] << 6 | at[2] << 9 | at[3] << 12);
}

constexpr std::array<uint16_t, 256> atb_summary = summary_table<256>(atb_byte_summary);
static_assert(atb_summary[0] == (4 | 4 << 3 | 0 << 6 | 1 << 9 | 2 << 12));
static_assert(atb_summary[0x55] == (0 | 0 << 3 | 4 << 6 | 4 << 9 | 4 << 12));
static_assert(atb_summary[0x41] == (0 | 0 << 3 | 1 << 6 | 2 << 9 | 4 << 12)); // used, free, free, used


// What earlier searches for several blocks learnt, per area: for each
// request size n from 2 to 8, small[n - 2] is an ATB byte before which no
// run of n free blocks starts (nor, then, any longer run: a search for n
// may start at the highest entry for n or less); each big entry says the
// same for big_n blocks or more, for longer requests (several sizes at once:
// a program whose big requests vary in length, such as the digits of big
// integers, keeps what it learnt about each). Allocating only uses blocks
// up, so what a search
// found stays true. A free makes new runs only through the blocks it frees:
// a run of n blocks through block [first] starts at first - n + 1 or later,
// and the entries are lowered to where that can be. A search starts at the
// entry instead of at gc_last_free_atb_index and finds the run the full
// search would. Indices fit 16 bits: an area's table is far shorter than
// 64 K. 8 areas x 36 bytes of static storage and the entry used last.
constexpr size_t SMALL_RUNS = 7; // request sizes 2 .. 8
constexpr size_t MAX_SMALL_RUN = SMALL_RUNS + 1;
constexpr size_t BIG_RUNS = 4;   // a request of n blocks uses entry n % BIG_RUNS
struct run_hint_t {
    const kr_state_mem_area_t *area;
    uint16_t small[SMALL_RUNS];
    uint16_t big_n[BIG_RUNS];     // 0: an unused entry
    uint16_t big_index[BIG_RUNS];
};
constexpr size_t RUN_HINTS = 8;
run_hint_t run_hints[RUN_HINTS];
run_hint_t *last_hint = &run_hints[0]; // always one of run_hints

// The entry of [a] (null: the first unused entry), or null.
run_hint_t *run_hint_of(const kr_state_mem_area_t *a) {
    if (last_hint->area == a) {
        return last_hint;
    }
    for (run_hint_t &h : run_hints) {
        if (h.area == a) {
            last_hint = &h;
            return &h;
        }
    }
    return nullptr;
}

void forget_run_hint(const kr_state_mem_area_t *a) {
    if (run_hint_t *h = run_hint_of(a)) {
        h->area = nullptr;
    }
}

void forget_run_hints() {
    for (run_hint_t &h : run_hints) {
        h.area = nullptr;
    }
}

// Where a search for [n_blocks] (at least 2) may start, at the earliest.
inline size_t run_hint_start(const run_hint_t *h, size_t n_blocks) {
    size_t top = std::min(n_blocks, MAX_SMALL_RUN) - 2;
    size_t start = h->small[top];
    for (size_t k = 0; k < top; k++) {
        start = std::max<size_t>(start, h->small[k]);
    }
    if (n_blocks > MAX_SMALL_RUN) {
        for (size_t k = 0; k < BIG_RUNS; k++) {
            if (h->big_n[k] != 0 && n_blocks >= h->big_n[k] && h->big_index[k] > start) {
                start = h->big_index[k];
            }
        }
    }
    return start;
}

// A fresh entry for [a]: a free one, or the slot of its own address.
__attribute__((noinline)) run_hint_t *new_run_hint(const kr_state_mem_area_t *a) {
    run_hint_t *h = run_hint_of(nullptr);
    if (h == nullptr) {
        h = &run_hints[(reinterpret_cast<uintptr_t>(a) / sizeof(void *)) % RUN_HINTS];
    }
    *h = run_hint_t{a, {}, {}, {}};
    last_hint = h;
    return h;
}

// Records in [h], the entry of [a] or null for none yet, that no run of
// [n_blocks] (at least 2) or more starts in [a] before ATB byte
// [atb_index], which is not below where the search started.
inline void note_run_hint(run_hint_t *h, const kr_state_mem_area_t *a, size_t n_blocks, size_t atb_index) {
    if (atb_index > 0xffff) {
        return;
    }
    if (h == nullptr) {
        h = new_run_hint(a);
    }
    uint16_t index = uint16_t(atb_index);
    if (n_blocks <= MAX_SMALL_RUN) {
        h->small[n_blocks - 2] = index;
    } else if (n_blocks <= 0xffff) {
        // The entry of this size, or the one it replaces.
        size_t k = n_blocks % BIG_RUNS;
        h->big_n[k] = uint16_t(n_blocks);
        h->big_index[k] = index;
    }
}

// Lowers the entry of [a] after blocks from [first] on became free.
void lower_run_hint(const kr_state_mem_area_t *a, size_t first) {
    run_hint_t *h = run_hint_of(a);
    if (h == nullptr) {
        return;
    }
    size_t low = first >= MAX_SMALL_RUN - 1 ? (first - (MAX_SMALL_RUN - 1)) / GC_BLOCKS_PER_ATB : 0;
    for (uint16_t &s : h->small) {
        s = uint16_t(std::min<size_t>(s, low));
    }
    for (size_t k = 0; k < BIG_RUNS; k++) {
        size_t n = h->big_n[k];
        if (n == 0) {
            continue;
        }
        size_t big_low = first >= n - 1 ? (first - (n - 1)) / GC_BLOCKS_PER_ATB : 0;
        h->big_index[k] = uint16_t(std::min<size_t>(h->big_index[k], big_low));
    }
}

// The first fit for one block in [a], from gc_last_free_atb_index on: the
// block through [end_block]. An area without one is marked as full for
// later one-block searches.
inline bool find_one(kr_state_mem_area_t *a, size_t *end_block) {
    const uint8_t *atb = a->gc_alloc_table_start;
    const size_t len = a->gc_alloc_table_byte_len;
    for (size_t i = a->gc_last_free_atb_index; i < len;) {
        unsigned at = (atb_summary[atb[i]] >> 6) & 7; // the byte's first free block
        if (at < GC_BLOCKS_PER_ATB) {
            *end_block = i * GC_BLOCKS_PER_ATB + at;
            return true;
        }
        i++;
        // Sixteen blocks in use at a time.
        while ((reinterpret_cast<uintptr_t>(atb + i) & 3) == 0 && i + 4 <= len) {
            uint32_t w;
            memcpy(&w, __builtin_assume_aligned(atb + i, 4), sizeof(w));
            if (((w | (w >> 1)) & ATB_LOW_BITS) != ATB_LOW_BITS) {
                break;
            }
            i += 4;
        }
    }
    a->gc_last_free_atb_index = len;
    return false;
}

// The first fit for [n_blocks] (at least 2) in [a]: the last block of the
// run through [end_block]. The table is read a byte at a time through
// atb_summary, and a word at a time where an aligned word is wholly used
// or, for long requests, wholly free: the run found is the one the
// block-by-block count would find.
__attribute__((always_inline)) inline bool find_several(kr_state_mem_area_t *a, size_t n_blocks, size_t *end_block) {
    run_hint_t *h = run_hint_of(a);
    size_t n_free = 0;
    const size_t len = a->gc_alloc_table_byte_len;
    const uint8_t *atb = a->gc_alloc_table_start;
    size_t i = a->gc_last_free_atb_index;
    if (h != nullptr) {
        i = std::max(i, run_hint_start(h, n_blocks));
    }
    while (i < len) {
        if ((reinterpret_cast<uintptr_t>(atb + i) & 3) == 0 && i + 4 <= len) {
            uint32_t w;
            memcpy(&w, __builtin_assume_aligned(atb + i, 4), sizeof(w));
            if (((w | (w >> 1)) & ATB_LOW_BITS) == ATB_LOW_BITS) {
                n_free = 0; // sixteen blocks in use
                i += 4;
                continue;
            }
            if (w == 0 && n_free + 4 * GC_BLOCKS_PER_ATB < n_blocks) {
                n_free += 4 * GC_BLOCKS_PER_ATB;
                i += 4;
                continue;
            }
        }
        unsigned sum = atb_summary[atb[i]];
        unsigned lead = sum & 7;
        size_t end = SIZE_MAX;
        if (n_free + lead >= n_blocks) {
            end = i * GC_BLOCKS_PER_ATB + (n_blocks - n_free - 1);
        } else if (n_blocks <= 3) {
            unsigned at = (sum >> (3 * (n_blocks + 1))) & 7;
            if (at < GC_BLOCKS_PER_ATB) {
                end = i * GC_BLOCKS_PER_ATB + at;
            }
        }
        if (end != SIZE_MAX) {
            // The run is about to be used: the next run this long starts
            // after it.
            note_run_hint(h, a, n_blocks, (end + 1) / GC_BLOCKS_PER_ATB);
            *end_block = end;
            return true;
        }
        n_free = lead == GC_BLOCKS_PER_ATB ? n_free + GC_BLOCKS_PER_ATB : (sum >> 3) & 7;
        i++;
    }
    note_run_hint(h, a, n_blocks, len);
    return false;
}

// First fit for [n_blocks] from gc_last_free_area on; returns the area and
// the last block of the run.
kr_state_mem_area_t *find_run(size_t n_blocks, size_t *end_block) {
    for (kr_state_mem_area_t *a = mem().gc_last_free_area; a != nullptr; a = a->next) {
        if (n_blocks == 1 ? find_one(a, end_block) : find_several(a, n_blocks, end_block)) {
            return a;
        }
    }
    return nullptr;
}

// A buffer of this many blocks or more that has to move to grow (a list
// being appended to, a text being built) goes to the start of a long free
// run: with the room after it free it grows in place from then on, without
// needing its old and its new size at once, and it keeps out of the short
// holes that small objects fill. The first run with room for ROOMY_FACTOR
// times the request is taken; when there is none, the longest. Every other
// request is first fit.
constexpr size_t BIG_BLOCKS = 128;
constexpr size_t ROOMY_FACTOR = 4;
// Allocations of up to this many blocks are zeroed inline.
constexpr size_t ZERO_INLINE_BLOCKS = 8;

// The area and last block for a big request. The table is read a word at a
// time where a word is wholly free or wholly in use, else a byte at a time:
// the free runs inside a table byte are too short to matter here.
kr_state_mem_area_t *find_roomy_run(size_t n_blocks, size_t *end_block) {
    kr_state_mem_area_t *best = nullptr;
    size_t best_len = 0, best_start = 0;
    const size_t roomy = n_blocks * ROOMY_FACTOR;
    for (kr_state_mem_area_t *a = &mem().area; a != nullptr && best_len < roomy; a = a->next) {
        const uint8_t *atb = a->gc_alloc_table_start;
        const size_t len = a->gc_alloc_table_byte_len;
        size_t run = 0, start = 0;
        auto end_run = [&]() {
            if (run > best_len) {
                best = a;
                best_len = run;
                best_start = start;
            }
        };
        for (size_t i = 0; i < len && best_len < roomy;) {
            if ((reinterpret_cast<uintptr_t>(atb + i) & 3) == 0 && i + 4 <= len) {
                uint32_t w;
                memcpy(&w, __builtin_assume_aligned(atb + i, 4), sizeof(w));
                if (w == 0) {
                    if (run == 0) {
                        start = i * GC_BLOCKS_PER_ATB;
                    }
                    run += 4 * GC_BLOCKS_PER_ATB;
                    i += 4;
                    continue;
                }
                if (((w | (w >> 1)) & ATB_LOW_BITS) == ATB_LOW_BITS) {
                    end_run(); // sixteen blocks in use
                    run = 0;
                    i += 4;
                    continue;
                }
            }
            unsigned sum = atb_summary[atb[i]];
            unsigned lead = sum & 7;
            if (run == 0) {
                start = i * GC_BLOCKS_PER_ATB;
            }
            run += lead;
            if (lead < GC_BLOCKS_PER_ATB) {
                end_run();
                run = (sum >> 3) & 7;
                start = (i + 1) * GC_BLOCKS_PER_ATB - run;
            }
            i++;
        }
        end_run();
    }
    if (best_len < n_blocks) {
        return nullptr;
    }
    *end_block = best_start + n_blocks - 1;
    return best;
}

bool lock_count_nonzero() { return (lock_word() & ~LOCK_COLLECTING) != 0; }

void free_blocks(kr_state_mem_area_t *a, size_t first, size_t last) { set_blocks(a, first, last, AT_FREE); }

// Bookkeeping after blocks starting at [first] of [a] became free.
void note_freed(kr_state_mem_area_t *a, size_t first) {
    lower_run_hint(a, first);
    if (a != mem().gc_last_free_area) {
        mem().gc_last_free_area = &mem().area;
    }
    if (first / GC_BLOCKS_PER_ATB < a->gc_last_free_atb_index) {
        a->gc_last_free_atb_index = first / GC_BLOCKS_PER_ATB;
    }
}

// The area holding the head block at [ptr]; anything else is a fault.
kr_state_mem_area_t *head_area(const void *ptr, size_t *block) {
    kr_state_mem_area_t *a = area_of(ptr);
    KR_ASSERT(a != nullptr && (reinterpret_cast<uintptr_t>(ptr) & (GC_BYTES_PER_BLOCK - 1)) == 0);
    *block = block_of(a, ptr);
    return a;
}

} // namespace

// Enters safe mode when an allocation is attempted with no heap; a build
// without a supervisor (unit tests) stops instead.
enum safe_mode_t : int;
extern void reset_into_safe_mode(safe_mode_t reason) __attribute__((weak));
static constexpr int SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3;

void gc_init(void *start, void *end) {
    ++gc_free_epoch;
    area_init(&mem().area, static_cast<uint8_t *>(start), static_cast<uint8_t *>(end));
    mem().gc_last_free_area = &mem().area;
    mem().gc_stack_overflow = 0;
    lock_word() = 0;
    mem().gc_auto_collect_enabled = 1;
    blocks_allocated_since_collect = 0;
    forget_run_hints();
    note_pool_bounds();
}

void gc_deinit(void) {
    gc_sweep_all();
    memset(&mem().area, 0, sizeof(mem().area));
    mem().gc_last_free_area = nullptr;
    note_pool_bounds();
}

void gc_add(void *start, void *end) {
    auto *area = static_cast<kr_state_mem_area_t *>(start);
    area_init(area, static_cast<uint8_t *>(start) + sizeof(kr_state_mem_area_t), static_cast<uint8_t *>(end));
    forget_run_hint(area);
    kr_state_mem_area_t *last = &mem().area;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = area;
    note_pool_bounds();
}

namespace {

// Zeroes the [n_blocks] blocks at [p]: a few blocks word by word (the
// barrier keeps the compiler from making the loop a library call), more
// through memset.
inline void zero_blocks(void *p, size_t n_blocks) {
    if (n_blocks > ZERO_INLINE_BLOCKS) {
        memset(p, 0, n_blocks * GC_BYTES_PER_BLOCK);
        return;
    }
    uint32_t *w = static_cast<uint32_t *>(p);
    uint32_t *const end = w + n_blocks * (GC_BYTES_PER_BLOCK / sizeof(uint32_t));
    do {
        w[0] = 0;
        w[1] = 0;
        w[2] = 0;
        w[3] = 0;
        w += 4;
        __asm__("" : "+r"(w));
    } while (w != end);
}

// ATB byte patterns of one allocation's entries in a table byte: run_head
// [p0 * 4 + p1] has the head at entry p0 and tails up to entry p1 (p0 <=
// p1), run_tails[p1] tails from entry 0 to p1.
constexpr uint16_t run_head_pattern(unsigned index) {
    unsigned p0 = index / GC_BLOCKS_PER_ATB, p1 = index % GC_BLOCKS_PER_ATB, byte = 0;
    for (unsigned j = p0; j <= p1; j++) {
        byte |= unsigned(j == p0 ? AT_HEAD : AT_TAIL) << (2 * j);
    }
    return uint16_t(byte);
}
constexpr uint16_t run_tails_pattern(unsigned p1) { return uint16_t(ALL_TAILS >> (2 * (3 - p1))); }
constexpr std::array<uint16_t, 16> run_head = summary_table<16>(run_head_pattern);
constexpr std::array<uint16_t, 4> run_tails = summary_table<4>(run_tails_pattern);
static_assert(run_head[0] == 0x01 && run_head[1 * 4 + 3] == 0xa4 && run_head[3 * 4 + 3] == 0x40 && run_head[2] == 0x29);
static_assert(run_tails[0] == 0x02 && run_tails[3] == 0xaa);

// Marks the free blocks [start, end] of [a] as one allocation: a head and
// its tails, a table byte at a time (free blocks are zero in the table).
inline void mark_run(kr_state_mem_area_t *a, size_t start, size_t end) {
    uint8_t *t = a->gc_alloc_table_start + start / GC_BLOCKS_PER_ATB;
    uint8_t *const last = a->gc_alloc_table_start + end / GC_BLOCKS_PER_ATB;
    size_t p0 = start % GC_BLOCKS_PER_ATB;
    if (t == last) {
        *t = uint8_t(*t | run_head[p0 * GC_BLOCKS_PER_ATB + end % GC_BLOCKS_PER_ATB]);
        return;
    }
    *t = uint8_t(*t | run_head[p0 * GC_BLOCKS_PER_ATB + 3]);
    for (t++; t != last; t++) {
        *t = ALL_TAILS;
    }
    *t = uint8_t(*t | run_tails[end % GC_BLOCKS_PER_ATB]);
}

// Takes the run of [n_blocks] ending at block [end] of [a], which the
// first-fit search just found, as a new zeroed allocation.
__attribute__((always_inline)) inline void *claim_run(kr_state_mem_area_t *a, size_t end, size_t n_blocks,
                                                      unsigned alloc_flags) {
    blocks_allocated_since_collect += n_blocks;
    size_t start = end - n_blocks + 1;
    if (n_blocks == 1) {
        mem().gc_last_free_area = a;
        a->gc_last_free_atb_index = (end + 1) / GC_BLOCKS_PER_ATB;
    }
    if (a->gc_last_used_block < end) {
        a->gc_last_used_block = end;
    }
    mark_run(a, start, end);
    void *p = block_ptr(a, start);
    zero_blocks(p, n_blocks);
    // The finaliser bit of a free block is clear; its collect bit may be
    // left from an earlier allocation.
    uint8_t bit = uint8_t(1u << (start % GC_BLOCKS_PER_FTB));
    size_t byte = start / GC_BLOCKS_PER_FTB;
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        a->gc_finaliser_table_start[byte] |= bit;
    }
    uint8_t &collect = a->gc_collect_table_start[byte];
    collect = alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT ? uint8_t(collect & ~bit) : uint8_t(collect | bit);
    return p;
}

// claim_run for a run of several blocks, out of line.
__attribute__((noinline)) void *claim_several(kr_state_mem_area_t *a, size_t end, size_t n_blocks,
                                              unsigned alloc_flags) {
    return claim_run(a, end, n_blocks, alloc_flags);
}

// gc_alloc after the first search failed or could not be made (or any
// allocation of a buffer that outgrew its place, [growing]: a big one then
// goes where it has room to grow further): collections, growth, safe mode.
__attribute__((noinline)) void *allocate(size_t n_bytes, unsigned alloc_flags, bool growing) {
    size_t n_blocks = n_bytes / GC_BYTES_PER_BLOCK + (n_bytes % GC_BYTES_PER_BLOCK != 0);
    if (n_blocks == 0 || lock_word() != 0) {
        return nullptr;
    }
    bool collected = !mem().gc_auto_collect_enabled;
    bool added = false;
#if KR_GC_STRESS
    if (!collected && mem().gc_last_free_area != nullptr) {
        gc_collect();
        collected = true;
    }
#endif
    kr_state_mem_area_t *a;
    size_t end = 0;
    for (;;) {
        if (mem().gc_last_free_area == nullptr) {
            if (reset_into_safe_mode) {
                reset_into_safe_mode(safe_mode_t(SAFE_MODE_GC_ALLOC_OUTSIDE_VM));
            }
            kr_internal_fault();
        }
        a = growing && n_blocks >= BIG_BLOCKS ? find_roomy_run(n_blocks, &end) : find_run(n_blocks, &end);
        if (a != nullptr) {
            break;
        }
        if (!collected) {
            collecting_too_soon = 2 * blocks_allocated_since_collect < heap_blocks();
            collecting_to_allocate = true;
            gc_collect();
            collected = true;
            collecting_to_allocate = false;
            // A collection that leaves the heap crowded or short of room, or
            // one that came too soon, would soon be followed by another:
            // grow now, while the request fits anyway.
            bool too_soon = collecting_too_soon;
            collecting_too_soon = false;
            size_t in_use = blocks_in_use_after_sweep, total = heap_blocks();
            if (heap_crowded(in_use, total) && try_add_heap(n_blocks, 2)) {
                added = true;
            } else if (heap_short_of_room(in_use, total) &&
                       try_add_heap(n_blocks, 4, in_use + ROOMY_FREE_BLOCKS - total)) {
                added = true;
            } else if ((too_soon || heap_busy(in_use, total)) && try_add_heap(n_blocks, 4)) {
                added = true;
            }
        } else if (!added && try_add_heap(n_blocks)) {
            added = true;
        } else {
            return nullptr;
        }
    }
    return claim_several(a, end, n_blocks, alloc_flags);
}

} // namespace

// The common case inline: a run found from gc_last_free_area on without
// collecting or growing.
void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
#if !KR_GC_STRESS
    kr_state_mem_area_t *a = mem().gc_last_free_area;
    if (lock_word() == 0 && a != nullptr) {
        size_t end;
        if (n_bytes - 1 < GC_BYTES_PER_BLOCK) {
            for (; a != nullptr; a = a->next) {
                if (find_one(a, &end)) {
                    return claim_run(a, end, 1, alloc_flags);
                }
            }
        } else if (n_bytes != 0) {
            size_t n_blocks = n_bytes / GC_BYTES_PER_BLOCK + (n_bytes % GC_BYTES_PER_BLOCK != 0);
            for (; a != nullptr; a = a->next) {
                if (find_several(a, n_blocks, &end)) {
                    return claim_run(a, end, n_blocks, alloc_flags);
                }
            }
        }
    }
#endif
    return allocate(n_bytes, alloc_flags, false);
}

void gc_free(void *ptr) {
    if (lock_count_nonzero() || ptr == nullptr) {
        return;
    }
    kr_state_mem_area_t *a = area_of(ptr);
    if (a == nullptr) {
        return;
    }
    size_t block = block_of(a, ptr);
    unsigned kind = atb_get(a, block);
    ++gc_free_epoch;
    KR_ASSERT(block_ptr(a, block) == ptr &&
              (kind == AT_HEAD || (kind == AT_MARK && (lock_word() & LOCK_COLLECTING))));
    bit_clear(a->gc_finaliser_table_start, block);
    note_freed(a, block);
    free_blocks(a, block, block + alloc_blocks(a, block) - 1);
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (lock_word() != 0) {
        return nullptr;
    }
    size_t block;
    kr_state_mem_area_t *a = head_area(ptr, &block);
    KR_ASSERT(atb_get(a, block) == AT_HEAD);
    size_t m = n_bytes / GC_BYTES_PER_BLOCK + (n_bytes % GC_BYTES_PER_BLOCK != 0);
    size_t n = alloc_blocks(a, block);
    size_t f = 0, total = area_blocks(a);
    while (n + f < m && block + n + f < total && atb_get(a, block + n + f) == AT_FREE) {
        f++;
    }
    if (m == n) {
        return ptr;
    }
    if (m < n) {
        free_blocks(a, block + m, block + n - 1);
        note_freed(a, block + m);
        return ptr;
    }
    if (m <= n + f) {
        set_blocks(a, block + n, block + m - 1, AT_TAIL);
        if (a->gc_last_used_block < block + m - 1) {
            a->gc_last_used_block = block + m - 1;
        }
        memset(block_ptr(a, block + n), 0, (m - n) * GC_BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = 0;
    if (bit_get(a->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(a->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    void *moved = allocate(n_bytes, flags, true);
    if (moved == nullptr) {
        return nullptr;
    }
    memcpy(moved, ptr, n * GC_BYTES_PER_BLOCK);
    gc_free(ptr);
    return moved;
}

size_t gc_nbytes(const void *ptr) {
    kr_state_mem_area_t *a = area_of(ptr);
    if (a == nullptr || (reinterpret_cast<uintptr_t>(ptr) & (GC_BYTES_PER_BLOCK - 1)) != 0) {
        return 0;
    }
    size_t block = block_of(a, ptr);
    unsigned kind = atb_get(a, block);
    if (kind != AT_HEAD && kind != AT_MARK) {
        return 0;
    }
    return alloc_blocks(a, block) * GC_BYTES_PER_BLOCK;
}

void gc_collect_start(void) {
    begin_collection();
    // The roots of the state record: from the current namespaces to the
    // mount table (the rest of the record, from the mount table on, is
    // marked after the machine stack by gc_collect).
    gc_collect_root(kr_state_root_start(), KR_STATE_ROOT_WORDS);
    uint8_t *ps = kr_state_ctx.thread.pystack_start;
    uint8_t *pc = kr_state_ctx.thread.pystack_cur;
    if (ps != nullptr && pc > ps) {
        gc_collect_root(reinterpret_cast<void **>(ps), size_t(pc - ps) / sizeof(void *));
    }
}

// Root words may sit in stack redzones or other memory the sanitizer
// poisons; the collector reads them all on purpose.
__attribute__((no_sanitize("address")))
void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; i++) {
        mark_from(ptrs[i]);
    }
}

void gc_collect_ptr(void *ptr) { mark_from(ptr); }

void gc_collect_end(void) {
    rescan_overflow();
    run_finalisers();
    sweep();
    mem().gc_last_free_area = &mem().area;
    for (kr_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        a->gc_last_free_atb_index = 0;
    }
    forget_run_hints();
    blocks_allocated_since_collect = 0;
    lock_word() &= uint16_t(~LOCK_COLLECTING);
}

void gc_sweep_all(void) {
    begin_collection();
    gc_collect_end();
}

bool gc_is_locked(void) { return lock_word() != 0; }
void gc_lock(void) { lock_word() = uint16_t(lock_word() + LOCK_STEP); }
void gc_unlock(void) { lock_word() = uint16_t(lock_word() - LOCK_STEP); }

bool gc_ptr_on_heap(const void *ptr) { return area_of(ptr) != nullptr; }

bool gc_alloc_possible(void) { return mem().area.gc_pool_start != nullptr; }

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (kr_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        size_t total = area_blocks(a);
        info->total += size_t(a->gc_pool_end - a->gc_pool_start);
        size_t len = 0, run = 0;
        for (size_t b = 0; b < total; b++) {
            unsigned kind = atb_get(a, b);
            if (kind == AT_FREE) {
                info->free++;
                run++;
            } else {
                info->used++;
                len = kind == AT_TAIL ? len + 1 : 1;
            }
            bool at_end = b + 1 == total;
            unsigned next = at_end ? unsigned(AT_FREE) : atb_get(a, b + 1);
            if (kind != AT_FREE && (at_end || next == AT_FREE || next == AT_HEAD || next == AT_MARK)) {
                if (len == 1) {
                    info->num_1block++;
                } else if (len == 2) {
                    info->num_2block++;
                }
                if (len > info->max_block) {
                    info->max_block = len;
                }
            }
            if (at_end || next == AT_HEAD || next == AT_MARK) {
                if (run > info->max_free) {
                    info->max_free = run;
                }
                run = 0;
            }
        }
    }
    info->used *= GC_BYTES_PER_BLOCK;
    info->free *= GC_BYTES_PER_BLOCK;
    info->max_new_split = gc_get_max_new_split();
}
