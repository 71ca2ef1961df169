// Compressed message texts: every message of the build decodes to its source
// text, and a store of edge cases of this file's own (compressed by the same
// generator from the KR_TEST_TEXT literals below) covers empty texts,
// escapes, words of two-byte characters, the longest length and damage.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

#include "compressed_messages_all.h"
#include "translate_test_messages.h"
#include "translate_test_messages_all.h"
#include "translate_test_messages_tables.h"
#include "thread_stack.h"

#define KR_TEST_TEXT(text) (&kr_test_message_store[kr_test_message_offset(text)])

namespace {

// Messages are compile-time constants: ROM tables can hold them.
constexpr kr_rom_error_text_t empty_text = KR_TEST_TEXT("");
static_assert(empty_text->data == 0);
static_assert(KR_TEST_TEXT("ab" "c")->data == 3);

const kr_rom_error_text_t cases[] = {
    KR_TEST_TEXT(""),
    KR_TEST_TEXT("abc"),
    KR_TEST_TEXT("__name__"),
    KR_TEST_TEXT("NotImplementedError"),
    KR_TEST_TEXT("'%q' has no attribute __name__"),
    KR_TEST_TEXT("déjà vu déjà vu"),
    KR_TEST_TEXT("ÿéÿé is déjà"),
    KR_TEST_TEXT("ÿéÿé again ÿéÿé"),
    KR_TEST_TEXT("tab\tnewline\n"),
    // The compressor reads literals as the compiler does, or this would not
    // compile: hex, octal, universal-name and simple escapes.
    KR_TEST_TEXT("esc \x41\101 \u00e9 \\ \" \? \x7e"),
    KR_TEST_TEXT("0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghij"
                 "klmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz0123"
                 "456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz012"), // 255 bytes
};

class Translate : public ::testing::Test {
  protected:
    alignas(16) static inline uint8_t arena[16 * 1024];
    void SetUp() override {
        // The collector scans the machine stack up to its top.
        use_thread_stack();
        gc_init(arena, arena + sizeof arena);
    }
    void TearDown() override { gc_deinit(); }
};

// The exception type a call raised, or null when it returned.
template <typename F> const kr_obj_type_t *raised(F &&fn) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn();
        nlr_pop();
        return nullptr;
    }
    return kr_obj_get_type(reinterpret_cast<kr_obj_t>(nlr.ret_val));
}

std::string decoded(const kr_message_tables_t *tables, kr_rom_error_text_t m) {
    std::vector<char> buf(decompress_length(m) + 8, '#');
    char *out = decompress_with(tables, m, buf.data());
    EXPECT_EQ(out, buf.data());
    size_t len = decompress_length(m) - 1;
    EXPECT_EQ(buf[len], '\0');
    EXPECT_EQ(std::string(buf.data() + len + 1, 8), std::string(8, '#')) << "decoder wrote past its buffer";
    return std::string(buf.data(), len);
}

// Stored size of each message of a store: messages are packed in order.
template <size_t N>
std::vector<size_t> stored_sizes(const compressed_string (&store)[N], const auto *sources, size_t count) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i < count; ++i) {
        offsets.push_back(static_cast<size_t>(sources[i].message - store));
    }
    std::vector<size_t> sizes;
    for (size_t i = 0; i < count; ++i) {
        size_t next = N;
        for (size_t off : offsets) {
            if (off > offsets[i] && off < next) {
                next = off;
            }
        }
        sizes.push_back(next - offsets[i]);
    }
    return sizes;
}

TEST_F(Translate, EveryBuildMessageRoundTrips) {
    for (size_t i = 0; i < kr_message_source_count; ++i) {
        const auto &m = kr_message_sources[i];
        EXPECT_EQ(decompress_length(m.message), strlen(m.text) + 1) << m.text;
        std::vector<char> buf(decompress_length(m.message));
        EXPECT_STREQ(decompress(m.message, buf.data()), m.text);
    }
}

TEST_F(Translate, EdgeCaseStoreRoundTrips) {
    ASSERT_EQ(kr_test_message_source_count, sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < kr_test_message_source_count; ++i) {
        const auto &m = kr_test_message_sources[i];
        EXPECT_EQ(decompress_length(m.message), strlen(m.text) + 1) << m.text;
        EXPECT_EQ(decoded(&kr_test_message_tables, m.message), m.text);
    }
}

TEST_F(Translate, EmptyMessageReadsNoBits) {
    // Only the length byte exists: the sanitizer build would catch a read
    // of the stream.
    std::vector<compressed_string> lone(1, compressed_string{0});
    EXPECT_EQ(decoded(&kr_test_message_tables, lone.data()), "");
    EXPECT_EQ(decompress_length(empty_text), 1u);
}

TEST_F(Translate, EscapeOnlyMessage) {
    kr_rom_error_text_t m = KR_TEST_TEXT("__name__");
    EXPECT_EQ(decoded(&kr_test_message_tables, m), "__name__");
    // One escape (a code of at most 13 bits and 11 bits of number) fits in
    // three bytes after the header; the eight characters would not.
    auto sizes = stored_sizes(kr_test_message_store, kr_test_message_sources, kr_test_message_source_count);
    for (size_t i = 0; i < kr_test_message_source_count; ++i) {
        if (kr_test_message_sources[i].message == m) {
            EXPECT_LE(sizes[i], 4u);
        }
    }
}

TEST_F(Translate, LongestMessage) {
    bool found = false;
    for (size_t i = 0; i < kr_test_message_source_count; ++i) {
        const auto &m = kr_test_message_sources[i];
        if (strlen(m.text) == 255) {
            found = true;
            EXPECT_EQ(decompress_length(m.message), 256u);
            EXPECT_EQ(decoded(&kr_test_message_tables, m.message), m.text);
        }
    }
    EXPECT_TRUE(found);
    compressed_string longest{255};
    EXPECT_EQ(decompress_length(&longest), 256u);
}

TEST_F(Translate, WordsOfTwoByteCharacters) {
    // The dictionary holds a word with characters above U+00D1 (two UTF-8
    // bytes each), and their bytes count toward the length header.
    const kr_message_tables_t &t = kr_test_message_tables;
    bool found = false;
    size_t start = 0;
    int sym = KR_MESSAGE_WORD_START;
    for (size_t j = 0; j < t.wlencount_len; ++j) {
        size_t len = j + KR_MESSAGE_MIN_WORD_LEN;
        for (unsigned w = 0; w < t.wlencount[j]; ++w, ++sym, start += len) {
            std::string want;
            bool wide = false;
            for (size_t k = 0; k < len; ++k) {
                uint8_t c = t.words[start + k];
                wide = wide || c >= 0xd2;
                want += c < 0x80 ? std::string(1, static_cast<char>(c))
                                 : std::string{static_cast<char>(0xc0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3f))};
            }
            vstr_t v;
            vstr_init(&v, 0);
            put_utf8_with(&t, &v, sym);
            EXPECT_EQ(std::string(v.buf, v.len), want);
            vstr_clear(&v);
            found = found || wide;
        }
    }
    EXPECT_TRUE(found) << "the test store should have chosen a word of two-byte characters";
    EXPECT_EQ(decompress_length(KR_TEST_TEXT("ÿéÿé again ÿéÿé")), strlen("ÿéÿé again ÿéÿé") + 1);
}

TEST_F(Translate, PutUtf8Characters) {
    vstr_t v;
    vstr_init(&v, 0);
    put_utf8(&v, 'A');
    put_utf8(&v, 0xe9);
    put_utf8(&v, 0xff);
    EXPECT_EQ(std::string(v.buf, v.len), "Aéÿ");
    vstr_clear(&v);
}

// The stored bytes of [m] followed by [extra] zero bytes, to edit freely.
std::vector<compressed_string> copy_of(kr_rom_error_text_t m, size_t stored, size_t extra) {
    std::vector<compressed_string> out(m, m + stored);
    out.resize(stored + extra, compressed_string{0});
    return out;
}

TEST_F(Translate, ShortHeaderRaisesInsteadOfOverrunning) {
    // A word symbol expands to several bytes: announcing fewer bytes than
    // the first symbol produces must raise, not overrun.
    auto sizes = stored_sizes(kr_test_message_store, kr_test_message_sources, kr_test_message_source_count);
    size_t tried = 0;
    for (size_t i = 0; i < kr_test_message_source_count; ++i) {
        const auto &src = kr_test_message_sources[i];
        size_t len = strlen(src.text);
        if (len < 2) {
            continue;
        }
        for (uint8_t announced = 1; announced < len && announced < 4; ++announced) {
            auto damaged = copy_of(src.message, sizes[i], 1024);
            damaged[0].data = announced;
            std::vector<char> buf(announced + 1 + 8, '#');
            const kr_obj_type_t *type =
                raised([&] { decompress_with(&kr_test_message_tables, damaged.data(), buf.data()); });
            if (type == nullptr) {
                EXPECT_EQ(std::string(buf.data(), announced), std::string(src.text, announced));
                EXPECT_EQ(buf[announced], '\0');
            } else {
                EXPECT_EQ(type, &kr_type_RuntimeError);
                ++tried;
            }
            EXPECT_EQ(std::string(buf.data() + announced + 1, 8), std::string(8, '#'));
        }
    }
    EXPECT_GT(tried, 0u) << "some message should start with a multi-byte symbol";
}

TEST_F(Translate, FlippedBitsNeverOverrun) {
    auto sizes = stored_sizes(kr_test_message_store, kr_test_message_sources, kr_test_message_source_count);
    for (size_t i = 0; i < kr_test_message_source_count; ++i) {
        const auto &src = kr_test_message_sources[i];
        for (size_t bit = 0; bit < sizes[i] * 8; ++bit) {
            auto damaged = copy_of(src.message, sizes[i], 1024);
            damaged[bit / 8].data ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            size_t len = damaged[0].data;
            std::vector<char> buf(len + 1 + 8, '#');
            const kr_obj_type_t *type =
                raised([&] { decompress_with(&kr_test_message_tables, damaged.data(), buf.data()); });
            if (type != nullptr) {
                EXPECT_EQ(type, &kr_type_RuntimeError);
            } else {
                EXPECT_EQ(buf[len], '\0');
            }
            ASSERT_EQ(std::string(buf.data() + len + 1, 8), std::string(8, '#')) << src.text << " bit " << bit;
        }
    }
}

TEST_F(Translate, DamagedTablesAndEscapesRaise) {
    // A code with one 2-bit code only: the stream "11..." matches nothing.
    const uint8_t lengths[] = {0, 1};
    const uint8_t values[] = {'a'};
    const kr_message_tables_t incomplete = {lengths, 2, values, 1, nullptr, 0, nullptr, 0};
    compressed_string ones[] = {{2}, {0xff}, {0xff}};
    char buf[3];
    EXPECT_EQ(raised([&] { decompress_with(&incomplete, ones, buf); }), &kr_type_RuntimeError);
    compressed_string zeros[] = {{2}, {0x00}, {0x00}};
    EXPECT_STREQ(decompress_with(&incomplete, zeros, buf), "aa");

    // Escapes to the null or empty interned string, or past the constant
    // ones, would add nothing or read garbage.
    const uint8_t esc_lengths[] = {2};
    const uint8_t esc_values[] = {KR_MESSAGE_SYM_QSTR, 'x'};
    const kr_message_tables_t escapes = {esc_lengths, 1, esc_values, 2, nullptr, 0, nullptr, 0};
    // Code "0" then 11 bits of number.
    auto escape_to = [](unsigned q) {
        unsigned stream = (0u << 11 | q) << 4; // 12 bits, left-aligned in 16
        return std::vector<compressed_string>{{1}, {static_cast<uint8_t>(stream >> 8)},
                                              {static_cast<uint8_t>(stream & 0xff)}, {0}};
    };
    for (unsigned q : {0u, 1u, 2047u}) {
        auto m = escape_to(q);
        EXPECT_EQ(raised([&] { decompress_with(&escapes, m.data(), buf); }), &kr_type_RuntimeError) << q;
    }
    auto ok = escape_to(KR_QSTR___name__);
    ok[0].data = 8;
    char name[9];
    EXPECT_STREQ(decompress_with(&escapes, ok.data(), name), "__name__");

    // A word symbol beyond the dictionary.
    const uint8_t word_values[] = {0x80, 'x'};
    const uint8_t wlencount[] = {0};
    const kr_message_tables_t no_words = {esc_lengths, 1, word_values, 2, nullptr, 0, wlencount, 1};
    compressed_string word[] = {{1}, {0x00}};
    EXPECT_EQ(raised([&] { decompress_with(&no_words, word, buf); }), &kr_type_RuntimeError);
}

// ---- the build-time compressor itself, run on small source trees.

class MessageCompressor : public ::testing::Test {
  protected:
    std::string root;
    std::string tool;

    void SetUp() override {
        char dir[] = "/tmp/kr_compress_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        std::string self = __FILE__; // <repo>/tests/unit/test_translate.cpp
        tool = self.substr(0, self.rfind("/tests/unit/")) + "/tools/compress_messages.py";
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    void write(const std::string &name, const std::string &text) {
        mkdir((root + "/src").c_str(), 0755);
        std::ofstream(root + "/src/" + name) << text;
    }
    // Exit status of the compressor over src/; its messages land in [err].
    int run(std::string *err = nullptr) {
        std::string cmd = "/usr/bin/python3 '" + tool + "' --root '" + root + "' --scan src --out-dir '" + root +
                          "/out' 2>'" + root + "/err'";
        int status = std::system(cmd.c_str());
        if (err != nullptr) {
            *err = read("err");
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string read(const std::string &name) {
        std::ifstream in(root + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(MessageCompressor, RejectsTextsTheFormatCannotHold) {
    struct {
        const char *source;
        const char *complaint;
    } cases[] = {
        {"KR_ERROR_TEXT(\"arrow \u2192\")", "U+2192"},  // no one-byte symbol
        {"KR_ERROR_TEXT(\"deg \u00b0\")", "U+00B0"},    // inside the word range
        {"KR_ERROR_TEXT(\"nul \\0 inside\")", "NUL"},
        {"KR_ERROR_TEXT(\"\\xff\")", "UTF-8"},
    };
    for (const auto &c : cases) {
        write("a.cpp", c.source);
        std::string err;
        EXPECT_EQ(run(&err), 1) << c.source;
        EXPECT_NE(err.find(c.complaint), std::string::npos) << err;
        EXPECT_NE(err.find("src/a.cpp:1"), std::string::npos) << err;
    }
    write("a.cpp", "KR_ERROR_TEXT(\"" + std::string(256, 'x') + "\")");
    std::string err;
    EXPECT_EQ(run(&err), 1);
    EXPECT_NE(err.find("longer than 255"), std::string::npos) << err;
}

TEST_F(MessageCompressor, CollectsLiteralsOnly) {
    write("a.cpp", "// KR_ERROR_TEXT(\"in a comment\")\n"
                   "/* KR_ERROR_TEXT(\"in a block\") */\n"
                   "const char *s = \"KR_ERROR_TEXT(\\\"in a string\\\")\";\n"
                   "#define WRAP(m) KR_ERROR_TEXT(m)\n"
                   "f(KR_ERROR_TEXT(\"joined \"\n   \"over lines\"));\n"
                   "f(KR_ERROR_TEXT ( \"spaced\" ));\n");
    ASSERT_EQ(run(), 0);
    std::string store = read("out/compressed_messages.h");
    EXPECT_NE(store.find("{\"joined over lines\","), std::string::npos);
    EXPECT_NE(store.find("{\"spaced\","), std::string::npos);
    EXPECT_EQ(store.find("in a "), std::string::npos);
    EXPECT_NE(store.find("// 2 messages"), std::string::npos);
}

TEST_F(MessageCompressor, RewritesNothingWhenTheTextsAreTheSame) {
    write("a.cpp", "f(KR_ERROR_TEXT(\"one message\")); f(KR_ERROR_TEXT(\"another message\"));");
    ASSERT_EQ(run(), 0);
    std::string first = read("out/compressed_messages.h");
    struct stat before;
    ASSERT_EQ(stat((root + "/out/compressed_messages.h").c_str(), &before), 0);
    // Same texts in a different file layout: same store, file untouched.
    write("a.cpp", "f(KR_ERROR_TEXT(\"another message\"));");
    write("b.cpp", "\n\nf(KR_ERROR_TEXT(\"one message\"));");
    std::remove((root + "/out/compressed_messages.stamp").c_str()); // force the full run
    ASSERT_EQ(run(), 0);
    struct stat after;
    ASSERT_EQ(stat((root + "/out/compressed_messages.h").c_str(), &after), 0);
    EXPECT_EQ(read("out/compressed_messages.h"), first);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

} // namespace
