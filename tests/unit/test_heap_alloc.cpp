// What one allocation writes and where it looks: exactly its own table
// entries, collect and finaliser bits and bytes; the run a free completes
// with free blocks around it is found by the next request of its length;
// a request that fits in a later area is served there before any
// collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "heap_area_fixture.h"
#include "heap_first_fit.h"
#include "py/gc.h"
#include "py/state.h"

namespace {

constexpr size_t kArena = 8192; // the board's default first area

class HeapAlloc : public HeapAreaTest<kArena> {
protected:
    unsigned kind(size_t b) const { return (area().gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3; }
    static unsigned bit(const uint8_t *table, size_t b) { return (table[b / 8] >> (b % 8)) & 1; }

    // Fills the area with one-block cells, each holding 0xa5 bytes.
    void fill() {
        fill_cells();
        if (HasFatalFailure()) {
            return;
        }
        for (void *c : cells_) {
            memset(c, 0xa5, 16);
        }
    }
    void free_all() { free_cells(0, cells_.size()); }
};

// Every length from one block to a few table bytes, starting at every entry
// of a table byte, in a hole of exactly its size between live neighbours:
// head and tails, the collect and finaliser bits of its head, zeroed bytes,
// and nothing of the neighbours touched.
TEST_F(HeapAlloc, AllocationWritesExactlyItsOwnEntriesBitsAndBytes) {
    const unsigned flag_sets[] = {0, GC_ALLOC_FLAG_DO_NOT_COLLECT, GC_ALLOC_FLAG_HAS_FINALISER,
                                  GC_ALLOC_FLAG_HAS_FINALISER | GC_ALLOC_FLAG_DO_NOT_COLLECT};
    size_t round = 0;
    for (size_t first = 16; first < 24; first++) {
        for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 17, 40}) {
            SCOPED_TRACE(testing::Message() << n << " blocks at " << first);
            unsigned flags = flag_sets[round++ % 4];
            fill();
            // The collect bits of the hole are left set by the cells, so a
            // stale bit shows if an allocation does not clear its own.
            for (size_t b = first; b < first + n; b++) {
                gc_free(cells_[b]);
                cells_[b] = nullptr;
            }
            auto *p = static_cast<uint8_t *>(gc_alloc(n * 16, flags));
            ASSERT_EQ(p, block(first));
            EXPECT_EQ(gc_nbytes(p), n * 16);
            EXPECT_EQ(kind(first - 1), 1u);
            EXPECT_EQ(kind(first), 1u);
            for (size_t b = first + 1; b < first + n; b++) {
                EXPECT_EQ(kind(b), 2u) << "tail " << b;
            }
            EXPECT_EQ(kind(first + n), 1u) << "the next cell is still a head";
            EXPECT_EQ(gc_nbytes(block(first + n)), 16u);
            EXPECT_EQ(bit(area().gc_collect_table_start, first), (flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) ? 0u : 1u);
            EXPECT_EQ(bit(area().gc_finaliser_table_start, first), (flags & GC_ALLOC_FLAG_HAS_FINALISER) ? 1u : 0u);
            for (size_t b : {first - 1, first + n}) {
                EXPECT_EQ(bit(area().gc_collect_table_start, b), 0u) << "neighbour " << b;
                EXPECT_EQ(bit(area().gc_finaliser_table_start, b), 0u) << "neighbour " << b;
            }
            for (size_t i = 0; i < n * 16; i++) {
                ASSERT_EQ(p[i], 0) << "byte " << i;
            }
            EXPECT_EQ(p[-1], 0xa5) << "the cell before is untouched";
            EXPECT_EQ(p[n * 16], 0xa5) << "the cell after is untouched";
            // The finaliser bit goes with the free, not with a collection.
            gc_free(p);
            free_all();
        }
    }
}

struct joining_free_case {
    const char *what;
    std::vector<std::pair<size_t, size_t>> holes; // first block, length
    size_t freed;                                 // the cell freed last
    size_t n_blocks;
    size_t expect_first;
};

// A request that finds no run in a stretch is served further on; a free
// there afterwards can complete a run with the free blocks before or after
// it, and the next request of that length takes it. Requests of every size
// longer than the holes come first, so that each has searched past them.
TEST_F(HeapAlloc, FreeingBesideFreeBlocksMakesARunTheNextRequestFinds) {
    const joining_free_case cases[] = {
        {"joins the blocks before it", {{20, 7}}, 27, 8, 20},
        {"joins the blocks after it", {{41, 7}}, 40, 8, 40},
        {"joins blocks on both sides", {{60, 3}, {64, 3}}, 63, 7, 60},
        {"two blocks from one", {{81, 1}}, 82, 2, 81},
        {"starts a table byte later than the freed block's", {{93, 3}}, 96, 4, 93},
        {"a long request, joining the blocks before", {{100, 11}}, 111, 12, 100},
        {"a long request, joining both sides", {{150, 10}, {161, 9}}, 160, 20, 150},
        {"still one short: served further on", {{200, 5}}, 205, 8, 0},
    };
    for (const joining_free_case &c : cases) {
        SCOPED_TRACE(c.what);
        fill();
        size_t longest = 0;
        for (auto [first, len] : c.holes) {
            free_cells(first, len);
            longest = std::max(longest, len);
        }
        const size_t tail = blocks() - 200;
        free_cells(tail, 200);
        std::vector<void *> taken;
        std::vector<size_t> first_sizes;
        for (size_t n = longest + 1; n <= 8; n++) {
            first_sizes.push_back(n);
        }
        first_sizes.push_back(c.n_blocks);
        for (size_t n : first_sizes) {
            long expect = reference_first_fit(n);
            ASSERT_GE(expect, long(tail)) << n << " blocks fit no hole yet";
            taken.push_back(gc_alloc(n * 16, 0));
            ASSERT_EQ(taken.back(), block(size_t(expect) + 1 - n)) << n << " blocks";
        }
        free_cells(c.freed, 1);
        long expect = reference_first_fit(c.n_blocks);
        void *p = gc_alloc(c.n_blocks * 16, 0);
        ASSERT_EQ(p, block(size_t(expect) + 1 - c.n_blocks));
        if (c.expect_first != 0) {
            EXPECT_EQ(p, block(c.expect_first));
        } else {
            EXPECT_GE(p, block(tail));
        }
        gc_free(p);
        for (void *t : taken) {
            gc_free(t);
        }
        free_all();
    }
}

// With the first area full of garbage and an added area with room, a
// request the first area cannot hold goes to the added one without a
// collection, even right after a free in the first area sent the search
// back there; a one-block request takes the freed block.
TEST_F(HeapAlloc, RequestFittingALaterAreaIsServedThereBeforeCollecting) {
    fill();
    void *grown = gc_alloc(16, 0);
    ASSERT_NE(grown, nullptr);
    ASSERT_NE(kr_state_ctx.mem.area.next, nullptr) << "an area was added";
    ASSERT_FALSE(grown >= block(0) && grown < block(blocks()));
    kr_state_ctx.mem.gc_auto_collect_enabled = 1;
    gc_free(cells_[7]);
    cells_[7] = nullptr;
    for (size_t n : {3, 2, 9, 4}) {
        SCOPED_TRACE(n);
        uint8_t *p = static_cast<uint8_t *>(gc_alloc(n * 16, 0));
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p >= block(0) && p < block(blocks())) << "not in the full first area";
        EXPECT_EQ(gc_nbytes(p), n * 16);
    }
    EXPECT_EQ(gc_alloc(16, 0), block(7)) << "the freed block, first fit from the first area";
    for (void *c : cells_) {
        if (c != nullptr) {
            EXPECT_EQ(gc_nbytes(c), 16u) << "no collection freed the garbage";
        }
    }
    free_all();
}

} // namespace
