// The outer heap: a bounded arena of exactly the board's free RAM, with the
// allocator's bookkeeping counted in it. Every test gives back all it takes.
#include "port/supervisor/port.h"
#include <zephyr/sys/sys_heap.h>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Drives the port's allocator to its limits and checks where blocks land, what merges, how
// resizing behaves and which pointers are ignored. The fixture requires a used size of 0 on both
// sides of a test, so anything left in the shared arena is caught at once and block positions stay
// predictable. The expected sizes follow one rule: a block costs its payload plus the 8 bytes of
// header, rounded up to a multiple of 8.
constexpr size_t header = 8;

class PortHeap : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(port_heap_get_used_size(), 0u) << "an earlier test leaked"; }
    void TearDown() override { EXPECT_EQ(port_heap_get_used_size(), 0u) << "this test leaked"; }
};

TEST_F(PortHeap, TotalIsTheBoardsFreeRam) {
    EXPECT_EQ(port_heap_get_total_size(), 217720u);
    EXPECT_EQ(sim_system_heap_largest_free_block(), 217720u - header);
    EXPECT_EQ(port_heap_get_largest_free_size(), 65536u) << "the board cannot report it";
}

TEST_F(PortHeap, WholeArenaInOneBlockAndNotOneByteMore) {
    // A payload of 217712 plus its 8-byte header is exactly 217720, so the next request, even for
    // 1 byte, must fail.
    void *all = port_malloc(217720 - header, false);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(port_heap_get_used_size(), 217720u);
    EXPECT_EQ(port_malloc(1, false), nullptr);
    port_free(all);
    EXPECT_EQ(port_malloc(217720 - header + 1, false), nullptr);
    // SIZE_MAX plus a header wraps round to 7, so a size check made after that sum would wrongly
    // pass.
    EXPECT_EQ(port_malloc(SIZE_MAX, false), nullptr);
    EXPECT_EQ(port_malloc(0, false), nullptr);
}

TEST_F(PortHeap, ExhaustionThenNullAndEverythingComesBack) {
    // Sizes whose blocks (payload rounded up to 8, plus the header) vary.
    for (size_t size : {1u, 8u, 13u, 1000u, 4096u}) {
        std::vector<void *> blocks;
        while (void *p = port_malloc(size, false)) {
            ASSERT_EQ((uintptr_t)p % 8, 0u);
            memset(p, 0xAB, size);
            blocks.push_back(p);
        }
        // For 13 bytes, 13 + 8 + 7 = 28 rounds down to a block of 24, and 217720 / 24 gives 9071
        // allocations.
        size_t block = (size + header + 7) & ~size_t(7);
        if (block < 16) block = 16;
        EXPECT_EQ(blocks.size(), 217720u / block) << size;
        EXPECT_LT(217720 - port_heap_get_used_size(), block) << "what is left cannot hold one more";
        EXPECT_EQ(port_malloc(size, false), nullptr);
        for (void *p : blocks) port_free(p);
        EXPECT_EQ(sim_system_heap_largest_free_block(), 217720u - header) << "frees merged back into one block";
    }
}

TEST_F(PortHeap, FreedNeighboursMerge) {
    void *a = port_malloc(1000, false), *b = port_malloc(1000, false), *c = port_malloc(1000, false);
    // Takes all the space above c, so later requests can be served only from the holes the test
    // opens.
    void *rest = port_malloc(sim_system_heap_largest_free_block(), false);
    ASSERT_TRUE(a && b && c && rest);
    EXPECT_EQ(port_malloc(1500, false), nullptr);
    port_free(a);
    port_free(c);
    EXPECT_EQ(port_malloc(1500, false), nullptr) << "two separate holes of 1000";
    port_free(b);
    // Three blocks of 1008 make a hole of 3024, which is one payload of 3016 plus a header: the
    // two inner headers become usable space.
    void *merged = port_malloc(3000 + 2 * header, false);
    EXPECT_EQ(merged, a) << "a, b and c merged into one hole";
    port_free(merged);
    port_free(rest);
}

TEST_F(PortHeap, FirstFitReusesTheLowestHole) {
    void *a = port_malloc(64, false), *b = port_malloc(64, false), *c = port_malloc(64, false);
    port_free(a);
    // With b still held, the holes at a and c cannot join, and both fit 32 bytes, so the address
    // of d shows which one was chosen.
    port_free(c);
    void *d = port_malloc(32, false);
    EXPECT_EQ(d, a);
    port_free(d);
    port_free(b);
}

TEST_F(PortHeap, ReallocGrowsInPlaceMovesAndShrinks) {
    EXPECT_EQ(port_realloc(nullptr, 0, false), nullptr);
    uint8_t *a = (uint8_t *)port_realloc(nullptr, 100, false);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 100; ++i) a[i] = (uint8_t)i;
    uint8_t *grown = (uint8_t *)port_realloc(a, 400, false);
    EXPECT_EQ(grown, a) << "the space above was free";
    uint8_t *fence = (uint8_t *)port_malloc(16, false);
    uint8_t *moved = (uint8_t *)port_realloc(grown, 2000, false);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, grown) << "blocked by the fence";
    for (int i = 0; i < 100; ++i) ASSERT_EQ(moved[i], (uint8_t)i);
    uint8_t *shrunk = (uint8_t *)port_realloc(moved, 50, false);
    EXPECT_EQ(shrunk, moved);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(shrunk[i], (uint8_t)i);
    EXPECT_EQ(port_realloc(shrunk, 300000, false), nullptr) << "too big: fails";
    EXPECT_EQ(shrunk[49], 49) << "and the old block stays";
    // No port_free follows for this block; a resize to 0 that kept it would make TearDown report a
    // leak.
    EXPECT_EQ(port_realloc(shrunk, 0, false), nullptr) << "size 0 frees";
    port_free(fence);
}

TEST_F(PortHeap, BadPointersAreIgnored) {
    port_free(nullptr);
    int outside = 0;
    port_free(&outside);
    uint8_t *p = (uint8_t *)port_malloc(64, false);
    port_free(p + 8); // inside a block
    // An address inside the block must change nothing: 64 bytes plus the header still count as 72.
    EXPECT_EQ(port_heap_get_used_size(), 72u);
    port_free(p);
    port_free(p); // twice
    EXPECT_EQ(port_heap_get_used_size(), 0u);
    EXPECT_EQ(port_realloc(&outside, 10, false), nullptr);
}

TEST_F(PortHeap, SafeFromSeveralThreads) {
    auto churn = [](int seed) {
        std::vector<void *> mine;
        for (int i = 0; i < 4000; ++i) {
            size_t size = 1 + (size_t)((i * 7919 + seed * 104729) % 700);
            if (void *p = port_malloc(size, false)) {
                memset(p, seed, size);
                mine.push_back(p);
            }
            if (mine.size() > 20) {
                port_free(mine.front());
                mine.erase(mine.begin());
            }
        }
        for (void *p : mine) port_free(p);
    };
    std::thread a(churn, 1), b(churn, 2), c(churn, 3);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(sim_system_heap_largest_free_block(), 217720u - header);
}

TEST_F(PortHeap, InitFindsTheAllocatorOwningTheRegion) {
    testing::internal::CaptureStderr();
    port_heap_init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Skipping region because Zephyr malloc is within bounds\n");
}

} // namespace
