// The sweep reads the allocation table a word (sixteen blocks) at a time
// where it can: wholly free, wholly live, wholly garbage. Rows of live and
// garbage allocations of every length, at every offset within table bytes
// and words, must come out of a collection exactly as a block-by-block sweep
// leaves them: live ones whole, garbage ones free, nothing else touched.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/state.h"

namespace {

constexpr size_t kArena = 32 * 1024;

struct row_item {
    uintptr_t hidden; // ~address, so no copy of the address keeps it alive
    size_t blocks;
    bool live;
    bool scanned;
};

class HeapSweep : public ::testing::Test {
protected:
    void SetUp() override {
        kr_pystack_init(pystack_, pystack_ + sizeof(pystack_));
        gc_init(arena_, arena_ + kArena);
        kr_state_ctx.mem.gc_auto_collect_enabled = 0;
    }
    void TearDown() override { gc_deinit(); }

    // Allocates the row in order from the start of the pool. Live items are
    // reached from a frame-stack array (a root); a live item that holds
    // pointers may also reach the next live item (so marking goes through
    // the heap too). Garbage items hold a pointer to a live one, which must
    // not matter.
    std::vector<row_item> make_row(const std::vector<std::pair<size_t, bool>> &shape, void ***roots_out) {
        std::vector<row_item> row;
        // The frame stack rounds up to 8 bytes; the padding is scanned too.
        size_t bytes = (shape.size() * sizeof(void *) + 7) & ~size_t(7);
        auto **roots = static_cast<void **>(kr_pystack_alloc(bytes));
        memset(roots, 0, bytes);
        void *last_live = nullptr;
        size_t k = 0;
        for (auto [blocks, live] : shape) {
            bool scanned = (k % 3) != 1;
            auto *p = static_cast<void **>(gc_alloc(blocks * 16, scanned ? 0u : unsigned(GC_ALLOC_FLAG_DO_NOT_COLLECT)));
            EXPECT_NE(p, nullptr);
            memset(p, 0x11, blocks * 16);
            p[0] = last_live;
            if (live) {
                roots[k] = p;
                last_live = p;
            }
            row.push_back({~reinterpret_cast<uintptr_t>(p), blocks, live, scanned});
            k++;
        }
        *roots_out = roots;
        return row;
    }

    // A collection from the frame stack and the state record only: the
    // machine stack of a test holds stray copies of addresses.
    static void collect_from_frame_stack() {
        gc_collect_start();
        gc_collect_end();
    }

    alignas(16) uint8_t arena_[kArena];
    alignas(8) uint8_t pystack_[4096];
};

void expect_swept(const std::vector<row_item> &row) {
    size_t live_bytes = 0;
    for (size_t k = 0; k < row.size(); k++) {
        const row_item &it = row[k];
        void *p = reinterpret_cast<void *>(~it.hidden);
        if (it.live) {
            EXPECT_EQ(gc_nbytes(p), it.blocks * 16) << "live item " << k << " keeps its size";
            const uint8_t *bytes = static_cast<const uint8_t *>(p);
            EXPECT_EQ(bytes[it.blocks * 16 - 1], 0x11) << "live item " << k << " keeps its contents";
            live_bytes += it.blocks * 16;
        } else {
            EXPECT_EQ(gc_nbytes(p), 0u) << "garbage item " << k << " is freed";
        }
    }
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, live_bytes);
}

TEST_F(HeapSweep, RowsOfLiveAndGarbageComeOutAsABlockByBlockSweepLeavesThem) {
    struct sweep_case {
        const char *what;
        std::vector<std::pair<size_t, bool>> shape; // blocks, live
    };
    const sweep_case cases[] = {
        {"all live, one-block items", std::vector<std::pair<size_t, bool>>(40, {1, true})},
        {"all garbage, one-block items", std::vector<std::pair<size_t, bool>>(40, {1, false})},
        {"long live item over whole words", {{3, false}, {40, true}, {2, false}}},
        {"long garbage item over whole words, then live at a word start", {{16, false}, {32, false}, {5, true}}},
        {"garbage running into a live word-aligned item", {{1, false}, {31, false}, {16, true}, {16, true}}},
        {"live item whose tails fill the next word, then garbage", {{15, true}, {17, true}, {20, false}, {1, true}}},
        {"garbage whose tails end one block into a word", {{4, true}, {29, false}, {3, true}, {12, false}}},
        {"alternating short items", {{1, true}, {1, false}, {2, true}, {2, false}, {3, true}, {3, false}, {4, true},
                                     {4, false}, {5, true}, {5, false}, {6, true}, {6, false}, {7, true}, {7, false}}},
        {"alternating word-long items", {{16, true}, {16, false}, {16, true}, {16, false}, {16, true}, {16, false}}},
        {"garbage at the very end of the used part", {{20, true}, {33, false}}},
    };
    for (const sweep_case &c : cases) {
        SCOPED_TRACE(c.what);
        void **roots;
        std::vector<row_item> row = make_row(c.shape, &roots);
        collect_from_frame_stack();
        expect_swept(row);
        collect_from_frame_stack();
        expect_swept(row); // a second sweep of the unmarked survivors keeps them
        kr_pystack_free(roots);
        collect_from_frame_stack();
        gc_info_t info;
        gc_info(&info);
        EXPECT_EQ(info.used, 0u) << "everything goes once the roots do";
    }
}

// Random rows: lengths up to 40 blocks, live or garbage at random, placed
// at every offset of the table's words.
TEST_F(HeapSweep, RandomRowsSweepExactly) {
    uint32_t rng = 4242;
    auto next = [&](uint32_t n) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 8) % n;
    };
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        std::vector<std::pair<size_t, bool>> shape;
        size_t total = 0;
        while (total < 1500) {
            size_t blocks = next(4) == 0 ? 1 + next(40) : 1 + next(4);
            shape.push_back({blocks, next(round % 4 == 0 ? 8 : 2) != 0});
            total += blocks;
        }
        void **roots;
        std::vector<row_item> row = make_row(shape, &roots);
        collect_from_frame_stack();
        expect_swept(row);
        kr_pystack_free(roots);
        collect_from_frame_stack();
    }
}

} // namespace
