// Heap throughput on the simulated board: small-object churn, mixed sizes,
// resizing, and full collections over a live structure, each beside the
// nearest CPython 3 workload (as a ratio) where one exists. Prints figures;
// not a test.
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/pystack.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Runs allocation patterns and full collections on one fixed 64 KiB arena and prints the time per
// operation, with a Python run of similar work where there is one. The stack top is set before
// gc_init, since live objects are held only by pointers in main's frame. The stages share the heap
// and run in order, so what one leaves behind is there for the next.
constexpr size_t kHeap = 65536;
alignas(16) uint8_t heap_arena[kHeap];
alignas(8) uint8_t pystack_arena[2048];

char *thread_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    // pthread_attr_getstack gives the lowest address, and the stack grows down, so the top is that
    // address plus the size.
    return static_cast<char *>(addr) + size;
}

struct node_t {
    void *type;
    node_t *next;
    uintptr_t id;
    uintptr_t pad;
};

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Seconds CPython 3 takes for [body] (timed inside the interpreter), or a
// negative number when it cannot be run.
double cpython_seconds(const char *setup, const char *body) {
    // The program sits in single quotes for the shell, so setup and body may use double quotes but
    // not single ones, and the whole command has to fit in 1023 characters.
    char cmd[1024];
    snprintf(cmd, sizeof(cmd),
             "/usr/bin/python3 -c 'import time, gc\n%s\nt=time.perf_counter()\n%s\nprint(time.perf_counter()-t)' "
             "2>/dev/null",
             setup, body);
    FILE *p = popen(cmd, "r");
    if (p == nullptr) {
        return -1;
    }
    double s = -1;
    if (fscanf(p, "%lf", &s) != 1) {
        s = -1;
    }
    pclose(p);
    return s;
}

void report(const char *what, double ours, size_t ops, const char *unit, double cpython) {
    // Both times cover the same number of operations: 0.1 s for 2,000,000 gives 50 ns. The ratio
    // compares times, so below 1 means ours is faster; a negative cpython leaves that part out.
    printf("%-44s %9.1f ns/%s", what, ours * 1e9 / double(ops), unit);
    if (cpython > 0) {
        printf("   CPython %9.1f ns/%s   ratio %.2f", cpython * 1e9 / double(ops), unit, ours / cpython);
    }
    printf("\n");
}

// No pointer outlives its turn of the loop, so each node is garbage by the next one. The requests
// add up to far more than the arena, so the time includes what the heap does to make room.
__attribute__((noinline)) void churn_small(size_t n) {
    for (size_t i = 0; i < n; i++) {
        auto *p = static_cast<node_t *>(m_malloc(sizeof(node_t)));
        p->id = i;
    }
}

__attribute__((noinline)) void churn_mixed(size_t n) {
    for (size_t i = 0; i < n; i++) {
        // As 7 and 8 share no factor, eight turns use each size once: 16, 128, 112, 96, 80, 64,
        // 48, 32.
        m_malloc(16 * (1 + (i * 7) % 8));
    }
}

__attribute__((noinline)) void grow_buffers(size_t n) {
    for (size_t i = 0; i < n; i++) {
        size_t size = 16;
        void *buf = m_malloc(size);
        while (size < 1024) {
            // Sizes run 16, 24, 36, 54, 81, 121 and so on to 913 and 1369, which makes 11
            // reallocations per buffer.
            size += size / 2;
            buf = m_realloc(buf, size);
        }
        m_free(buf);
    }
}

// Multi-block requests over a heap whose front half is peppered with live
// one-block objects and one-block holes: the case where a search has the
// most table to pass over.
__attribute__((noinline)) void churn_among_survivors(size_t n) {
    for (size_t i = 0; i < n; i++) {
        m_malloc(16 * (3 + i % 6));
    }
}

__attribute__((noinline)) node_t *build_peppered(size_t n) {
    node_t *keep = nullptr;
    for (size_t i = 0; i < 2 * n; i++) {
        auto *p = static_cast<node_t *>(m_malloc(sizeof(node_t)));
        // Even turns are linked into the list and stay live; odd ones are dropped and become holes
        // once collected.
        if (i % 2 == 0) {
            p->next = keep;
            keep = p;
        }
    }
    return keep;
}

__attribute__((noinline)) node_t *build_list(size_t n) {
    node_t *head = nullptr;
    for (size_t i = 0; i < n; i++) {
        auto *p = static_cast<node_t *>(m_malloc(sizeof(node_t)));
        p->next = head;
        p->id = i;
        head = p;
    }
    return head;
}

} // namespace

int main() {
    kr_stack_set_top(thread_stack_top());
    kr_pystack_init(pystack_arena, pystack_arena + sizeof(pystack_arena));
    gc_init(heap_arena, heap_arena + kHeap);
    gc_info_t info;
    gc_info(&info);
    printf("heap: one area of %zu pool bytes (%zu blocks)\n", info.total, info.total / GC_BYTES_PER_BLOCK);

    const size_t n_small = 2000000;
    auto t0 = clock_type::now();
    churn_small(n_small);
    double ours = seconds_since(t0);
    // The count in the Python text is a literal and has to match n_small, because report divides
    // both times by it.
    double py = cpython_seconds("class N: __slots__=(\"next\",\"id\")", "for i in range(2000000):\n  x=N(); x.id=i");
    report("allocate 16-byte object, drop it", ours, n_small, "alloc", py);

    const size_t n_mixed = 1000000;
    t0 = clock_type::now();
    churn_mixed(n_mixed);
    ours = seconds_since(t0);
    py = cpython_seconds("", "for i in range(1000000):\n  x=bytearray(16*(1+(i*7)%8))");
    report("allocate 16..128 bytes, drop it", ours, n_mixed, "alloc", py);

    const size_t n_grow = 100000;
    t0 = clock_type::now();
    grow_buffers(n_grow);
    ours = seconds_since(t0);
    report("grow a buffer 16 -> 1024 bytes by 1.5x", ours, n_grow, "buffer", -1);

    {
        // Asks for twice a quarter of the arena's blocks in nodes, half of them kept.
        node_t *keep = build_peppered(kHeap / GC_BYTES_PER_BLOCK / 4);
        const size_t n_among = 500000;
        t0 = clock_type::now();
        churn_among_survivors(n_among);
        ours = seconds_since(t0);
        report("allocate 48..128 bytes among survivors", ours, n_among, "alloc", -1);
        // Using keep after the timed loop makes the compiler hold the pointer until then, so the
        // survivors stay reachable during the churn.
        volatile uintptr_t hold = reinterpret_cast<uintptr_t>(keep);
        (void)hold;
        keep = nullptr;
        gc_collect();
    }

    for (size_t live : {500, 2000}) {
        node_t *list = build_list(live);
        const size_t rounds = 2000;
        t0 = clock_type::now();
        for (size_t i = 0; i < rounds; i++) {
            gc_collect();
        }
        ours = seconds_since(t0);
        char label[64];
        snprintf(label, sizeof(label), "full collection, %zu live nodes", live);
        char setup[128];
        // Builds the same kind of linked list in Python, with h holding its head while
        // gc.collect() is timed.
        snprintf(setup, sizeof(setup), "class N: pass\nh=None\nfor i in range(%zu):\n  n=N(); n.next=h; h=n", live);
        py = cpython_seconds(setup, "for i in range(2000):\n  gc.collect()");
        report(label, ours, rounds, "collect", py);
        // Counts 16 bytes per node: 500 nodes over 2000 rounds are 16,000,000 bytes, so 0.01 s
        // would print 1600 MB/s.
        printf("%-44s %9.1f MB/s marked\n", "", double(live * 16 * rounds) / ours / 1e6);
        // Reading through list here keeps its pointer live across the timed collections; otherwise
        // the nodes could be freed in the first round.
        volatile uintptr_t keep = list->id;
        (void)keep;
        list = nullptr;
        gc_collect();
    }
    gc_deinit();
    return 0;
}
