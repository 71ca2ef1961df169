// Big-integer throughput: multiply, divide, text out and in, modular power,
// beside the same work timed in CPython 3 on this host (bench/mpz_bench.py).
// Prints operations per second and the ratio (ours / CPython); not a test,
// run by hand: build/<preset>/bench_mpz_bench

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "py/gc.h"
#include "py/mpz.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "../tests/unit/thread_stack.h"

namespace {

alignas(16) byte heap_area[8 * 1024 * 1024];

double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Runs [body] until at least 0.3 s have passed. Every body frees what it
// allocates, so the heap never fills and the collector never runs.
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
    script.replace(script.size() - 4, 4, ".py"); // mpz_bench.cpp -> mpz_bench.py
    std::string cmd = "/usr/bin/python3 " + script;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char name[128];
    double v;
    while (fscanf(p, "%127s %lf", name, &v) == 2) {
        out[name] = v;
    }
    pclose(p);
    return out;
}

// A random number of [digits] decimal digits (leading digit non-zero).
void random_decimal(mpz_t *z, size_t digits, unsigned seed) {
    std::string s(digits, '0');
    srand(seed);
    for (size_t i = 0; i < digits; ++i) {
        s[i] = char('0' + (i == 0 ? 1 + rand() % 9 : rand() % 10));
    }
    mpz_set_from_str(z, s.data(), s.size(), false, 10);
}

void random_bits(mpz_t *z, size_t bits, unsigned seed) {
    std::string s((bits + 3) / 4, '0');
    srand(seed);
    for (char &c : s) {
        c = "0123456789abcdef"[rand() % 16];
    }
    mpz_set_from_str(z, s.data(), s.size(), false, 16);
}

} // namespace

int main() {
    size_t size = use_thread_stack();
    kr_stack_set_limit(size - 64 * 1024);
    gc_init(heap_area, heap_area + sizeof heap_area);
    qstr_init();

    // The operands live in static records, which the collector does not
    // scan: their digit arrays are kept reachable from this frame (below).
    static mpz_t a, b, n, p, base, exp, mod, r1, r2;
    for (mpz_t *z : {&a, &b, &n, &p, &base, &exp, &mod, &r1, &r2}) {
        mpz_init_zero(z);
    }
    random_decimal(&a, 1000, 1);
    random_decimal(&b, 1000, 2);
    random_decimal(&n, 2000, 3);
    mpz_set_from_int(&p, 10);
    mpz_t e5000;
    mpz_init_from_int(&e5000, 5000);
    mpz_pow_inpl(&p, &p, &e5000);
    std::string text(mpz_as_str_size(&p, 10, nullptr, 0), '\0');
    text.resize(mpz_as_str_inpl(&p, 10, nullptr, 'a', 0, text.data()));
    std::string nines(text.size() - 1, '9');
    random_bits(&base, 512, 4);
    random_bits(&exp, 512, 5);
    random_bits(&mod, 512, 6);
    mod.dig[0] |= 1;
    // Keep every digit array reachable from this frame while collecting.
    const void *volatile keep[] = {a.dig, b.dig, n.dig, p.dig, base.dig, exp.dig, mod.dig};
    (void)keep;

    std::string out(text.size() + 16, '\0');
    struct {
        const char *name;
        double ours;
    } results[] = {
        {"mul_1000x1000_digits", ops_per_second([&] { mpz_mul_inpl(&r1, &a, &b); mpz_deinit(&r1); })},
        {"divmod_2000_by_1000_digits",
         ops_per_second([&] { mpz_divmod_inpl(&r1, &r2, &n, &a); mpz_deinit(&r1); mpz_deinit(&r2); })},
        {"str_of_10_pow_5000", ops_per_second([&] { mpz_as_str_inpl(&p, 10, nullptr, 'a', 0, out.data()); })},
        {"int_of_5000_digit_text",
         ops_per_second([&] { mpz_set_from_str(&r1, nines.data(), nines.size(), false, 10); mpz_deinit(&r1); })},
        {"pow_mod_512_bits", ops_per_second([&] { mpz_pow3_inpl(&r1, &base, &exp, &mod); mpz_deinit(&r1); })},
    };
    std::map<std::string, double> py = cpython_figures();
    std::printf("%-28s %14s %14s %8s\n", "operation", "ops/s", "CPython ops/s", "ratio");
    for (const auto &r : results) {
        double c = py.count(r.name) ? py[r.name] : 0;
        std::printf("%-28s %14.1f %14.1f %8.3f\n", r.name, r.ours, c, c > 0 ? r.ours / c : 0.0);
    }
    return 0;
}
