// The garbage-collected heap: the board's byte layout, allocation, the
// collector's roots, cycles, finalisers, growth by added areas, MemoryError,
// the lock word, resizing and statistics.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "heap_first_fit.h"
#include "port/supervisor/port.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/stackctrl.h"
#include "py/state.h"

extern void *port_malloc(size_t size, bool dma_capable);
extern void port_free(void *ptr);
size_t sim_system_heap_largest_free_block(void);
size_t port_heap_get_total_size(void);

// The collector's finaliser step, observed: every finalised object is a
// node_t whose id is logged. Defining it here keeps the runtime's __del__
// lookup out of this executable.
namespace {
std::vector<uintptr_t> finalised;
void (*during_finaliser)(void *obj) = nullptr;
} // namespace

void gc_run_finaliser(void *obj) {
    finalised.push_back(static_cast<uintptr_t *>(obj)[2]);
    if (during_finaliser != nullptr) {
        during_finaliser(obj);
    }
}

namespace {

int fake_type; // a non-null first word: "the type has been stored"

// One block: a type word, a link and an id.
struct node_t {
    void *type;
    node_t *next;
    uintptr_t id;
    void *other;
};
static_assert(sizeof(node_t) == GC_BYTES_PER_BLOCK);

char *thread_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

node_t *new_node(uintptr_t id, node_t *next = nullptr, bool finaliser = true) {
    auto *n = static_cast<node_t *>(gc_alloc(sizeof(node_t), finaliser ? unsigned(GC_ALLOC_FLAG_HAS_FINALISER) : 0u));
    if (n != nullptr) {
        n->type = &fake_type;
        n->next = next;
        n->id = id;
    }
    return n;
}

// Clears the dead part of the machine stack below the caller, so that a
// stale copy of a pointer left by a returned helper keeps nothing alive.
__attribute__((noinline)) void scrub_stack() {
    volatile uintptr_t junk[2048];
    for (size_t i = 0; i < 2048; i++) {
        junk[i] = 0;
    }
    (void)junk[0];
}

__attribute__((noinline)) void collect_clean() {
    scrub_stack();
    gc_collect();
}

bool finalised_has(uintptr_t id) {
    for (uintptr_t f : finalised) {
        if (f == id) {
            return true;
        }
    }
    return false;
}

const kr_obj_type_t *type_of(void *exc) { return static_cast<kr_obj_base_t *>(exc)->type; }

void string_sink(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }
// The message of a raised exception, as str() shows it.
std::string text_of(void *exc) {
    std::string out;
    kr_print_t print = {&out, string_sink};
    kr_obj_print_helper(&print, kr_obj_from_ptr(exc), PRINT_STR);
    return out;
}

gc_info_t info() {
    gc_info_t i;
    gc_info(&i);
    return i;
}

size_t area_count() {
    size_t n = 0;
    for (kr_state_mem_area_t *a = &kr_state_ctx.mem.area; a != nullptr; a = a->next) {
        n++;
    }
    return n;
}

// Structures that must die later are reached only through a root of the
// state record and handled inside helpers, so no copy of their pointers
// lingers in the test's own frame or registers.
node_t *&list_root() { return *reinterpret_cast<node_t **>(&kr_state_ctx.thread.dict_globals); }
void **&fan_root() { return *reinterpret_cast<void ***>(&kr_state_ctx.thread.dict_locals); }

constexpr size_t kArena = 8192; // the board's default first area

class Heap : public ::testing::Test {
protected:
    void SetUp() override {
        finalised.clear();
        during_finaliser = nullptr;
        saved_top_ = kr_state_ctx.thread.stack_top;
        saved_limit_ = kr_state_ctx.thread.stack_limit;
        kr_stack_set_top(thread_stack_top());
        kr_stack_set_limit(256 * 1024);
        kr_pystack_init(pystack_, pystack_ + sizeof(pystack_));
        gc_init(arena_, arena_ + kArena);
        // The set-up leaves the pool's addresses in dead frames that the
        // test's own frame will overlap; stale copies would keep garbage.
        scrub_stack();
    }
    void TearDown() override {
        list_root() = nullptr;
        fan_root() = nullptr;
        if (gc_alloc_possible()) {
            gc_deinit();
        }
        EXPECT_EQ(area_count(), 1u) << "added areas go back to the outer heap";
        kr_stack_set_top(saved_top_);
        kr_stack_set_limit(saved_limit_);
        during_finaliser = nullptr;
    }
    alignas(16) uint8_t arena_[kArena];
    alignas(8) uint8_t pystack_[256];
    char *saved_top_;
    size_t saved_limit_;
};

// --- layout ----------------------------------------------------------------

struct layout_case {
    size_t bytes;    // [start, start + bytes) handed to gc_init, start 16-aligned
    size_t atb;      // expected ATB bytes
    size_t ftb;      // offsets from start
    size_t ctb;
    size_t pool;
};

TEST(HeapLayout, FirstAreaTablesAndPoolSitWhereTheBoardPutsThem) {
    static const layout_case cases[] = {
        {8192, 124, 125, 187, 256},  // the default first area: 7936 pool bytes
        {2048, 31, 32, 48, 64},
        {1000, 15, 16, 24, 32},      // end rounded down to 992
        {66 * 3 + 16, 3, 4, 6, 16},  // odd ATB length: FTB and CTB round up
        {64, 0, 1, 1, 64},           // too small for one block
    };
    alignas(16) static uint8_t mem[8192];
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.bytes);
        memset(mem, 0xee, sizeof(mem));
        gc_init(mem, mem + c.bytes);
        const kr_state_mem_area_t &a = kr_state_ctx.mem.area;
        EXPECT_EQ(a.gc_alloc_table_start, mem);
        EXPECT_EQ(a.gc_alloc_table_byte_len, c.atb);
        EXPECT_EQ(a.gc_finaliser_table_start - mem, ptrdiff_t(c.ftb));
        EXPECT_EQ(a.gc_collect_table_start - mem, ptrdiff_t(c.ctb));
        EXPECT_EQ(a.gc_pool_start - mem, ptrdiff_t(c.pool));
        EXPECT_EQ(a.gc_pool_end, mem + (c.bytes & ~size_t(15)));
        EXPECT_EQ(size_t(a.gc_pool_end - a.gc_pool_start), c.atb * 64);
        size_t tables = c.ctb + (c.atb * 4 + 7) / 8;
        for (size_t i = 0; i < tables; i++) {
            ASSERT_EQ(mem[i], 0) << "table byte " << i << " is cleared";
        }
        EXPECT_EQ(kr_state_ctx.mem.gc_last_free_area, &kr_state_ctx.mem.area);
        EXPECT_EQ(kr_state_ctx.mem.gc_auto_collect_enabled, 1);
        EXPECT_EQ(info().total, c.atb * 64);
        gc_deinit();
    }
    EXPECT_FALSE(gc_alloc_possible());
}

TEST(HeapLayout, OuterHeapSizeForBlocks) {
    static const size_t cases[][2] = {
        {1, 128}, {4, 128}, {5, 192}, {512, 8512}, {1000, 16560}, {4096, 67648},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gc_area_size_for_blocks(c[0]), c[1]) << c[0] << " blocks";
    }
}

TEST(HeapLayout, AddedAreaKeepsItsRecordFirstAndHoldsTheBlocksItWasSizedFor) {
    alignas(16) static uint8_t first[256];
    alignas(16) static uint8_t added[17000];
    for (size_t blocks : {1, 3, 17, 250, 999, 1000}) {
        for (size_t misalign : {0, 8}) {
            SCOPED_TRACE(testing::Message() << blocks << " blocks, start +" << misalign);
            gc_init(first, first + sizeof(first));
            uint8_t *start = added + misalign;
            size_t size = gc_area_size_for_blocks(blocks);
            gc_add(start, start + size);
            auto *a = reinterpret_cast<kr_state_mem_area_t *>(start);
            ASSERT_EQ(kr_state_ctx.mem.area.next, a);
            EXPECT_EQ(a->next, nullptr);
            EXPECT_EQ(a->gc_alloc_table_start, start + sizeof(kr_state_mem_area_t));
            EXPECT_GE(a->gc_alloc_table_byte_len * 4, blocks);
            EXPECT_EQ(a->gc_pool_end, reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(start + size) & ~15u));
            EXPECT_GE(a->gc_pool_start, a->gc_collect_table_start + (a->gc_alloc_table_byte_len * 4 + 7) / 8);
            kr_state_ctx.mem.area.next = nullptr; // not from the outer heap: unlink by hand
            gc_deinit();
        }
    }
}

// --- allocation ------------------------------------------------------------

TEST_F(Heap, ZeroBytesGiveNullWithoutRaising) {
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_EQ(m_malloc(0), nullptr);
    EXPECT_EQ(m_malloc_without_collect(0), nullptr);
    EXPECT_EQ(info().used, 0u);
}

TEST_F(Heap, RequestsRoundUpToWholeBlocks) {
    void *one = gc_alloc(16, 0);
    void *two = gc_alloc(17, 0);
    void *three = gc_alloc(33, 0);
    EXPECT_EQ(gc_nbytes(one), 16u);
    EXPECT_EQ(gc_nbytes(two), 32u);
    EXPECT_EQ(gc_nbytes(three), 48u);
    EXPECT_EQ(static_cast<uint8_t *>(two) - static_cast<uint8_t *>(one), 16);
    EXPECT_EQ(static_cast<uint8_t *>(three) - static_cast<uint8_t *>(two), 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 16, 0u);
    gc_info_t i = info();
    EXPECT_EQ(i.num_1block, 1u);
    EXPECT_EQ(i.num_2block, 1u);
    EXPECT_EQ(i.max_block, 3u);
    EXPECT_EQ(i.used, 96u);
    EXPECT_EQ(gc_nbytes(static_cast<uint8_t *>(two) + 16), 0u) << "a tail is not an allocation";
}

TEST_F(Heap, MemoryIsZeroFilledEvenWhenReused) {
    auto *p = static_cast<uint8_t *>(m_malloc(100));
    memset(p, 0xa5, 100);
    m_free(p);
    auto *q = static_cast<uint8_t *>(m_malloc(100));
    EXPECT_EQ(q, p) << "first fit takes the freed run again";
    for (int i = 0; i < 112; i++) {
        ASSERT_EQ(q[i], 0) << i;
    }
    memset(q, 0x5a, 112);
    q = static_cast<uint8_t *>(m_realloc(q, 40)); // shrink: the tail is freed as it is
    q = static_cast<uint8_t *>(m_realloc(q, 112)); // grow in place again
    for (int i = 48; i < 112; i++) {
        ASSERT_EQ(q[i], 0) << "regrown byte " << i;
    }
    EXPECT_EQ(q[0], 0x5a);
}

TEST_F(Heap, FlagsSetTheFinaliserAndCollectTables) {
    const kr_state_mem_area_t &a = kr_state_ctx.mem.area;
    auto bit = [&](const uint8_t *table, void *p) {
        size_t block = size_t(static_cast<uint8_t *>(p) - a.gc_pool_start) / 16;
        return (table[block / 8] >> (block % 8)) & 1;
    };
    void *scanned = m_malloc(16);
    void *data = m_malloc_without_collect(16);
    void *fin = gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER | GC_ALLOC_FLAG_DO_NOT_COLLECT);
    EXPECT_EQ(bit(a.gc_collect_table_start, scanned), 1);
    EXPECT_EQ(bit(a.gc_finaliser_table_start, scanned), 0);
    EXPECT_EQ(bit(a.gc_collect_table_start, data), 0);
    EXPECT_EQ(bit(a.gc_collect_table_start, fin), 0);
    EXPECT_EQ(bit(a.gc_finaliser_table_start, fin), 1);
    size_t block = size_t(static_cast<uint8_t *>(scanned) - a.gc_pool_start) / 16;
    EXPECT_EQ((a.gc_alloc_table_start[block / 4] >> (2 * (block % 4))) & 3, 1) << "head";
}

TEST_F(Heap, PointersOutsideTheHeapAreIgnoredByFree) {
    int outside;
    m_free(&outside);
    m_free(nullptr);
    EXPECT_FALSE(gc_ptr_on_heap(&outside));
    void *p = m_malloc(16);
    EXPECT_TRUE(gc_ptr_on_heap(p));
    EXPECT_FALSE(gc_ptr_on_heap(arena_)) << "the tables are not the pool";
}

TEST_F(Heap, FreeingATailIsAnInternalFault) {
    auto *p = static_cast<uint8_t *>(m_malloc(32));
    EXPECT_DEATH(m_free(p + 16), "abort\\(\\)");
    EXPECT_DEATH(m_realloc(p + 16, 64), "abort\\(\\)");
}

// --- collection ------------------------------------------------------------

__attribute__((noinline)) void make_garbage_cycle(uintptr_t id) {
    node_t *a = new_node(id);
    node_t *b = new_node(id + 1, a);
    a->next = b;
}

TEST_F(Heap, UnreachableCyclesAreFreedReachableOnesSurvive) {
    node_t *a = new_node(1);
    node_t *b = new_node(2, a);
    a->next = b; // a reachable cycle, held by this frame
    make_garbage_cycle(10);
    make_garbage_cycle(20);
    collect_clean();
    EXPECT_TRUE(finalised_has(10) && finalised_has(11) && finalised_has(20) && finalised_has(21));
    EXPECT_FALSE(finalised_has(1) || finalised_has(2));
    EXPECT_EQ(finalised.size(), 4u);
    EXPECT_EQ(info().used, 2u * 16) << "only the reachable pair is left";
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->id + b->id, 3u);
    collect_clean();
    EXPECT_EQ(finalised.size(), 4u) << "a finaliser runs once";
}

__attribute__((noinline)) char *interior_pointer() {
    return reinterpret_cast<char *>(new_node(30)) + 1;
}

TEST_F(Heap, PointerIntoTheMiddleDoesNotKeepAnAllocationAlive) {
    char *volatile inside = interior_pointer();
    collect_clean();
    EXPECT_TRUE(finalised_has(30));
    EXPECT_NE(inside, nullptr);
}

TEST_F(Heap, OnlyThisFramesLocalsKeepObjectsAlive) {
    // Held in registers or spilled to this frame: both are scanned.
    node_t *held[8];
    for (uintptr_t i = 0; i < 8; i++) {
        held[i] = new_node(40 + i);
    }
    node_t *in_register = new_node(50);
    collect_clean();
    EXPECT_TRUE(finalised.empty());
    EXPECT_EQ(in_register->id, 50u);
    for (uintptr_t i = 0; i < 8; i++) {
        EXPECT_EQ(held[i]->id, 40 + i);
    }
}

__attribute__((noinline)) void root_in_state_and_pystack() {
    kr_state_ctx.thread.dict_globals = reinterpret_cast<kr_obj_dict_t *>(new_node(60));
    kr_state_ctx.vm.qstr_last_chunk = reinterpret_cast<char *>(new_node(61));
    auto **frame = static_cast<node_t **>(kr_pystack_alloc(8));
    frame[0] = new_node(62);
    make_garbage_cycle(70);
}

TEST_F(Heap, StateRecordAndFrameStackAreRoots) {
    root_in_state_and_pystack();
    collect_clean();
    EXPECT_FALSE(finalised_has(60) || finalised_has(61) || finalised_has(62));
    EXPECT_TRUE(finalised_has(70));
    kr_state_ctx.thread.dict_globals = nullptr;
    kr_state_ctx.vm.qstr_last_chunk = nullptr;
    kr_pystack_free(pystack_);
    collect_clean();
    EXPECT_TRUE(finalised_has(60) && finalised_has(61) && finalised_has(62));
}

__attribute__((noinline)) void build_list(size_t n) {
    for (size_t i = 0; i < n; i++) {
        list_root() = new_node(1000 + i, list_root());
    }
}

__attribute__((noinline)) void build_wide(size_t n) {
    // One scanned array of n pointers, each to a node that owns one more.
    fan_root() = static_cast<void **>(m_malloc(n * sizeof(void *)));
    for (size_t i = 0; i < n; i++) {
        node_t *leaf = new_node(5000 + i);
        node_t *mid = new_node(3000 + i);
        mid->other = leaf;
        fan_root()[i] = mid;
    }
}

// The list still counts down from 1199 and every fan entry still owns its leaf.
__attribute__((noinline)) bool structures_intact(size_t n_list, size_t n_fan) {
    size_t n = 0;
    for (node_t *p = list_root(); p != nullptr; p = p->next, n++) {
        if (p->id != 1000 + n_list - 1 - n) {
            return false;
        }
    }
    for (size_t i = 0; i < n_fan; i++) {
        auto *mid = static_cast<node_t *>(fan_root()[i]);
        if (mid->id != 3000 + i || static_cast<node_t *>(mid->other)->id != 5000 + i) {
            return false;
        }
    }
    return n == n_list;
}

TEST_F(Heap, DeepAndWideStructuresSurviveMarkStackOverflow) {
    build_list(200);
    build_wide(100); // 100 children pushed at once: more than the 64 entries
    collect_clean();
    EXPECT_TRUE(finalised.empty()) << finalised.size() << " live objects were freed";
    EXPECT_TRUE(structures_intact(200, 100));
    list_root() = nullptr;
    fan_root() = nullptr;
    collect_clean();
    EXPECT_EQ(finalised.size(), 400u);
    EXPECT_EQ(info().used, 0u);
}

node_t *outside_roots; // static data is no root of the collector

__attribute__((noinline)) void make_outside_rooted(uintptr_t id) { outside_roots = new_node(id); }

TEST_F(Heap, OtherPartsAddRootsThroughTheCollectionSteps) {
    make_outside_rooted(140);
    scrub_stack();
    gc_collect_start();
    gc_collect_ptr(outside_roots);
    gc_collect_end();
    EXPECT_TRUE(finalised.empty()) << "marked through gc_collect_ptr";
    void *words[2] = {nullptr, outside_roots};
    gc_collect_start();
    gc_collect_root(words, 2);
    gc_collect_end();
    EXPECT_TRUE(finalised.empty()) << "marked through gc_collect_root";
    gc_collect_start();
    gc_collect_end();
    EXPECT_EQ(finalised, (std::vector<uintptr_t>{140})) << "no root: freed";
    outside_roots = nullptr;
}

// --- finalisers ------------------------------------------------------------

__attribute__((noinline)) void finaliser_cases() {
    new_node(80);                                   // garbage: runs
    auto *untyped = new_node(81);
    untyped->type = nullptr;                        // type never stored: skipped
    m_free(new_node(82));                           // freed explicitly: skipped
    new_node(83, nullptr, false);                   // no finaliser mark
}

TEST_F(Heap, FinaliserRunsOnlyForTypedGarbageStillMarked) {
    finaliser_cases();
    collect_clean();
    EXPECT_EQ(finalised, (std::vector<uintptr_t>{80}));
    EXPECT_EQ(info().used, 0u);
}

TEST_F(Heap, SweepAllOnTeardownRunsEveryFinaliser) {
    node_t *live = new_node(90);
    node_t *other = new_node(91, live);
    kr_state_ctx.thread.dict_globals = reinterpret_cast<kr_obj_dict_t *>(other);
    gc_deinit();
    kr_state_ctx.thread.dict_globals = nullptr;
    EXPECT_EQ(finalised.size(), 2u);
    EXPECT_TRUE(finalised_has(90) && finalised_has(91));
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(kr_state_ctx.mem.gc_last_free_area, nullptr);
}

void *alloc_result;
void *freed_during;
void allocate_and_free(void *) {
    alloc_result = gc_alloc(16, 0);
    EXPECT_TRUE(gc_is_locked());
    if (freed_during != nullptr) {
        gc_free(freed_during);
        freed_during = nullptr;
    }
}

TEST_F(Heap, FinaliserCannotAllocateButMayFree) {
    alloc_result = &fake_type;
    void *kept = m_malloc(48); // reachable from this frame, so marked
    freed_during = kept;
    during_finaliser = allocate_and_free;
    make_garbage_cycle(100);
    collect_clean();
    EXPECT_EQ(alloc_result, nullptr);
    EXPECT_EQ(freed_during, nullptr);
    EXPECT_EQ(gc_nbytes(kept), 0u) << "the marked block was freed by the finaliser";
    EXPECT_EQ(info().used, 0u);
    EXPECT_FALSE(gc_is_locked());
}

int raise_token;
void raise_out(void *) { nlr_jump(&raise_token); }

TEST_F(Heap, FinaliserThatRaisesDoesNotStopTheCollection) {
    during_finaliser = raise_out;
    make_garbage_cycle(120);
    make_garbage_cycle(130);
    collect_clean();
    EXPECT_EQ(finalised.size(), 4u) << "every finaliser still ran";
    EXPECT_EQ(info().used, 0u) << "and every object was freed";
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(m_malloc(16), nullptr);
}

void collect_again(void *) { gc_collect(); }

TEST_F(Heap, FinaliserAskingForACollectionIsIgnoredSafely) {
    during_finaliser = collect_again; // a __del__ calling gc.collect()
    make_garbage_cycle(110);
    collect_clean();
    EXPECT_EQ(finalised.size(), 2u);
    EXPECT_EQ(info().used, 0u);
    EXPECT_FALSE(gc_is_locked());
}

// --- the lock --------------------------------------------------------------

TEST_F(Heap, LockForbidsAllocationAndFreeUntilUnlocked) {
    void *p = m_malloc(16);
    gc_lock();
    gc_lock();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(kr_state_ctx.thread.gc_lock_depth, 4);
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_realloc(p, 64, true), nullptr);
    gc_free(p);
    EXPECT_EQ(gc_nbytes(p), 16u) << "free is ignored while locked";
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        m_malloc(16);
        FAIL() << "no MemoryError";
    } else {
        // Nothing can be allocated for the message: the preallocated
        // exception carries the type alone.
        EXPECT_EQ(type_of(nlr.ret_val), &kr_type_MemoryError);
    }
    gc_unlock();
    EXPECT_TRUE(gc_is_locked());
    gc_unlock();
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    gc_free(p);
    EXPECT_EQ(gc_nbytes(p), 0u);
}

// --- resizing --------------------------------------------------------------

TEST_F(Heap, ReallocGrowsInPlaceWhenTheNextBlocksAreFree) {
    auto *p = static_cast<uint8_t *>(m_malloc(16));
    p[0] = 7;
    auto *q = static_cast<uint8_t *>(gc_realloc(p, 64, false));
    EXPECT_EQ(q, p);
    EXPECT_EQ(gc_nbytes(q), 64u);
    EXPECT_EQ(q[0], 7);
}

TEST_F(Heap, ReallocMovesOrRefusesWhenBlocked) {
    auto *p = static_cast<uint8_t *>(gc_alloc(32, GC_ALLOC_FLAG_HAS_FINALISER));
    void *wall = m_malloc(16);
    memset(p, 0x3c, 32);
    EXPECT_EQ(gc_realloc(p, 48, false), nullptr);
    EXPECT_EQ(gc_nbytes(p), 32u) << "refused: the allocation is intact";
    EXPECT_EQ(p[31], 0x3c);
    auto *q = static_cast<uint8_t *>(gc_realloc(p, 48, true));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(gc_nbytes(q), 48u);
    EXPECT_EQ(gc_nbytes(p), 0u) << "the old place is freed";
    EXPECT_EQ(q[31], 0x3c);
    EXPECT_EQ(q[32], 0);
    const kr_state_mem_area_t &a = kr_state_ctx.mem.area;
    size_t block = size_t(q - a.gc_pool_start) / 16;
    EXPECT_EQ((a.gc_finaliser_table_start[block / 8] >> (block % 8)) & 1, 1) << "flags move along";
    EXPECT_NE(wall, nullptr);
}

TEST_F(Heap, ReallocShrinkKeepsThePointerAndFreesTheTail) {
    auto *p = static_cast<uint8_t *>(m_malloc(64));
    void *after = m_malloc(16);
    EXPECT_EQ(m_realloc(p, 20), p);
    EXPECT_EQ(gc_nbytes(p), 32u);
    void *reuse = m_malloc(32);
    EXPECT_EQ(reuse, p + 32) << "the freed tail is allocatable again";
    EXPECT_EQ(m_realloc(p, 0), nullptr);
    EXPECT_EQ(gc_nbytes(p), 0u);
    EXPECT_NE(after, nullptr);
}

// --- growth and exhaustion -------------------------------------------------

__attribute__((noinline)) void fill_first_area_with_garbage() {
    for (size_t i = 0; i < kArena / 256 - 1; i++) { // 31 x 256 bytes: the whole pool
        gc_alloc(256, 0);
    }
}

// Allocates 10 KB, more than the first area holds, keeping no pointer;
// true when the last allocation landed outside the first area.
__attribute__((noinline)) bool fill_beyond_first_area(const uint8_t *first, size_t len) {
    void *last = nullptr;
    for (int i = 0; i < 40; i++) {
        last = m_malloc(256);
    }
    return !(last >= static_cast<const void *>(first) && last < static_cast<const void *>(first + len));
}

TEST_F(Heap, WithoutAutoCollectAFailedAllocationAddsAnArea) {
    kr_state_ctx.mem.gc_auto_collect_enabled = 0;
    size_t total = info().total;
    EXPECT_TRUE(fill_beyond_first_area(arena_, kArena));
    EXPECT_EQ(area_count(), 2u);
    EXPECT_GE(info().total, total + total) << "a new area is at least as big as the heap";
    EXPECT_EQ(info().used, 40u * 256);
    kr_state_ctx.mem.gc_auto_collect_enabled = 1;
    collect_clean();
    EXPECT_EQ(area_count(), 1u) << "an emptied added area is released";
    EXPECT_EQ(info().total, total);
    EXPECT_EQ(info().used, 0u);
}

// The collection comes first: the garbage it frees takes the requests,
// which then land in the first area (growth that only saves collections may
// still add an area).
TEST_F(Heap, WithAutoCollectGarbageIsReclaimedBeforeGrowing) {
    fill_first_area_with_garbage();
#if !KR_GC_STRESS
    EXPECT_EQ(info().free, 0u);
#endif
    for (int i = 0; i < 20; i++) {
        auto *p = static_cast<uint8_t *>(m_malloc(256));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p >= arena_ && p < arena_ + kArena) << "request " << i;
    }
}

// With no outer heap to spare for growth that only saves collections, the
// collection alone serves the requests.
TEST_F(Heap, WithAutoCollectAndNoRoomToSpareTheHeapStaysOneArea) {
    void *hog = port_malloc(port_heap_get_total_size() / 2, false);
    ASSERT_NE(hog, nullptr);
    size_t total = info().total;
    fill_first_area_with_garbage();
    for (int i = 0; i < 20; i++) {
        ASSERT_NE(m_malloc(256), nullptr);
    }
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(info().total, total);
    port_free(hog);
}

// Chains [n] live chunks of [bytes] from the list root.
__attribute__((noinline)) void keep_chunks(size_t n, size_t bytes) {
    for (size_t i = 0; i < n; i++) {
        auto *chunk = static_cast<node_t *>(m_malloc(bytes));
        chunk->next = list_root();
        list_root() = chunk;
    }
}

// Allocates [n] chunks of [bytes] and keeps none of them.
__attribute__((noinline)) void churn(size_t n, size_t bytes) {
    for (size_t i = 0; i < n; i++) {
        ASSERT_NE(m_malloc(bytes), nullptr);
    }
}

// A collection that leaves the heap more than a quarter full grows it, so that
// the next collection is not due after a few allocations; an added area
// that empties stays while the rest would be crowded without it, and goes
// once the live data is gone.
TEST_F(Heap, CrowdedHeapGrowsAtTheCollectionAndKeepsItsRoom) {
    size_t total = info().total;
    keep_chunks(20, 256); // 5 KB of the 7.75 KB pool stay live
    EXPECT_EQ(area_count(), 1u);
    churn(40, 256);
    EXPECT_EQ(area_count(), 2u) << "the first collection found the heap crowded";
    EXPECT_GE(info().total, 2 * total);
    collect_clean();
    EXPECT_EQ(area_count(), 2u) << "the first area alone would be crowded";
    EXPECT_EQ(info().used, 20u * 256);
    list_root() = nullptr;
    collect_clean();
    EXPECT_EQ(area_count(), 1u) << "room no longer needed goes back";
    EXPECT_EQ(info().total, total);
}

// Growth that only saves collections leaves half of the outer heap to its
// other users: past that, a crowded heap is collected as before.
TEST_F(Heap, CrowdedHeapGrowsOnlyWhileTheOuterHeapIsMostlyFree) {
    void *hog = port_malloc(port_heap_get_total_size() / 2, false);
    ASSERT_NE(hog, nullptr);
    keep_chunks(20, 256);
    churn(40, 256);
    EXPECT_EQ(area_count(), 1u);
    list_root() = nullptr;
    port_free(hog);
}

// A heap that leaves little free after a collection grows at once towards
// the room that spreads a collection over many allocations (64 KB free), in
// one area and only while the outer heap is under a quarter used, and no
// further once it has grown; a collection asked for outside allocation
// gives the room back once nothing lives in it.
TEST_F(Heap, HeapShortOfRoomGrowsOnceInOneArea) {
    keep_chunks(6, 256); // 1.5 KB live
    churn(200, 256);
    EXPECT_EQ(area_count(), 2u);
    size_t total = info().total;
    EXPECT_GT(total, 6 * kArena) << "one area far bigger than a doubling";
    EXPECT_LE(port_heap_get_used_size(), port_heap_get_total_size() / 4 + 16);
    churn(1000, 256); // several more collections
    EXPECT_EQ(area_count(), 2u);
    EXPECT_EQ(info().total, total);
    collect_clean();
    EXPECT_EQ(area_count(), 1u) << "the live chunks are all in the first area";
    list_root() = nullptr;
}

// Fills the first area with one-block chunks chained from the list root,
// [gap] blocks of garbage after each.
__attribute__((noinline)) void keep_spaced_chunks(size_t gap) {
    size_t blocks = kr_state_ctx.mem.area.gc_alloc_table_byte_len * 4;
    for (size_t b = 0; b + 1 + gap <= blocks; b += 1 + gap) {
        auto *chunk = static_cast<node_t *>(m_malloc(16));
        chunk->next = list_root();
        list_root() = chunk;
        ASSERT_NE(m_malloc(gap * 16), nullptr);
    }
}

// A heap that is mostly free but cut into holes that each take one request:
// collections come after less than half the heap was handed out, and the
// heap grows although it is not crowded.
TEST_F(Heap, HeapCollectedTooSoonGrows) {
    keep_spaced_chunks(13); // 1 live block in 14
    EXPECT_EQ(area_count(), 1u);
    churn(100, 7 * 16);
    EXPECT_EQ(area_count(), 2u);
    list_root() = nullptr;
}

// Chains 4000-byte chunks from the list root until MemoryError; returns
// how many fitted and what was raised.
__attribute__((noinline)) size_t exhaust_outer_heap(const kr_obj_type_t **raised) {
    size_t n = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        for (;;) {
            auto *chunk = static_cast<node_t *>(m_malloc(4000));
            chunk->next = list_root();
            list_root() = chunk;
            n++;
        }
    }
    *raised = type_of(nlr.ret_val);
    return n;
}

// Keeps two live chunks of [bytes] from the list root: more than the first
// area holds, so the second needs an added area. Fails the test on a
// MemoryError.
__attribute__((noinline)) void keep_two_chunks(size_t bytes) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        for (int i = 0; i < 2; i++) {
            auto *chunk = static_cast<node_t *>(m_malloc(bytes));
            chunk->next = list_root();
            list_root() = chunk;
        }
        nlr_pop();
    } else {
        ADD_FAILURE() << "MemoryError: " << text_of(nlr.ret_val);
    }
}

TEST_F(Heap, ExhaustingTheOuterHeapRaisesMemoryErrorAndTheHeapStaysUsable) {
    const kr_obj_type_t *raised = nullptr;
    size_t chunks = exhaust_outer_heap(&raised);
    EXPECT_EQ(raised, &kr_type_MemoryError);
    EXPECT_GT(area_count(), 2u);
    EXPECT_GT(chunks * 4000, size_t(100000)) << "most of the outer heap was used";
    EXPECT_NE(m_malloc(16), nullptr) << "small requests still fit";
    list_root() = nullptr;
    collect_clean();
    EXPECT_EQ(area_count(), 1u);
    EXPECT_NE(m_malloc(4000), nullptr);
}

// The outer heap reports a fixed bound, but once it is split up its largest
// piece can be smaller than the area the heap would like: an area that still
// holds the request is taken instead of failing.
TEST_F(Heap, SplitOuterHeapStillYieldsAnAreaForTheRequest) {
    const size_t preferred = gc_area_size_for_blocks(kArena / 16);
    ASSERT_GT(gc_get_max_new_split(), preferred);
    for (size_t hole : {size_t(6000), size_t(4400)}) {
        SCOPED_TRACE(hole);
        // Everything but a hole too small for the preferred area is taken.
        void *gap = port_malloc(hole, false);
        void *rest = port_malloc(sim_system_heap_largest_free_block(), false);
        ASSERT_TRUE(gap != nullptr && rest != nullptr);
        port_free(gap);
        ASSERT_LT(sim_system_heap_largest_free_block(), preferred);
        size_t total = info().total;
        keep_two_chunks(4000);
        EXPECT_EQ(area_count(), 2u);
        EXPECT_GE(info().total, total + 4000);
        EXPECT_LE(info().total, total + hole);
        list_root() = nullptr;
        collect_clean();
        EXPECT_EQ(area_count(), 1u);
        port_free(rest);
    }
}

TEST_F(Heap, RequestBeyondTheLargestSplitFailsWithoutGrowing) {
    size_t total = info().total;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        m_malloc(gc_get_max_new_split() + 1);
        FAIL() << "no MemoryError";
    } else {
        EXPECT_EQ(type_of(nlr.ret_val), &kr_type_MemoryError);
        EXPECT_EQ(text_of(nlr.ret_val), "memory allocation failed, allocating " +
                                            std::to_string(gc_get_max_new_split() + 1) + " bytes");
    }
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(info().total, total);
    EXPECT_EQ(m_malloc_maybe(size_t(-1)), nullptr) << "a size near the address space does not wrap";
}

TEST_F(Heap, InfoCountsRunsAndAllocationSizes) {
    void *a = m_malloc(16);
    void *b = m_malloc(32);
    void *c = m_malloc(16);
    void *d = m_malloc(80);
    m_free(b); // a 2-block hole between a and c
    gc_info_t i = info();
    EXPECT_EQ(i.total, 7936u);
    EXPECT_EQ(i.used, 16u + 16 + 80);
    EXPECT_EQ(i.free, 7936u - 112);
    EXPECT_EQ(i.max_free, 7936u / 16 - 9);
    EXPECT_EQ(i.num_1block, 2u);
    EXPECT_EQ(i.num_2block, 0u);
    EXPECT_EQ(i.max_block, 5u);
    EXPECT_EQ(i.max_new_split, gc_get_max_new_split());
    EXPECT_NE(a, c);
    EXPECT_NE(d, nullptr);
}

// --- a model ---------------------------------------------------------------

struct slot_model {
    size_t size = 0;  // bytes asked for; 0: empty slot
    uint8_t seed = 0; // contents are (seed + i) for i < size
};

bool contents_intact(const uint8_t *p, const slot_model &m) {
    for (size_t i = 0; i < m.size; i++) {
        if (p[i] != uint8_t(m.seed + i)) {
            return false;
        }
    }
    return true;
}

// Random allocations, frees, resizes and collections against a model: live
// allocations keep their bytes, never overlap (their patterns would clash),
// grown parts are zero, and the statistics add up.
TEST_F(Heap, RandomOperationsKeepTheHeapConsistent) {
    constexpr size_t kSlots = 60;
    // The slot table lives on the frame stack, which is a root.
    auto **slots = static_cast<uint8_t **>(kr_pystack_alloc(kSlots * sizeof(void *)));
    memset(slots, 0, kSlots * sizeof(void *));
    slot_model model[kSlots];
    uint32_t rng = 12345;
    auto next = [&](uint32_t n) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 8) % n;
    };
    size_t most_areas = 1;
    for (int step = 0; step < 4000; step++) {
        size_t k = next(kSlots);
        slot_model &m = model[k];
        uint32_t op = next(10);
        if (m.size == 0 || op < 3) {
            if (m.size != 0) {
                m_free(slots[k]);
            }
            size_t size = 1 + next(op == 0 ? 3000 : 200);
            unsigned flags = next(2) ? unsigned(GC_ALLOC_FLAG_DO_NOT_COLLECT) : 0u;
            slots[k] = static_cast<uint8_t *>(gc_alloc(size, flags));
            ASSERT_NE(slots[k], nullptr) << "step " << step;
            for (size_t i = 0; i < size; i++) {
                ASSERT_EQ(slots[k][i], 0) << "fresh memory is zero, step " << step;
            }
            m.size = size;
            m.seed = uint8_t(next(256));
            for (size_t i = 0; i < size; i++) {
                slots[k][i] = uint8_t(m.seed + i);
            }
        } else if (op < 5) {
            m_free(slots[k]);
            slots[k] = nullptr;
            m.size = 0;
        } else if (op < 8) {
            size_t size = 1 + next(400);
            bool allow_move = next(4) != 0;
            auto *q = static_cast<uint8_t *>(gc_realloc(slots[k], size, allow_move));
            if (q == nullptr) {
                ASSERT_FALSE(allow_move) << "step " << step;
                ASSERT_TRUE(contents_intact(slots[k], m)) << "a refused resize keeps the block, step " << step;
                continue;
            }
            size_t kept = size < m.size ? size : m.size;
            for (size_t i = 0; i < kept; i++) {
                ASSERT_EQ(q[i], uint8_t(m.seed + i)) << "step " << step;
            }
            size_t old_blocks_end = (m.size + 15) / 16 * 16;
            for (size_t i = old_blocks_end; i < size; i++) {
                ASSERT_EQ(q[i], 0) << "grown bytes are zero, step " << step;
            }
            slots[k] = q;
            m.size = size;
            for (size_t i = kept; i < size; i++) {
                q[i] = uint8_t(m.seed + i);
            }
        } else {
            gc_collect();
        }
        most_areas = std::max(most_areas, area_count());
        if (step % 97 == 0) {
            size_t live = 0;
            for (size_t j = 0; j < kSlots; j++) {
                if (model[j].size != 0) {
                    ASSERT_TRUE(contents_intact(slots[j], model[j])) << "slot " << j << ", step " << step;
                    ASSERT_GE(gc_nbytes(slots[j]), model[j].size);
                    live += gc_nbytes(slots[j]);
                }
            }
            gc_collect();
            ASSERT_EQ(info().used, live) << "after a collection only the live slots are used, step " << step;
        }
    }
    EXPECT_GT(most_areas, 1u) << "the heap grew and shrank along the way";
    for (size_t j = 0; j < kSlots; j++) {
        m_free(slots[j]);
    }
    kr_pystack_free(slots);
    collect_clean();
    EXPECT_EQ(info().used, 0u);
    EXPECT_EQ(area_count(), 1u) << "every added area went back";
}

// Allocation places every request exactly where the plain block-by-block
// first fit would, over free space of every shape: holes of each length at
// each offset within the table's bytes and words, long free stretches and
// fully used stretches.
TEST_F(Heap, AllocationIsExactFirstFitOverEveryHoleShape) {
    kr_state_ctx.mem.gc_auto_collect_enabled = 0;
    const kr_state_mem_area_t &a = kr_state_ctx.mem.area;
    const size_t blocks = a.gc_alloc_table_byte_len * 4;
    uint32_t rng = 99;
    auto next = [&](uint32_t n) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 8) % n;
    };
    for (int pattern = 0; pattern < 60; pattern++) {
        // Fill the area with one-block allocations, then free a random set
        // of holes: short ones mostly, some long.
        std::vector<void *> cells(blocks);
        for (size_t b = 0; b < blocks; b++) {
            cells[b] = gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_COLLECT);
            ASSERT_EQ(cells[b], a.gc_pool_start + 16 * b);
        }
        // Pattern 0 frees nothing before the hole that ends the area.
        for (size_t b = pattern == 0 ? blocks : next(8); b < blocks; b += 1 + next(pattern % 3 == 0 ? 200 : 12)) {
            size_t len = 1 + (next(4) == 0 ? next(70) : next(5));
            for (size_t k = b; k < b + len && k < blocks; k++) {
                gc_free(cells[k]);
                cells[k] = nullptr;
            }
            b += len;
        }
        if (pattern % 3 == 1 || pattern == 0) {
            // A hole that ends the area, of 1 to 5 blocks (3 for pattern 0).
            for (size_t k = blocks - 1 - size_t(pattern == 0 ? 2 : pattern % 5); k < blocks; k++) {
                gc_free(cells[k]);
                cells[k] = nullptr;
            }
        }
        kr_state_ctx.mem.area.gc_last_free_atb_index = pattern % 4 == 0 ? next(unsigned(blocks / 8)) : 0;
        for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 16, 17, 20, 31, 33, 48, 64}) {
            SCOPED_TRACE(testing::Message() << "pattern " << pattern << ", " << n << " blocks");
            long expect = reference_first_fit(n);
            if (expect < 0) {
                continue; // would grow the heap
            }
            size_t saved_index = a.gc_last_free_atb_index;
            void *p = gc_alloc(n * 16, 0);
            ASSERT_EQ(p, a.gc_pool_start + 16 * (size_t(expect) - n + 1));
            gc_free(p);
            kr_state_ctx.mem.area.gc_last_free_atb_index = saved_index;
        }
        // A run of requests with nothing freed in between: what one search
        // learns about the table must not mislead the next.
        std::vector<void *> taken;
        static const size_t sizes[] = {3, 2, 12, 5, 2, 9, 8, 3, 1, 20, 4, 2, 6, 10, 2, 9, 1, 3, 16, 11};
        for (size_t k = 0;; k++) {
            size_t n = sizes[k % std::size(sizes)];
            SCOPED_TRACE(testing::Message() << "pattern " << pattern << ", request " << k << " of " << n);
            long expect = reference_first_fit(n);
            if (expect < 0) {
                break;
            }
            void *p = gc_alloc(n * 16, 0);
            ASSERT_EQ(p, a.gc_pool_start + 16 * (size_t(expect) - n + 1));
            taken.push_back(p);
        }
        for (void *p : taken) {
            gc_free(p);
        }
        ASSERT_EQ(area_count(), 1u);
        for (void *c : cells) {
            gc_free(c);
        }
    }
}

TEST(HeapDeath, AllocationWithNoHeapStops) {
    EXPECT_DEATH(
        {
            kr_state_ctx.mem.gc_last_free_area = nullptr;
            gc_alloc(16, 0);
        },
        "");
}

} // namespace
