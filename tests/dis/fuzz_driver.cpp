// A small mutation driver for a fuzz entry point (LLVMFuzzerTestOneInput),
// for targets the shared clang/libFuzzer mechanism cannot build yet: seeds
// from files, byte and token mutations and splices, for a fixed time. The
// input being run is kept in a file so that a crash leaves its reproducer.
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
    };
    for (const std::string &s : corpus) {
        run(s);
    }
    auto start = std::chrono::steady_clock::now();
    unsigned long count = 0;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        run(mutate(rng, corpus[rng.below(corpus.size())], corpus));
        ++count;
    }
    printf("%lu inputs, no failure\n", count);
    return 0;
}
