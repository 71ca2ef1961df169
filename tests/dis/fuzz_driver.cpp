// A small coverage-guided mutation driver for a fuzz entry point
// (LLVMFuzzerTestOneInput), for targets the shared clang/libFuzzer mechanism
// cannot build yet: seeds from files, byte and token mutations and splices,
// for a fixed time. The code under test is compiled with GCC's
// -fsanitize-coverage=trace-pc; every call site reports here, edges between
// consecutive sites are counted in a map, and an input that reaches an edge or
// a hit-count bucket not seen before joins the corpus. The input being run is
// kept in a file so that a crash leaves its reproducer.
//
//   fuzz_compile SECONDS LAST_INPUT_PATH SEED_FILE...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

constexpr size_t map_size = 1 << 16;
uint8_t edge_hits[map_size];   // this input's hit counts per edge
uint8_t seen_buckets[map_size]; // every hit-count bucket seen so far, per edge
uintptr_t prev_site;

} // namespace

// Called by the instrumented code at every basic block.
extern "C" void __sanitizer_cov_trace_pc(void) {
    uintptr_t site = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    site = (site ^ (site >> 15)) * 0x2c1b3c6dU;
    size_t edge = (site ^ prev_site) & (map_size - 1);
    if (edge_hits[edge] != 255) {
        ++edge_hits[edge];
    }
    prev_site = site >> 1;
}

namespace {

// Hit counts in the buckets 1, 2, 3, 4-7, 8-15, 16-31, 32-127, 128+, one bit
// each, so that looping more often counts as new only at powers of two.
uint8_t bucket_of(uint8_t n) {
    return n == 0 ? 0 : n < 4 ? uint8_t(1 << (n - 1)) : n < 8 ? 8 : n < 16 ? 16 : n < 32 ? 32 : n < 128 ? 64 : 128;
}

// Folds this input's hits into what has been seen; true when anything is new.
bool new_coverage() {
    bool fresh = false;
    for (size_t i = 0; i < map_size; ++i) {
        if (edge_hits[i] != 0) {
            uint8_t b = bucket_of(edge_hits[i]);
            if ((seen_buckets[i] & b) == 0) {
                seen_buckets[i] |= b;
                fresh = true;
            }
            edge_hits[i] = 0;
        }
    }
    prev_site = 0;
    return fresh;
}

// Pieces of the language that random bytes rarely produce.
const char *const tokens[] = {
    "def ", "class ", "lambda ", "yield ", "yield from ", "await ", "async ", "return ", "global ", "nonlocal ",
    "for ", " in ", "while ", "if ", "elif ", "else:", "try:", "except ", "finally:", "with ", " as ", "del ",
    "break", "continue", "import ", "from ", "raise ", "assert ", "pass", "not ", " and ", " or ", " is ",
    "(", ")", "[", "]", "{", "}", ":", ",", ".", ";", "=", ":=", "+=", "*", "**", "@", "->", "...",
    "\n", "\n    ", "\n        ", "    ", "\\\n", "#", "'", "\"", "\"\"\"", "f'{", "}'", "b'", "0x", "1.5j", "1e9",
    "super()", "range(", "OrderedDict({", "korvane.", "x", "y", "_", "self", "__class__",
};

struct Rng {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
    size_t below(size_t n) { return n ? next() % n : 0; }
};

std::string mutate(Rng &rng, const std::string &base, const std::vector<std::string> &corpus) {
    std::string s = base;
    int n = 1 + static_cast<int>(rng.below(6));
    for (int i = 0; i < n; ++i) {
        size_t pos = rng.below(s.size() + 1);
        switch (rng.below(6)) {
            case 0: // flip a bit
                if (!s.empty()) {
                    s[rng.below(s.size())] ^= static_cast<char>(1 << rng.below(8));
                }
                break;
            case 1: // delete a run
                if (!s.empty()) {
                    s.erase(pos < s.size() ? pos : s.size() - 1, 1 + rng.below(8));
                }
                break;
            case 2: // insert a token
                s.insert(pos, tokens[rng.below(sizeof tokens / sizeof tokens[0])]);
                break;
            case 3: // duplicate a run
                if (!s.empty()) {
                    size_t from = rng.below(s.size());
                    s.insert(pos, s.substr(from, 1 + rng.below(40)));
                }
                break;
            case 4: { // splice from another seed
                const std::string &o = corpus[rng.below(corpus.size())];
                if (!o.empty()) {
                    size_t from = rng.below(o.size());
                    s.insert(pos, o.substr(from, 1 + rng.below(80)));
                }
                break;
            }
            default: // a random byte
                s.insert(pos, 1, static_cast<char>(rng.below(256)));
                break;
        }
    }
    if (s.size() > 4096) {
        s.resize(4096);
    }
    return s;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s SECONDS LAST_INPUT_PATH SEED_FILE...\n", argv[0]);
        return 2;
    }
    double seconds = atof(argv[1]);
    const char *last = argv[2];
    std::vector<std::string> corpus;
    for (int i = 3; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        corpus.push_back(ss.str());
    }
    if (corpus.empty()) {
        corpus.push_back("x = 1\n");
    }
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) | 1;
    printf("seed %llu, %zu seed files\n", static_cast<unsigned long long>(seed), corpus.size());
    fflush(stdout);
    Rng rng{seed};
    auto run = [&](const std::string &input) {
        FILE *f = fopen(last, "wb");
        if (f != nullptr) {
            fwrite(input.data(), 1, input.size(), f);
            fclose(f);
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
        return new_coverage();
    };
    for (const std::string &s : corpus) {
        run(s);
    }
    size_t seeds = corpus.size();
    auto start = std::chrono::steady_clock::now();
    unsigned long count = 0;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        std::string input = mutate(rng, corpus[rng.below(corpus.size())], corpus);
        if (run(input) && corpus.size() < 20000) {
            corpus.push_back(std::move(input));
        }
        ++count;
    }
    size_t edges = 0;
    for (uint8_t b : seen_buckets) {
        edges += b != 0;
    }
    printf("%lu inputs, no failure; %zu edges covered, corpus grew from %zu to %zu\n", count, edges, seeds,
           corpus.size());
    return 0;
}
