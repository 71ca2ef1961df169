// Strings and bytes below the Python surface: the UTF-8 validity rules, the
// character-class table, code-point positions and their clamping, interning
// and buffer hand-over on creation, data sharing when bytes are decoded, the
// format() builtin's entry, and the limits of nested format specs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "obj_test_env.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/vstr.h"

using ObjEnv::printed;
using ObjEnv::raised_type;

namespace {

const byte *B(const char *s) { return reinterpret_cast<const byte *>(s); }

// Measures with strlen, so the text ends at its first NUL. The result may be an interned string or
// a heap object; check which before casting it to kr_obj_str_t.
kr_obj_t S(const char *s) { return kr_obj_new_str(s, strlen(s)); }

// Goes through the common accessor, so it works for interned and heap strings alike, and copies by
// length rather than up to a NUL.
std::string text(kr_obj_t o) {
    size_t len;
    const char *d = kr_obj_str_get_data(o, &len);
    return std::string(d, len);
}

// For tests that create objects or expect raised exceptions. The StrUtf8 and StrClasses tests only
// call functions on plain bytes and code points, so they use TEST without this environment.
class Str : public ObjEnv::Test {};

// A lead byte fixes how many continuation bytes must follow, and the check looks at no more than
// that. So c0 80 passes, being a two-byte lead with one continuation, while e2 82 fails because a
// three-byte lead has only one.
TEST(StrUtf8, ValidityFollowsTheLeadByteRanges) {
    struct {
        const char *data;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xc3\xa9", true},             // é
        {"\xe2\x82\xac", true},         // €
        {"\xf0\x9f\x98\x80", true},     // 4-byte form
        {"\xc0\x80", true},             // overlong forms are not looked at
        {"\xed\xa0\x80", true},         // nor surrogates
        {"\x80", false},                // continuation without a lead
        {"a\xbf", false},
        {"\xc3", false},                // truncated
        {"\xe2\x82", false},
        {"\xf0\x9f\x98", false},
        {"\xc3\x41", false},            // lead followed by a non-continuation
        {"\xf8\x88\x80\x80\x80", false}, // leads above F7
        {"\xff", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utf8_check(B(c.data), strlen(c.data)), c.valid) << c.data;
    }
}

// The four characters take 1, 2, 3 and 4 bytes, so p moves through offsets 0, 1, 3 and 6 and ends
// at 10, on the literal's NUL. For example c3 a9 decodes as (3 << 6) | 0x29 = 0xe9.
TEST(StrUtf8, DecodeAndCountCodePoints) {
    const char *s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    EXPECT_EQ(utf8_charlen(B(s), strlen(s)), 4u);
    const byte *p = B(s);
    uint32_t want[] = {'a', 0xe9, 0x20ac, 0x1f600};
    for (uint32_t w : want) {
        EXPECT_EQ(utf8_get_char(p), w);
        p = utf8_next_char(p);
    }
    EXPECT_EQ(*p, 0);
}

TEST(StrClasses, TableBitsAndCaseShifts) {
    // Runs past ASCII on purpose: values from 128 to 255 must belong to no class and come back
    // unchanged from both case conversions.
    for (uint32_t c = 0; c < 256; ++c) {
        bool ascii = c < 128;
        EXPECT_EQ(unichar_isspace(c), c == ' ' || (c >= 9 && c <= 13)) << c;
        EXPECT_EQ(unichar_isdigit(c), c >= '0' && c <= '9') << c;
        EXPECT_EQ(unichar_isupper(c), c >= 'A' && c <= 'Z') << c;
        EXPECT_EQ(unichar_islower(c), c >= 'a' && c <= 'z') << c;
        EXPECT_EQ(unichar_isalpha(c), unichar_isupper(c) || unichar_islower(c)) << c;
        EXPECT_EQ(unichar_isprint(c), ascii && c >= 0x20 && c < 0x7f) << c;
        // Setting bit 0x20 folds upper case onto lower case, and the unsigned subtraction turns
        // anything below 'a' into a huge number. 'F' gives 0x66 - 0x61 = 5 and passes; 'G' gives 6
        // and fails.
        EXPECT_EQ(unichar_isxdigit(c), unichar_isdigit(c) || (c | 0x20) - 'a' < 6u) << c;
        EXPECT_EQ(unichar_isident(c), unichar_isalpha(c) || unichar_isdigit(c) || c == '_') << c;
        EXPECT_EQ(unichar_toupper(c), unichar_islower(c) ? c - 32 : c) << c;
        EXPECT_EQ(unichar_tolower(c), unichar_isupper(c) ? c + 32 : c) << c;
    }
    EXPECT_EQ(unichar_xdigit_value('f'), 15);
    EXPECT_EQ(unichar_xdigit_value('A'), 10);
    EXPECT_EQ(unichar_xdigit_value('7'), 7);
}

// Indexes count code points but the results are byte offsets: a is at 0, é at 1, z at 3 and the
// end at 4. Index 3 is therefore an error for an element but offset 4 for a slice bound, and -4
// clamps to 0.
TEST_F(Str, CodePointPositionsRaiseOrClamp) {
    const char *s = "a\xc3\xa9z"; // a é z: 3 code points, 4 bytes
    const byte *d = B(s);
    struct {
        kr_int_t index;
        ptrdiff_t offset; // -1: IndexError unless a slice bound
        ptrdiff_t slice_offset;
    } cases[] = {
        {0, 0, 0}, {1, 1, 1}, {2, 3, 3}, {3, -1, 4}, {10, -1, 4},
        {-1, 3, 3}, {-2, 1, 1}, {-3, 0, 0}, {-4, -1, 0}, {-100, -1, 0},
    };
    for (const auto &c : cases) {
        kr_obj_t i = kr_obj_new_small_int(c.index);
        EXPECT_EQ(str_index_to_ptr(&kr_type_str, d, 4, i, true) - d, c.slice_offset) << c.index;
        // Stays null when the call raises, so the offset is only computed in the branch where
        // nothing was raised.
        const byte *got = nullptr;
        const kr_obj_type_t *t = raised_type([&] { got = str_index_to_ptr(&kr_type_str, d, 4, i, false); });
        if (c.offset < 0) {
            EXPECT_EQ(t, &kr_type_IndexError) << c.index;
        } else {
            EXPECT_EQ(t, nullptr) << c.index;
            EXPECT_EQ(got - d, c.offset) << c.index;
        }
    }
    EXPECT_EQ(raised_type([&] { str_index_to_ptr(&kr_type_str, d, 4, S("x"), false); }), &kr_type_TypeError);
}

TEST_F(Str, CreationInternsAndTakesOverBuilders) {
    // A text that is already interned needs no heap object.
    kr_obj_t q = kr_obj_new_str("join", 4);
    EXPECT_TRUE(kr_obj_is_qstr(q));
    kr_obj_t h = kr_obj_new_str("not interned anywhere", 21);
    EXPECT_FALSE(kr_obj_is_qstr(h));
    EXPECT_EQ(text(h), "not interned anywhere");

    vstr_t v;
    vstr_init(&v, 64);
    vstr_add_str(&v, "built text of some length");
    // Remembered before the hand-over, so that the address can be compared with the new string's
    // data afterwards.
    char *buf = v.buf;
    kr_obj_t s = kr_obj_new_str_from_vstr(&v);
    // The buffer becomes the string's data (shrunk in place) and is NUL-terminated.
    EXPECT_EQ(reinterpret_cast<const char *>(kr_obj_to_ptr<kr_obj_str_t>(s)->data), buf);
    EXPECT_EQ(kr_obj_to_ptr<kr_obj_str_t>(s)->data[25], 0);
    EXPECT_EQ(text(s), "built text of some length");

    // The builder can be initialised afresh without clearing it, because its former buffer now
    // belongs to the string s.
    vstr_init(&v, 8);
    vstr_add_strn(&v, "\xc3", 1);
    EXPECT_EQ(raised_type([&] { kr_obj_new_str_from_vstr(&v); }), &kr_type_UnicodeError);
    EXPECT_EQ(raised_type([&] { kr_obj_new_str("\xff", 1); }), &kr_type_UnicodeError);
    // bytes take any data.
    kr_obj_t b = kr_obj_new_bytes(B("\xff\x00"), 2);
    EXPECT_TRUE(kr_obj_is_bytes(b));
    EXPECT_EQ(printed(b, PRINT_REPR), "b'\\xff\\x00'");
}

TEST_F(Str, DecodingSharesTheDataAndTheHash) {
    kr_obj_t b = kr_obj_new_bytes(B("some bytes to decode"), 20);
    // Hashing first stores the hash in the bytes object. Without this step there would be no
    // computed hash for the decoded string to take over.
    kr_unary_op(KR_UNARY_OP_HASH, b);
    kr_obj_t args[2] = {b, kr_obj_new_qstr(KR_QSTR_utf_0x2d_8)};
    kr_obj_t s = kr_call_function_n_kw(kr_obj_from_ptr(&kr_type_str), 2, 0, args);
    // The casts below need a heap object; an interned string has no kr_obj_str_t behind it to
    // read.
    ASSERT_FALSE(kr_obj_is_qstr(s));
    EXPECT_EQ(kr_obj_to_ptr<kr_obj_str_t>(s)->data, kr_obj_to_ptr<kr_obj_str_t>(b)->data);
    EXPECT_EQ(kr_obj_to_ptr<kr_obj_str_t>(s)->hash, kr_obj_to_ptr<kr_obj_str_t>(b)->hash);
    // Rules out that the equality above held merely because both hashes were still unset.
    EXPECT_NE(kr_obj_to_ptr<kr_obj_str_t>(s)->hash, 0u);
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, s), kr_unary_op(KR_UNARY_OP_HASH, S("some bytes to decode")));
}

// The escape takes the shortest form that fits: two hex digits for U+00AD, four for U+200B, eight
// for U+1FFFF. U+00A1 is printable and stays as it is, next to the escaped U+00A0. With both quote
// kinds in the text, single quotes enclose it and only the inner single quote is escaped.
TEST_F(Str, ReprEscapesTheWideForms) {
    struct {
        const char *text;
        const char *repr;
    } cases[] = {
        {"\xf0\x9f\xbf\xbf", "'\\U0001ffff'"},
        {"\xef\xbf\xbf", "'\\uffff'"},
        {"\xe2\x80\x8b", "'\\u200b'"},
        {"\xc2\xad", "'\\xad'"},
        {"\xc2\xa0\xc2\xa1", "'\\xa0\xc2\xa1'"},
        {"'\"", "'\\'\"'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(printed(S(c.text), PRINT_REPR), c.repr) << c.text;
    }
}

// An empty spec gives the plain text of any value in the table, None included, but None refuses a
// real spec. Width counts the prefix: "#06x" on 255 pads to six characters, 0x plus 00ff.
TEST_F(Str, FormatBuiltinEntry) {
    struct {
        kr_obj_t value;
        const char *spec;
        const char *want;
    } cases[] = {
        {kr_obj_new_small_int(255), "#06x", "0x00ff"},
        {kr_obj_new_small_int(-5), "", "-5"},
        {kr_const_none, "", "None"},
        {kr_obj_new_small_int(1234567), ",", "1,234,567"},
        {kr_obj_new_small_int(7), "*^5", "**7**"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text(kr_obj_format_value(c.value, S(c.spec))), c.want) << c.spec;
    }
    EXPECT_EQ(text(kr_obj_format_value(S("ab"), S(">4"))), "  ab");
    EXPECT_EQ(raised_type([&] { kr_obj_format_value(kr_const_none, S(">4")); }), &kr_type_TypeError);
    EXPECT_EQ(raised_type([&] { kr_obj_format_value(S("a"), kr_obj_new_small_int(1)); }), &kr_type_TypeError);
}

TEST_F(Str, NestedSpecsStopAtTheirDepth) {
    auto format = [](const char *tmpl, size_t n, const kr_obj_t *args) {
        vstr_t v;
        vstr_init(&v, 16);
        // Slot 0 holds the template itself, so field {0} refers to all[1], the caller's first
        // argument. With four slots, n may be at most 3.
        kr_obj_t all[4] = {S(tmpl)};
        for (size_t i = 0; i < n; ++i) {
            all[i + 1] = args[i];
        }
        kr_obj_str_format_helper(&v, tmpl, tmpl + strlen(tmpl), n + 1, all, nullptr);
        return std::string(v.buf, v.len);
    };
    kr_obj_t args[3] = {S("x"), kr_obj_new_small_int(3), S(">")};
    // The inner field is expanded first and takes the next automatic argument: "{:{}}" becomes
    // "{:3}", which pads x to three characters. In the next case {2} and {1} build the spec ">3".
    EXPECT_EQ(format("{:{}}|", 2, args), "x  |");
    EXPECT_EQ(format("{0:{2}{1}}", 3, args), "  x");
    EXPECT_EQ(raised_type([&] { format("{:{:{:{}}}}", 3, args); }), &kr_type_ValueError);
    // A spec nested without end is refused, not read past.
    EXPECT_EQ(raised_type([&] { format("{:{", 3, args); }), &kr_type_ValueError);
    EXPECT_EQ(raised_type([&] { format("{0[", 3, args); }), &kr_type_ValueError);
}

// Oversized repeats, widths and precisions must raise before any buffer of that size is needed.
// The repeat gives MemoryError, the format numbers ValueError.
TEST_F(Str, HugeSizesAreRefused) {
    kr_obj_t s = S("abcd");
    kr_obj_t big = kr_obj_new_small_int(KR_SMALL_INT_MAX);
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_MULTIPLY, s, big); }), &kr_type_MemoryError);
    // Widths that would overflow a machine int.
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_MODULO, S("%99999999999d"), big); }), &kr_type_ValueError);
    // The star takes its width from the tuple's first item; the second is the number to print.
    kr_obj_t star[2] = {big, big};
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_MODULO, S("%*d"), kr_obj_new_tuple(2, star)); }),
              &kr_type_ValueError);
    EXPECT_EQ(raised_type([&] { kr_obj_format_value(s, S("99999999999")); }), &kr_type_ValueError);
    EXPECT_EQ(raised_type([&] { kr_obj_format_value(s, S(".99999999999")); }), &kr_type_ValueError);
}

} // namespace
