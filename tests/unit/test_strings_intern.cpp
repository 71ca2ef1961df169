// Looking texts up in the interned-string pools through the filters in
// front of them: one-byte texts, the length bound, the hash that the lookup
// hands back only when it searched, and heap strings whose hash waits until
// it is asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "obj_test_env.h"
#include "py/objstr.h"

namespace {

class StringsIntern : public ObjEnv::Test {};

qstr intern(const std::string &s) { return qstr_from_strn(s.data(), s.size()); }

// The lookup with the hash it may hand back, checked against the plain one.
qstr find(const std::string &s) {
    qstr_hash_t hash = 77;
    const qstr q = qstr_find_strn_hash_if_searched(s.data(), s.size(), &hash);
    const qstr_hash_t want = qstr_compute_hash(reinterpret_cast<const byte *>(s.data()), s.size());
    EXPECT_TRUE(hash == 0 || hash == want) << s;
    qstr_hash_t full = 0;
    EXPECT_EQ(qstr_find_strn_and_hash(s.data(), s.size(), &full), q) << s;
    EXPECT_EQ(full, want) << s;
    return q;
}

TEST_F(StringsIntern, EveryConstantComesBackThroughTheFilters) {
    for (qstr q = 2; q < kr_qstr_const_count; ++q) {
        size_t len;
        const char *data = reinterpret_cast<const char *>(qstr_data(q, &len));
        ASSERT_EQ(find(std::string(data, len)), q) << data;
    }
    EXPECT_EQ(find(""), KR_QSTR_);
}

TEST_F(StringsIntern, OneByteTexts) {
    // Printable ASCII, tab, LF and CR are constants; other bytes are found
    // only once interned at run time, and bytes of 128 and above never
    // form a valid text alone but may still be looked up.
    std::vector<qstr> before(256);
    for (int c = 0; c < 256; ++c) {
        const std::string s(1, char(c));
        before[size_t(c)] = find(s);
        const bool constant = (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n' || c == '\r';
        EXPECT_EQ(before[size_t(c)] != 0, constant) << c;
        if (constant) {
            EXPECT_LT(before[size_t(c)], kr_qstr_const_count) << c;
            EXPECT_EQ(qstr_str(before[size_t(c)])[0], char(c)) << c;
        }
    }
    for (int c : {1, 0x1f, 0x7f, 0x80, 0xff}) {
        const std::string s(1, char(c));
        const qstr q = intern(s);
        EXPECT_GE(q, kr_qstr_const_count) << c;
        EXPECT_EQ(find(s), q) << c;
    }
    EXPECT_EQ(find("a"), before['a']);
    qstr_reset();
    EXPECT_EQ(find("\x01"), 0u);
}

TEST_F(StringsIntern, LongTextsAreFoundOnceInternedAndNotAfterReset) {
    // Longer than every constant: turned away by length alone until a
    // run-time qstr of that length exists.
    const std::string long_name(200, 'n');
    const std::string other = long_name.substr(1) + "m";
    const std::string longer(250, 'n');
    EXPECT_EQ(find(long_name), 0u);
    const qstr q = intern(long_name);
    EXPECT_EQ(find(long_name), q);
    EXPECT_EQ(find(other), 0u);
    EXPECT_EQ(find(longer), 0u);
    EXPECT_EQ(find(std::string(255, 'x')), 0u);
    EXPECT_EQ(find(std::string(300, 'n')), 0u);
    qstr_reset();
    EXPECT_EQ(find(long_name), 0u);
}

TEST_F(StringsIntern, TextsDifferingOnlyInTheMiddleAreTold) {
    // Same length, same first and last four bytes: one filter class, told
    // apart by the search behind it.
    const std::vector<std::string> texts = {"abcd_one_wxyz", "abcd_two_wxyz", "abcd_six_wxyz", "abcd_ten_wxyz"};
    for (size_t i = 0; i < texts.size(); ++i) {
        const qstr q = intern(texts[i]);
        for (size_t j = 0; j < texts.size(); ++j) {
            EXPECT_EQ(find(texts[j]) != 0, j <= i) << texts[j];
        }
        EXPECT_EQ(find(texts[i]), q);
    }
    // Short texts put their bytes in the class differently.
    for (const char *s : {"ab", "ba", "abc", "acb", "xyz"}) {
        EXPECT_EQ(find(s), 0u) << s;
        const qstr q = intern(s);
        EXPECT_EQ(find(s), q) << s;
    }
}

// The pair lookup of a concatenation, at every cut of [s], agrees with the
// lookup of the whole text, and so does the concatenation's result.
void expect_pairs_agree(const std::string &s) {
    const qstr whole = qstr_find_strn(s.data(), s.size());
    for (size_t cut = 1; cut < s.size(); ++cut) {
        // Callers ask only for texts no longer than the longest interned one.
        qstr_hash_t hash = 0;
        const qstr q = s.size() > qstr_interned_max_len
                           ? 0
                           : qstr_find_pair_filtered(s.data(), cut, s.data() + cut, s.size() - cut, &hash);
        EXPECT_EQ(q, whole) << s << " cut " << cut;
        EXPECT_TRUE(hash == 0 || hash == qstr_compute_hash(reinterpret_cast<const byte *>(s.data()), s.size()))
            << s << " cut " << cut;
        const kr_obj_t a = kr_obj_new_str_valid(s.data(), cut); // cuts may split a character
        const kr_obj_t b = kr_obj_new_str_valid(s.data() + cut, s.size() - cut);
        const kr_obj_t joined = kr_binary_op(KR_BINARY_OP_ADD, a, b);
        if (whole != 0) {
            EXPECT_EQ(joined, kr_obj_new_qstr(whole)) << s << " cut " << cut;
        } else {
            ASSERT_FALSE(kr_obj_is_qstr(joined)) << s << " cut " << cut;
            size_t len;
            const char *data = kr_obj_str_get_data(joined, &len);
            EXPECT_EQ(std::string(data, len), s) << s << " cut " << cut;
        }
    }
}

TEST_F(StringsIntern, ConcatenationsFindInternedTextsFromTheirPieces) {
    // Every constant (texts of 2 to 7 bytes are joined before the lookup,
    // longer ones are classed from the edges of the two pieces).
    for (qstr q = 2; q < kr_qstr_const_count; ++q) {
        size_t len;
        const char *data = reinterpret_cast<const char *>(qstr_data(q, &len));
        expect_pairs_agree(std::string(data, len));
    }
    // Run-time qstrs, and texts one byte away from them that are not.
    for (const std::string &s : {std::string("ab_runtime_cd"), std::string("xy"), std::string("r\xc3\xa9sum\xc3\xa9"),
                                 std::string(100, 'w') + "end"}) {
        intern(s);
        expect_pairs_agree(s);
        expect_pairs_agree(s + "!");
        expect_pairs_agree("!" + s);
    }
    for (const char *s : {"not interned at all", "zq", "abs_", "_abs", "isinstanc", "sinstance"}) {
        expect_pairs_agree(s);
    }
}

TEST_F(StringsIntern, HeapStringsHashWhenAsked) {
    struct {
        const char *text;
        bool interned;
    } cases[] = {
        {"__name__", true},
        {"join", true},
        {"a heap text well past the filters", false},
        {"zz9", false},
        {"caf\xc3\xa9 au lait", false},
    };
    for (const auto &c : cases) {
        const size_t len = std::strlen(c.text);
        const kr_obj_t s = kr_obj_new_str(c.text, len);
        ASSERT_EQ(kr_obj_is_qstr(s), c.interned) << c.text;
        const kr_obj_t h = kr_unary_op(KR_UNARY_OP_HASH, s);
        EXPECT_EQ(kr_obj_small_int_value(h), qstr_compute_hash(reinterpret_cast<const byte *>(c.text), len)) << c.text;
        if (!c.interned) {
            EXPECT_EQ(kr_obj_to_ptr<kr_obj_str_t>(s)->hash, kr_obj_small_int_value(h)) << c.text;
        }
    }
}

} // namespace
