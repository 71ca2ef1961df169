// Where the heap puts big buffers, and what the collector may keep alive:
// a big request takes the start of the first free run with room for four
// times it, else of the longest (so a buffer that doubles grows in place),
// small requests stay first fit, and a stale word
// left in the dead part of the machine stack cannot keep garbage alive
// after the next collection.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "heap_area_fixture.h"
#include "heap_first_fit.h"
#include "py/gc.h"
#include "py/state.h"

namespace {

constexpr size_t kArena = 32 * 1024;

class HeapPlacement : public HeapAreaTest<kArena> {
protected:
    // Fills the area with one-block cells and frees the given holes (first
    // block, length).
    void shape(const std::vector<std::pair<size_t, size_t>> &holes) {
        fill_cells();
        for (auto [first, len] : holes) {
            free_cells(first, len);
        }
    }
};

// --- placement ---------------------------------------------------------------

struct placement_case {
    const char *what;
    std::vector<std::pair<size_t, size_t>> holes;
    bool growing;        // a one-block buffer at block 0 grows, else a new request
    size_t n_blocks;
    size_t expect_first; // first block of the allocation
};

TEST_F(HeapPlacement, GrowingBigBuffersTakeARoomyRunEverythingElseTheFirstThatFits) {
    const size_t end = blocks();
    const placement_case cases[] = {
        {"longest run first", {{10, 300}, {400, 150}}, true, 128, 10},
        {"longest run later: not the first that fits", {{10, 150}, {400, 300}}, true, 128, 400},
        {"equal runs: the first", {{10, 200}, {400, 200}}, true, 128, 10},
        {"longest run ends the area", {{5, 250}, {end - 300, 300}}, true, 200, end - 300},
        {"runs at odd offsets within table bytes", {{13, 130}, {161, 133}}, true, 128, 161},
        {"a run of exactly the request", {{7, 128}, {300, 20}}, true, 128, 7},
        {"roomy enough: the first such run, not the longest", {{10, 600}, {700, 900}}, true, 128, 10},
        {"roomy only later", {{10, 300}, {400, 520}, {1000, 900}}, true, 128, 400},
        {"growing to a medium size: first fit", {{10, 150}, {400, 300}}, true, 100, 10},
        {"new big request: first fit", {{10, 150}, {400, 300}}, false, 128, 10},
        {"new small request: first fit", {{10, 150}, {400, 300}}, false, 2, 10},
    };
    for (const placement_case &c : cases) {
        SCOPED_TRACE(c.what);
        shape(c.holes);
        void *p = c.growing ? gc_realloc(cells_[0], c.n_blocks * 16, true) : gc_alloc(c.n_blocks * 16, 0);
        EXPECT_EQ(p, block(c.expect_first));
        if (c.growing) {
            EXPECT_EQ(gc_nbytes(block(0)), 0u) << "the old place is free";
            cells_[0] = nullptr;
        }
        gc_free(p);
        for (void *cell : cells_) {
            gc_free(cell);
        }
    }
}

// A buffer that doubles (a list being appended to) while small objects are
// made between its growths: once it has moved to a long run it stays there,
// because small objects fill the short holes first and the room after it
// stays free.
TEST_F(HeapPlacement, DoublingBufferGrowsInPlaceBesideSmallObjects) {
    shape({{20, 150}, {200, 40}, {300, 1100}});
    void *buf = gc_realloc(cells_[0], 128 * 16, true);
    ASSERT_EQ(buf, block(300)) << "moved to the long run";
    memset(buf, 0x5a, 128 * 16);
    for (size_t bytes = 256 * 16; bytes <= 1024 * 16; bytes *= 2) {
        SCOPED_TRACE(bytes);
        for (int i = 0; i < 20; i++) {
            ASSERT_NE(gc_alloc(16 * (1 + i % 3), 0), nullptr);
        }
        void *grown = gc_realloc(buf, bytes, true);
        ASSERT_EQ(grown, buf) << "grown in place";
        EXPECT_EQ(static_cast<uint8_t *>(grown)[128 * 16 - 1], 0x5a);
        EXPECT_EQ(static_cast<uint8_t *>(grown)[bytes - 1], 0) << "the added part is zeroed";
    }
}

// Requests of many sizes with frees and shrinks in between: what earlier
// searches learnt about where runs cannot start is kept across a free only
// as far as the free cannot have made a run there, so every request still
// lands where the block-by-block first fit puts it.
TEST_F(HeapPlacement, FirstFitStaysExactAcrossFreesAndShrinks) {
    kr_state_ctx.mem.gc_auto_collect_enabled = 0;
    static const size_t sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 20, 33, 40, 64, 100};
    std::vector<std::pair<void *, size_t>> live;
    uint32_t rng = 777;
    auto next = [&](uint32_t n) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 8) % n;
    };
    for (int step = 0; step < 6000; step++) {
        uint32_t op = next(10);
        if (op < 6 || live.empty()) {
            size_t n = sizes[next(std::size(sizes))];
            long last = reference_first_fit(n);
            if (last < 0) {
                continue; // would grow the heap
            }
            void *p = gc_alloc(n * 16, 0);
            ASSERT_EQ(p, block(size_t(last) + 1 - n)) << "step " << step << ", " << n << " blocks";
            live.push_back({p, n});
        } else {
            size_t k = next(uint32_t(live.size()));
            auto &[p, n] = live[k];
            if (op < 9 || n == 1) {
                gc_free(p);
                live[k] = live.back();
                live.pop_back();
            } else {
                n = 1 + next(uint32_t(n - 1));
                ASSERT_EQ(gc_realloc(p, n * 16, false), p) << "a shrink stays in place";
            }
        }
    }
    for (auto &[p, n] : live) {
        gc_free(p);
    }
}

// The same over several areas of different sizes: a search that goes on
// from area to area, with what earlier searches learnt about each, lands
// where the plain first fit over the list does.
TEST_F(HeapPlacement, FirstFitStaysExactAcrossAreas) {
    kr_state_ctx.mem.gc_auto_collect_enabled = 0;
    alignas(16) static uint8_t second[2048], third[4096], fourth[1024];
    gc_add(second, second + sizeof(second));
    gc_add(third, third + sizeof(third));
    gc_add(fourth, fourth + sizeof(fourth));
    static const size_t sizes[] = {1, 1, 2, 2, 3, 4, 5, 8, 9, 17, 40, 130};
    std::vector<void *> live;
    uint32_t rng = 4242;
    auto next = [&](uint32_t n) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 8) % n;
    };
    for (int step = 0; step < 8000; step++) {
        if (next(10) < 6 || live.empty()) {
            size_t n = sizes[next(std::size(sizes))];
            void *expect = reference_first_fit_in_areas(n);
            if (expect == nullptr) {
                continue; // would grow the heap
            }
            void *p = gc_alloc(n * 16, 0);
            ASSERT_EQ(p, expect) << "step " << step << ", " << n << " blocks";
            live.push_back(p);
        } else {
            size_t k = next(uint32_t(live.size()));
            gc_free(live[k]);
            live[k] = live.back();
            live.pop_back();
        }
    }
    for (void *p : live) {
        gc_free(p);
    }
}

// --- stale words on the machine stack ----------------------------------------

constexpr size_t kDeep = 4096; // words of the frames below

// Leaves the address [hidden] stands for in the deeper half of a big frame
// and returns.
__attribute__((noinline)) void leave_word(uintptr_t hidden) {
    uintptr_t value = ~hidden;
    volatile uintptr_t frame[kDeep];
    for (size_t i = 0; i < kDeep; i++) {
        frame[i] = i < kDeep / 2 ? value : 0;
    }
    __asm__ volatile("" : : "r"(frame) : "memory");
}

// Collects from inside a big frame that writes only its upper half (where
// the allocations just made left their own words): what lay in the dead
// stack under its lower half is scanned as part of a live frame.
__attribute__((noinline)) void collect_over_old_words() {
    volatile uintptr_t frame[kDeep];
    for (size_t i = kDeep / 2; i < kDeep; i++) {
        frame[i] = 0;
    }
    __asm__ volatile("" : : "r"(frame) : "memory");
    gc_collect();
}

// Overwrites the stack just below the caller's frame, where the
// allocator's frames were: the address it handed out stays there otherwise,
// and the sanitizer build's unwritten redzones in the frame of
// collect_over_old_words may lie over it.
__attribute__((noinline, no_sanitize("address"))) void scrub_below() {
    volatile uintptr_t frame[256];
    for (size_t i = 0; i < 256; i++) {
        frame[i] = 0;
    }
    __asm__ volatile("" : : "r"(frame) : "memory");
}

__attribute__((noinline)) uintptr_t new_hidden_block() {
    uintptr_t hidden = ~reinterpret_cast<uintptr_t>(gc_alloc(16, 0));
    scrub_below();
    return hidden;
}

__attribute__((noinline)) bool still_allocated(uintptr_t hidden) { return gc_nbytes(reinterpret_cast<void *>(~hidden)) != 0; }

// An object whose address was left in a dead frame is collected; a later
// object at the same address, garbage too, must not be kept by that word
// once a collection has run in between.
TEST_F(HeapPlacement, StaleStackWordsDoNotKeepLaterGarbage) {
    // The first block stays taken (the frame stack is a root): its address
    // is the pool's start, which many words of a test's frames hold.
    auto **keep = static_cast<void **>(kr_pystack_alloc(sizeof(void *)));
    *keep = gc_alloc(16, 0);
    uintptr_t first = new_hidden_block();
    leave_word(first);
    gc_collect();
    ASSERT_FALSE(still_allocated(first)) << "nothing live held the first object";
    uintptr_t second = new_hidden_block();
    ASSERT_EQ(second, first) << "the freed block is reused";
    collect_over_old_words();
    EXPECT_FALSE(still_allocated(second)) << "the old word was cleared at the first collection";
    kr_pystack_free(keep);
}

} // namespace
