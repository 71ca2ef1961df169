// The garbage-collected heap: a non-moving mark-and-sweep collector over
// 16-byte blocks, spread over one or more areas taken from the outer heap.
//
// Each area has three tables indexed by block number and a pool of blocks:
//   ATB  2 bits per block: 0 free, 1 head, 2 tail, 3 marked head
//   FTB  1 bit per block:  head of an allocation whose __del__ must run
//   CTB  1 bit per block:  head of an allocation whose words are scanned
// In its memory [start, end) an area is laid out as
//   ATB (A bytes) | gap byte | FTB (ceil(A/2)) | CTB (ceil(A/2)) | unused | pool (4A blocks)
// with A = floor((T - 1) / 66), T = (end & ~15) - start, and the pool ending
// exactly at end. Only a pointer to the first byte of an allocation keeps it
// alive.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr size_t GC_BYTES_PER_BLOCK = 16;
inline constexpr size_t GC_WORDS_PER_BLOCK = GC_BYTES_PER_BLOCK / sizeof(uintptr_t);
inline constexpr size_t GC_BLOCKS_PER_ATB = 4;   // 2 bits per block
inline constexpr size_t GC_BLOCKS_PER_FTB = 8;   // 1 bit per block (FTB and CTB)
inline constexpr size_t GC_MARK_STACK_SIZE = 64; // entries of each mark stack

// One area of the heap. The first area's record lives in the state record;
// an added area keeps its record in its own first bytes.
struct kr_state_mem_area_t {
    kr_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;   // the area has 4 x this many blocks
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;    // where the next search in this area starts
    size_t gc_last_used_block;        // sweeps and finaliser scans stop here
};
static_assert(sizeof(kr_state_mem_area_t) == 36, "area record is nine words on the board");

// The heap part of the interpreter's state record.
struct kr_state_mem_t {
    kr_state_mem_area_t area;                           // the first area
    int gc_stack_overflow;                              // the mark stack overflowed
    size_t gc_block_stack[GC_MARK_STACK_SIZE];          // mark stack: block numbers
    kr_state_mem_area_t *gc_area_stack[GC_MARK_STACK_SIZE]; // ... and their areas
    uint16_t gc_auto_collect_enabled;                   // collect when an allocation fails
    kr_state_mem_area_t *gc_last_free_area;             // null while no heap is set up
};
static_assert(offsetof(kr_state_mem_t, gc_stack_overflow) == 36 && offsetof(kr_state_mem_t, gc_block_stack) == 40 &&
                  offsetof(kr_state_mem_t, gc_area_stack) == 296 &&
                  offsetof(kr_state_mem_t, gc_auto_collect_enabled) == 552 &&
                  offsetof(kr_state_mem_t, gc_last_free_area) == 556 && sizeof(kr_state_mem_t) == 560,
              "heap state layout of the board");

// Moves on whenever an allocation may have ended: at every sweep, every
// explicit free and every new heap (a shrink in place gives back only the
// tail of an allocation that lives on). Something remembered about the
// contents of an allocation found by its address stays true while this
// number is unchanged.
extern uint32_t gc_free_epoch;

// Flags of gc_alloc.
enum : unsigned {
    GC_ALLOC_FLAG_HAS_FINALISER = 1,  // run __del__ before freeing
    GC_ALLOC_FLAG_DO_NOT_COLLECT = 2, // the contents hold no pointers
};

// Statistics of gc_info, in bytes unless noted.
struct gc_info_t {
    size_t total;         // pool bytes of all areas
    size_t used;          // bytes in head and tail blocks
    size_t free;          // bytes in free blocks
    size_t max_free;      // longest run of free blocks, in blocks
    size_t num_1block;    // allocations of exactly one block
    size_t num_2block;    // allocations of exactly two blocks
    size_t max_block;     // largest allocation, in blocks
    size_t max_new_split; // largest area the outer heap could still supply
};

// The outer-heap bytes an added area needs to hold [n_blocks] blocks,
// record and tables included.
constexpr size_t gc_area_size_for_blocks(size_t n_blocks) {
    if (n_blocks > (size_t(-1) - 128) / 17) {
        return size_t(-1); // no outer heap has that much
    }
    size_t b = (n_blocks + 3) & ~size_t(3);
    return (16 * b + b / 4 + 2 * ((b + 7) / 8) + 68) & ~size_t(15);
}
static_assert(gc_area_size_for_blocks(1) == 128);
static_assert(gc_area_size_for_blocks(1000) == 16560);
static_assert(gc_area_size_for_blocks(size_t(1) << 28) == size_t(-1));

// Sets the first area up over [start, end & ~15); enables auto-collection.
void gc_init(void *start, void *end);
// Runs every finaliser, releases added areas and forgets the heap: a later
// allocation is an allocation outside the interpreter.
void gc_deinit(void);
// Turns [start, end) into an area appended to the list (record at start).
void gc_add(void *start, void *end);

// Zeroed memory of at least [n_bytes], or null (0 bytes, locked, or full
// even after collecting and growing).
void *gc_alloc(size_t n_bytes, unsigned alloc_flags);
// Frees at once without running the finaliser. Ignores null, pointers
// outside the heap and calls while locked.
void gc_free(void *ptr);
// Resizes in place when it can; moves only when [allow_move]. Null means
// failure (the old allocation is intact) or a size of 0 (freed).
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
// Bytes of the allocation that starts at [ptr]; 0 for anything else.
size_t gc_nbytes(const void *ptr);

// A full collection from every root of the system (machine stack and
// registers included). Does nothing when called while a collection runs
// (from a finaliser).
void gc_collect(void);
// The steps of a collection, for code that adds its own roots.
void gc_collect_start(void);
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end(void);
// Frees everything, running every finaliser.
void gc_sweep_all(void);

// Runs the finaliser of the garbage object at [obj] (its first word, the
// type, is non-zero): its __del__, with any exception printed and dropped.
void gc_run_finaliser(void *obj);

bool gc_is_locked(void);
void gc_lock(void);
void gc_unlock(void);
bool gc_ptr_on_heap(const void *ptr);
bool gc_alloc_possible(void);
void gc_info(gc_info_t *info);
// The largest block the outer heap could supply now.
size_t gc_get_max_new_split(void);
// How much the heap may take from the outer heap only to collect less
// often: what keeps the outer heap's use below 1/[fraction] of it.
size_t gc_get_optional_growth_room(unsigned fraction);
