// Float text throughput: repr and '%e' of 1000 random single-precision
// values, and parsing repr texts and 6-digit texts back, beside the same work
// timed in CPython 3 on this host (bench/float_bench.py, on the values as
// doubles). Prints operations per second and the ratio (ours / CPython); not
// a test, run by hand: build/<preset>/bench_float_bench

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "py/formatfloat.h"
#include "py/gc.h"
#include "py/parsenum.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "../tests/unit/thread_stack.h"

namespace {

// Formats and parses one fixed set of 1000 finite floats in timed loops, then sets each rate
// beside the one a Python script prints for the same row name. The texts to parse are made by the
// formatter itself before timing starts, so the parsing rows depend on its output. Stack limit,
// heap and qstr table are set up first, in that order.
alignas(16) byte heap_area[1024 * 1024];

double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Gives passes of body per second, not values: one pass covers 1000 floats, so 600 passes in 0.3 s
// give 2000. The body runs at least once, and a last pass that overruns 0.3 s is counted with its
// full time.
template <typename F> double ops_per_second(F &&body) {
    size_t total = 0;
    double start = now();
    double elapsed = 0;
    do {
        body();
        ++total;
        elapsed = now() - start;
    } while (elapsed < 0.3);
    return double(total) / elapsed;
}

std::map<std::string, double> cpython_figures() {
    std::map<std::string, double> out;
    std::string script(__FILE__);
    // Swaps the last four characters, ".cpp", for ".py". The path is the one the compiler was
    // given, so a relative one is looked up from the current directory.
    script.replace(script.size() - 4, 4, ".py");
    std::string cmd = "/usr/bin/python3 " + script;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char name[128];
    double v;
    // Stops at the first output that is not a name and a number; a script that fails to start
    // leaves the map empty.
    while (fscanf(p, "%127s %lf", name, &v) == 2) {
        out[name] = v;
    }
    pclose(p);
    return out;
}

} // namespace

int main() {
    size_t size = use_thread_stack();
    kr_stack_set_limit(size - 64 * 1024);
    gc_init(heap_area, heap_area + sizeof heap_area);
    qstr_init();

    std::mt19937 rng(7);
    std::vector<float> values;
    while (values.size() < 1000) {
        float f = std::bit_cast<float>(uint32_t(rng()));
        // NaN fails f == f, and infinity fails the second test because inf - inf is NaN.
        if (f == f && f - f == 0) {
            values.push_back(f);
        }
    }
    std::vector<std::string> reprs, short_texts;
    char buf[32];
    for (float f : values) {
        // The formatter fills buf and returns the length before the string is constructed from
        // both, so one buffer serves all the texts.
        reprs.emplace_back(buf, size_t(kr_format_float(f, buf, sizeof buf, 'g', KR_FLOAT_REPR_PREC, 0)));
        short_texts.emplace_back(buf, size_t(kr_format_float(f, buf, sizeof buf, 'g', 6, 0)));
    }
    // Storing each result in a volatile keeps the compiler from dropping the calls being timed.
    volatile kr_obj_t sink = 0;
    struct {
        const char *name;
        double ours;
    } rows[] = {
        {"repr_1000", ops_per_second([&] {
             for (float f : values) {
                 sink = kr_obj_t(kr_format_float(f, buf, sizeof buf, 'g', KR_FLOAT_REPR_PREC, 0));
             }
         })},
        {"format_e_1000", ops_per_second([&] {
             for (float f : values) {
                 sink = kr_obj_t(kr_format_float(f, buf, sizeof buf, 'e', 6, 0));
             }
         })},
        {"parse_repr_1000", ops_per_second([&] {
             for (const std::string &s : reprs) {
                 sink = kr_parse_num_decimal(s.data(), s.size(), false, false, nullptr);
             }
         })},
        {"parse_6_digits_1000", ops_per_second([&] {
             for (const std::string &s : short_texts) {
                 sink = kr_parse_num_decimal(s.data(), s.size(), false, false, nullptr);
             }
         })},
    };
    std::map<std::string, double> cpy = cpython_figures();
    printf("%-22s %12s %12s %8s\n", "operation", "ours/s", "CPython/s", "ratio");
    for (const auto &r : rows) {
        double c = cpy.count(r.name) ? cpy[r.name] : 0;
        // A row the script did not report shows 0.0 and ratio 0.00; otherwise a ratio above 1
        // means ours is faster.
        printf("%-22s %12.1f %12.1f %8.2f\n", r.name, r.ours, c, c > 0 ? r.ours / c : 0.0);
    }
    return 0;
}
