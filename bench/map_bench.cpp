// Map insert and lookup speed, qstr-keyed (the identifier hot path) and
// int-keyed (general hashing), beside the same dict operations timed in
// CPython 3 on this host. Prints operations per second and the ratio; not a
// test, run by hand: build/<preset>/bench_map_bench

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "../tests/unit/thread_stack.h"

namespace {

// Times inserts and lookups on a kr_map_t for two key sets, 200 interned names and 1000 small
// ints, then runs the matching dict statements through timeit. One map record is reused: each
// insert pass builds and frees its own table, and each lookup test fills a table once, untimed,
// and frees it afterwards. The map work runs under one exception handler, popped before Python is
// started.
alignas(16) byte heap_area[8 * 1024 * 1024];

double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Runs [body] (n operations per call) until at least 0.3 s have passed.
template <typename F> double ops_per_second(size_t n, F &&body) {
    size_t total = 0;
    double start = now();
    double elapsed = 0;
    do {
        body();
        total += n;
        elapsed = now() - start;
    } while (elapsed < 0.3);
    return double(total) / elapsed;
}

// CPython's rate for the same operation on a dict, or 0 when unavailable.
double cpython_ops_per_second(const char *setup, const char *stmt, size_t n) {
    // The program is in double quotes for the shell, so neither argument may contain one. setup is
    // pasted in as code with real line breaks, while stmt goes inside a single-quoted Python
    // string, so it needs its line breaks as backslash-n and no single quotes. autorange returns
    // loops and seconds: 10,000 loops of 200 in 0.25 s give 8,000,000 operations per second.
    std::string cmd = std::string("/usr/bin/python3 -c \"import timeit\n") + setup +
                      "\nt = timeit.Timer('" + stmt + "', globals=globals())\nn, s = t.autorange()\nprint(n * " +
                      std::to_string(n) + " / s)\" 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return 0;
    }
    double rate = 0;
    if (fscanf(p, "%lf", &rate) != 1) {
        rate = 0;
    }
    pclose(p);
    return rate;
}

void report(const char *what, double ours, double cpython) {
    // A rate of 0 means Python gave no figure, and the check also avoids dividing by it. The ratio
    // compares rates, so above 1 means ours is faster.
    if (cpython > 0) {
        std::printf("%-28s %12.0f ops/s   CPython %12.0f ops/s   ratio %.2f\n", what, ours, cpython, ours / cpython);
    } else {
        std::printf("%-28s %12.0f ops/s\n", what, ours);
    }
}

} // namespace

int main() {
    size_t size = use_thread_stack();
    kr_stack_set_limit(size / 2);
    gc_init(heap_area, heap_area + sizeof(heap_area));
    qstr_init();

    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set; an exception raised before nlr_pop comes back
    // here with a non-zero value.
    if (nlr_push(&nlr) != 0) {
        std::printf("map_bench: raised an exception\n");
        return 1;
    }

    // 200 interned names, as a module's globals would hold.
    constexpr size_t N_NAMES = 200;
    std::vector<kr_obj_t> names;
    for (size_t i = 0; i < N_NAMES; ++i) {
        std::string s = "name_" + std::to_string(i);
        names.push_back(kr_obj_new_qstr(qstr_from_strn(s.data(), s.size())));
    }
    constexpr size_t N_INTS = 1000;
    std::vector<kr_obj_t> ints;
    for (size_t i = 0; i < N_INTS; ++i) {
        // The keys are 0, 7, 14 up to 6993, the same as the Python lists below, so both sides hash
        // equal values.
        ints.push_back(kr_obj_new_small_int(kr_int_t(i * 7)));
    }

    kr_map_t m;
    double qstr_insert = ops_per_second(N_NAMES, [&] {
        // Starting from size 0 on every pass puts the growth of the table into the insert rate.
        kr_map_init(&m, 0);
        for (kr_obj_t k : names) {
            // The keys are distinct, so in a fresh map each call adds an entry; the returned slot
            // is written without a null test.
            kr_map_lookup(&m, k, KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = k;
        }
        // Freeing the table is part of the timed pass; without it every pass would leave one
        // behind on the heap.
        kr_map_deinit(&m);
    });
    // Filled outside the timing, so that the next figure holds lookups alone.
    kr_map_init(&m, 0);
    for (kr_obj_t k : names) {
        kr_map_lookup(&m, k, KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = k;
    }
    double qstr_lookup = ops_per_second(N_NAMES, [&] {
        for (kr_obj_t k : names) {
            // Every key was added above, so a miss means a broken table and stops the run; the
            // test also makes use of each result.
            if (kr_map_lookup(&m, k, KR_MAP_LOOKUP) == nullptr) {
                std::abort();
            }
        }
    });
    kr_map_deinit(&m);

    double int_insert = ops_per_second(N_INTS, [&] {
        kr_map_init(&m, 0);
        for (kr_obj_t k : ints) {
            kr_map_lookup(&m, k, KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = k;
        }
        kr_map_deinit(&m);
    });
    kr_map_init(&m, 0);
    for (kr_obj_t k : ints) {
        kr_map_lookup(&m, k, KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = k;
    }
    double int_lookup = ops_per_second(N_INTS, [&] {
        for (kr_obj_t k : ints) {
            if (kr_map_lookup(&m, k, KR_MAP_LOOKUP) == nullptr) {
                std::abort();
            }
        }
    });
    kr_map_deinit(&m);
    nlr_pop();

    // The sizes 200 and 1000 in the Python texts are literals and have to change together with
    // N_NAMES and N_INTS, which scale the rates.
    double py_qstr_insert = cpython_ops_per_second(
        "import sys\nnames = [sys.intern('name_%d' % i) for i in range(200)]",
        "d = {}\\nfor k in names: d[k] = k", N_NAMES);
    double py_qstr_lookup = cpython_ops_per_second(
        "import sys\nnames = [sys.intern('name_%d' % i) for i in range(200)]\nd = {k: k for k in names}",
        "for k in names: d[k]", N_NAMES);
    double py_int_insert = cpython_ops_per_second("ints = [i * 7 for i in range(1000)]",
                                                  "d = {}\\nfor k in ints: d[k] = k", N_INTS);
    double py_int_lookup = cpython_ops_per_second("ints = [i * 7 for i in range(1000)]\nd = {k: k for k in ints}",
                                                  "for k in ints: d[k]", N_INTS);

    report("qstr-keyed insert (200)", qstr_insert, py_qstr_insert);
    report("qstr-keyed lookup (200)", qstr_lookup, py_qstr_lookup);
    report("int-keyed insert (1000)", int_insert, py_int_insert);
    report("int-keyed lookup (1000)", int_lookup, py_int_lookup);
    std::printf("(CPython figures include its interpreter loop; ours are the bare table operations.)\n");
    gc_deinit();
    return 0;
}
