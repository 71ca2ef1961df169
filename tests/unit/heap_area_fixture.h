// A heap of one area of [Arena] bytes on the test thread's stack model, with
// a small frame stack, for tests that look at where blocks go: the area's
// table, its blocks by number, and an area filled with one-block cells.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "thread_stack.h"

template <size_t Arena>
class HeapAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_top_ = kr_state_ctx.thread.stack_top;
        saved_limit_ = kr_state_ctx.thread.stack_limit;
        use_thread_stack();
        kr_stack_set_limit(256 * 1024);
        kr_pystack_init(pystack_, pystack_ + sizeof(pystack_));
        gc_init(arena_, arena_ + Arena);
    }
    void TearDown() override {
        gc_deinit();
        kr_stack_set_top(saved_top_);
        kr_stack_set_limit(saved_limit_);
    }
    const kr_state_mem_area_t &area() const { return kr_state_ctx.mem.area; }
    size_t blocks() const { return area().gc_alloc_table_byte_len * 4; }
    uint8_t *block(size_t b) const { return area().gc_pool_start + 16 * b; }

    // Fills the area with one-block allocations holding no pointers, with
    // automatic collection off: nothing is reachable, and a collection
    // would free everything.
    void fill_cells() {
        kr_state_ctx.mem.gc_auto_collect_enabled = 0;
        cells_.assign(blocks(), nullptr);
        for (size_t b = 0; b < blocks(); b++) {
            cells_[b] = gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_COLLECT);
            ASSERT_EQ(cells_[b], block(b));
        }
    }
    void free_cells(size_t first, size_t n) {
        for (size_t b = first; b < first + n; b++) {
            gc_free(cells_[b]);
            cells_[b] = nullptr;
        }
    }

    alignas(16) uint8_t arena_[Arena];
    alignas(8) uint8_t pystack_[256];
    std::vector<void *> cells_;
    char *saved_top_;
    size_t saved_limit_;
};
