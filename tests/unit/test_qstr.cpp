// Interned strings: the hash, the generated constant pools, interning into
// run-time pools that double in size, text chunks, limits and reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "obj_test_env.h"

namespace {

using ObjEnv::raised_type;

class Qstr : public ObjEnv::Test {};

qstr intern(const std::string &s) { return qstr_from_strn(s.data(), s.size()); }

TEST(QstrHash, KnownValues) {
    // Expected values from the reference formula run in Python.
    struct {
        const char *text;
        qstr_hash_t hash;
    } cases[] = {
        {"", 5}, {"a", 196}, {"hello", 231}, {"__name__", 226},
        {"zqbl", 1}, // the 8-bit hash is 0 here, which is stored as 1
        {"zqbm", 1}, {"rtai", 235}, {"rtia", 235},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qstr_compute_hash(reinterpret_cast<const byte *>(c.text), std::strlen(c.text)), c.hash) << c.text;
    }
}

TEST_F(Qstr, StaticPoolOrderIsFixed) {
    struct {
        qstr q;
        const char *text;
    } cases[] = {
        {1, ""},           {2, "__dir__"}, {3, "\n"},         {7, "<module>"},   {23, "__name__"},
        {46, "NoneType"},  {115, "korvane"}, {161, "utf-8"}, {166, "<dictcomp>"}, {216, "__xor__"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(qstr_str(c.q), c.text);
        EXPECT_EQ(qstr_len(c.q), std::strlen(c.text));
        EXPECT_EQ(qstr_find_strn(c.text, std::strlen(c.text)), c.q);
    }
    EXPECT_EQ(KR_QSTR___name__, 23u);
    EXPECT_EQ(KR_QSTR__0x3c_module_0x3e_, 7u);
    EXPECT_EQ(KR_QSTR_utf_0x2d_8, 161u);
    EXPECT_EQ(kr_qstr_static_pool.len, kr_qstr_static_count);
    EXPECT_EQ(kr_qstr_static_pool.hashes[0], 0); // the null qstr
    EXPECT_EQ(qstr_hash(KR_QSTR_), 5);
}

TEST_F(Qstr, EveryConstantIsFoundByItsText) {
    // The main pool is sorted and bisected; each entry must come back.
    ASSERT_TRUE(kr_qstr_const_pool.is_sorted);
    ASSERT_GT(kr_qstr_const_pool.len, 0u);
    for (size_t i = 1; i < kr_qstr_const_pool.len; ++i) {
        EXPECT_LT(std::strcmp(kr_qstr_const_pool.qstrs[i - 1], kr_qstr_const_pool.qstrs[i]), 0);
    }
    for (qstr q = 1; q < kr_qstr_const_count; ++q) {
        size_t len;
        const byte *data = qstr_data(q, &len);
        ASSERT_EQ(qstr_find_strn(reinterpret_cast<const char *>(data), len), q) << qstr_str(q);
        ASSERT_EQ(qstr_hash(q), qstr_compute_hash(data, len));
    }
    // Prefixes and extensions of constants are not constants.
    EXPECT_EQ(qstr_find_strn("__nam", 5), 0u);
    EXPECT_EQ(qstr_find_strn("__name___", 9), 0u);
}

TEST_F(Qstr, ConstantsAreNeverInternedAgain) {
    qstr_pool_t *before = kr_state_ctx.vm.last_pool;
    EXPECT_EQ(intern(""), KR_QSTR_);
    EXPECT_EQ(intern("__name__"), 23u);
    EXPECT_EQ(intern("object"), KR_QSTR_object);
    EXPECT_EQ(kr_state_ctx.vm.last_pool, before);
    EXPECT_EQ(kr_state_ctx.vm.qstr_last_chunk, nullptr); // no heap touched
}

TEST_F(Qstr, RunTimePoolsDouble) {
    const qstr first = kr_qstr_const_count;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(intern("rt_name_" + std::to_string(i)), first + i);
    }
    EXPECT_EQ(kr_state_ctx.vm.last_pool->alloc, 20u);
    EXPECT_EQ(kr_state_ctx.vm.last_pool->total_prev_len, first);
    // The 21st opens a pool of 40 numbered on from there.
    EXPECT_EQ(intern("rt_name_20"), first + 20);
    EXPECT_EQ(kr_state_ctx.vm.last_pool->alloc, 40u);
    EXPECT_EQ(kr_state_ctx.vm.last_pool->total_prev_len, first + 20);
    EXPECT_EQ(kr_state_ctx.vm.last_pool->prev->alloc, 20u);
    // Everything stays findable, and the same text keeps its number.
    for (int i = 0; i <= 20; ++i) {
        std::string s = "rt_name_" + std::to_string(i);
        EXPECT_EQ(intern(s), first + i);
        EXPECT_EQ(std::string(qstr_str(first + i)), s);
    }
}

TEST_F(Qstr, ManyQstrsStayDistinctAndFindable) {
    std::vector<qstr> numbers;
    for (int i = 0; i < 3000; ++i) {
        numbers.push_back(intern("n" + std::to_string(i * 7919)));
    }
    for (int i = 0; i < 3000; ++i) {
        std::string s = "n" + std::to_string(i * 7919);
        ASSERT_EQ(qstr_find_strn(s.data(), s.size()), numbers[i]);
        ASSERT_EQ(qstr_len(numbers[i]), s.size());
        ASSERT_EQ(numbers[i], kr_qstr_const_count + size_t(i));
    }
    // Pools double: 20 + 40 + ... so only a handful of pools.
    int pools = 0;
    for (const qstr_pool_t *p = kr_state_ctx.vm.last_pool; p != &kr_qstr_const_pool; p = p->prev) {
        ++pools;
    }
    EXPECT_EQ(pools, 8); // 20 40 80 160 320 640 1280 2560
}

TEST_F(Qstr, SameHashAndLengthStillDistinct) {
    qstr a = intern("rtai");
    qstr b = intern("rtia");
    EXPECT_NE(a, b);
    EXPECT_EQ(qstr_hash(a), qstr_hash(b));
    EXPECT_EQ(intern("rtia"), b);
    EXPECT_EQ(intern("zqbl"), intern("zqbl"));
    EXPECT_NE(intern("zqbl"), intern("zqbm"));
}

TEST_F(Qstr, TextsShareChunks) {
    qstr a = intern("chunk_a");
    qstr b = intern("chunk_b");
    // Packed one after the other, NUL included.
    EXPECT_EQ(qstr_str(b), qstr_str(a) + std::strlen("chunk_a") + 1);
    EXPECT_EQ(kr_state_ctx.vm.qstr_last_alloc, 128u);
    // A text longer than the chunk gets a chunk of its own size, or the
    // open chunk grows in place.
    std::string longer(200, 'x');
    qstr c = intern(longer);
    EXPECT_EQ(std::string(qstr_str(c)), longer);
    EXPECT_STREQ(qstr_str(a), "chunk_a");
}

TEST_F(Qstr, LengthLimit) {
    std::string ok(255, 'k');
    std::string too_long(256, 'k');
    qstr q = 0;
    EXPECT_EQ(raised_type([&] { q = intern(ok); }), nullptr);
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(raised_type([&] { intern(too_long); }), &kr_type_RuntimeError);
    EXPECT_EQ(qstr_find_strn(too_long.data(), too_long.size()), 0u);
}

TEST_F(Qstr, ResetForgetsRunTimeQstrs) {
    qstr q = intern("forgotten_after_reset");
    EXPECT_EQ(q, kr_qstr_const_count);
    qstr_reset();
    EXPECT_EQ(qstr_find_strn("forgotten_after_reset", 21), 0u);
    EXPECT_EQ(qstr_find_strn("__name__", 8), 23u);
    // Numbers are reused by the next run.
    EXPECT_EQ(intern("another"), kr_qstr_const_count);
}

TEST_F(Qstr, EachRunReadsItsOwnPools) {
    // Texts, lengths and hashes of run-time qstrs come from the pools of the
    // run that made them, in every pool, also after earlier runs whose
    // numbers (and heap addresses) are reused with other texts.
    for (int run = 0; run < 3; ++run) {
        const int count = 30 + 70 * run; // 2, 3 and 4 pools
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) {
            texts.push_back("run" + std::to_string(run) + "_" + std::string(size_t(i % 5), 'x') + std::to_string(i));
            ASSERT_EQ(intern(texts.back()), kr_qstr_const_count + size_t(i));
        }
        for (int i = count - 1; i >= 0; --i) {
            const qstr q = kr_qstr_const_count + size_t(i);
            const std::string &s = texts[size_t(i)];
            ASSERT_EQ(std::string(qstr_str(q)), s);
            ASSERT_EQ(qstr_len(q), s.size());
            ASSERT_EQ(qstr_hash(q), qstr_compute_hash(reinterpret_cast<const byte *>(s.data()), s.size()));
            ASSERT_EQ(qstr_find_strn(s.data(), s.size()), q);
        }
        ObjEnv::stop();
        ObjEnv::start();
    }
}

TEST_F(Qstr, FindAlsoGivesTheHash) {
    struct {
        const char *text;
        bool interned;
    } cases[] = {
        {"given_hash", true}, {"__name__", true}, {"", true}, {"x", true}, {"never_interned", false}, {"given_has", false},
    };
    const qstr mine = intern("given_hash");
    intern("x");
    for (const auto &c : cases) {
        const size_t len = std::strlen(c.text);
        qstr_hash_t h = 0;
        const qstr q = qstr_find_strn_and_hash(c.text, len, &h);
        EXPECT_EQ(h, qstr_compute_hash(reinterpret_cast<const byte *>(c.text), len)) << c.text;
        EXPECT_EQ(q != 0, c.interned) << c.text;
        EXPECT_EQ(q, qstr_find_strn(c.text, len)) << c.text;
    }
    EXPECT_EQ(qstr_find_strn("given_hash", 10), mine);
    // A text longer than any qstr is never found.
    const std::string long_text(300, 'a');
    EXPECT_EQ(qstr_find_strn(long_text.data(), long_text.size()), 0u);
}

TEST_F(Qstr, EveryStringInternedInARunIsFoundUntilReset) {
    // Strings of every length class and many hash classes: each one is
    // found once interned, and none before, or after the run ends.
    std::vector<std::string> texts;
    for (int i = 0; i < 600; ++i) {
        texts.push_back(std::string(size_t(1 + i % 13), char('a' + i % 26)) + std::to_string(i * 31));
    }
    for (const std::string &s : texts) {
        ASSERT_EQ(qstr_find_strn(s.data(), s.size()), 0u) << s;
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(intern(texts[i]), kr_qstr_const_count + i);
        for (size_t j = 0; j <= i; j += 37) {
            ASSERT_EQ(qstr_find_strn(texts[j].data(), texts[j].size()), kr_qstr_const_count + j) << texts[j];
        }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(qstr_find_strn(texts[i].data(), texts[i].size()), kr_qstr_const_count + i) << texts[i];
    }
    qstr_reset();
    for (const std::string &s : texts) {
        ASSERT_EQ(qstr_find_strn(s.data(), s.size()), 0u) << s;
    }
    // One-byte texts: constants and run-time ones alike.
    for (int c = 1; c < 128; ++c) {
        const char ch = char(c);
        const qstr before = qstr_find_strn(&ch, 1);
        const qstr q = qstr_from_strn(&ch, 1);
        EXPECT_TRUE(before == 0 || before == q) << c;
        EXPECT_EQ(qstr_find_strn(&ch, 1), q) << c;
    }
}

TEST_F(Qstr, OutOfMemoryClosesTheChunk) {
    // Fill the first pool, then let the second pool's allocation fail.
    for (int i = 0; i < 20; ++i) {
        intern("fill_" + std::to_string(i));
    }
    gc_lock();
    EXPECT_EQ(raised_type([] { qstr_from_str("needs_a_new_pool"); }), &kr_type_MemoryError);
    gc_unlock();
    EXPECT_EQ(kr_state_ctx.vm.qstr_last_chunk, nullptr);
    EXPECT_EQ(qstr_find_strn("needs_a_new_pool", 16), 0u);
    EXPECT_EQ(qstr_from_str("needs_a_new_pool"), kr_qstr_const_count + 20);
}

TEST_F(Qstr, RunTimeQstrsSurviveCollection) {
    // Enough text for several chunks and pools; only the state record keeps them.
    std::vector<qstr> numbers;
    for (int i = 0; i < 400; ++i) {
        numbers.push_back(intern("survivor_" + std::to_string(i)));
    }
    gc_collect();
    // Reuse whatever a wrong collection would have freed.
    for (int i = 0; i < 2000; ++i) {
        std::memset(gc_alloc(32, 0), 0x55, 32);
    }
    for (int i = 0; i < 400; ++i) {
        std::string s = "survivor_" + std::to_string(i);
        ASSERT_STREQ(qstr_str(numbers[i]), s.c_str());
        ASSERT_EQ(qstr_find_strn(s.data(), s.size()), numbers[i]);
    }
}

TEST_F(Qstr, UnknownNumberIsAnInternalFault) {
    EXPECT_DEATH(qstr_str(kr_qstr_const_count + 5), "");
}

} // namespace
