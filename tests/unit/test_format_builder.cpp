// str.format into a builder the caller gives: a fixed buffer is filled up to
// its end and never past it (the overflow raises RuntimeError), a heap
// builder keeps what it held and grows, and results built on the stack stay
// whole when they outgrow it. Also the printer's small-int fields against
// the general path's rules, through a plain sink.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "obj_test_env.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime_engine.h"
#include "py/vstr.h"

using ObjEnv::raised_type;

namespace {

kr_obj_t S(const char *s) { return kr_obj_new_str(s, strlen(s)); }

class FormatBuilder : public ObjEnv::Test {};

void format_into_vstr(vstr_t *v, const char *tmpl, kr_obj_t a, kr_obj_t b) {
    kr_obj_t all[3] = {S(tmpl), a, b};
    kr_obj_str_format_helper(v, tmpl, tmpl + strlen(tmpl), 3, all, nullptr);
}

} // namespace

TEST_F(FormatBuilder, FixedCallerBufferIsNeverOverrun) {
    struct {
        char buf[12];
        char guard[8];
    } room;
    struct case_t {
        const char *tmpl;
        const char *want; // null: does not fit
    };
    const case_t cases[] = {
        {"{}|{}", "ab|7"},
        {"{:>11}{}", "         ab7"}, // exactly the 12 bytes
        {"{:>12}{}", nullptr},         // a field alone reaches the end
        {"{}{:010d}", "ab0000000007"},
        {"{}{:011d}", nullptr},
        {"{!r:>30}", nullptr},
    };
    for (const case_t &c : cases) {
        memset(&room, '#', sizeof room);
        vstr_t v;
        vstr_init_fixed_buf(&v, sizeof room.buf, room.buf);
        const kr_obj_type_t *raised =
            raised_type([&] { format_into_vstr(&v, c.tmpl, S("ab"), kr_obj_new_small_int(7)); });
        EXPECT_EQ(std::string(room.guard, sizeof room.guard), std::string(sizeof room.guard, '#')) << c.tmpl;
        EXPECT_LE(v.len, sizeof room.buf) << c.tmpl;
        if (c.want != nullptr) {
            EXPECT_EQ(raised, nullptr) << c.tmpl;
            EXPECT_EQ(std::string(v.buf, v.len), c.want) << c.tmpl;
        } else {
            EXPECT_EQ(raised, &kr_type_RuntimeError) << c.tmpl;
        }
    }
}

TEST_F(FormatBuilder, HeapBuilderKeepsWhatItHeld) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "head:");
    format_into_vstr(&v, "{:*^300}|{}", S("mid"), kr_obj_new_small_int(-12));
    std::string got(v.buf, v.len);
    ASSERT_EQ(got.size(), 5u + 300u + 4u);
    EXPECT_EQ(got.substr(0, 5), "head:");
    EXPECT_EQ(got.substr(5 + 147, 5), "*mid*"); // the odd padding goes right
    EXPECT_EQ(got.substr(got.size() - 4), "|-12");
    vstr_clear(&v);
}

TEST_F(FormatBuilder, ResultsAcrossTheStackRoomStayWhole) {
    // Lengths on both sides of the room a result starts in, with the last
    // piece crossing it.
    for (size_t n = 100; n < 300; n += 7) {
        std::string word(n, 'w');
        kr_obj_t args[3] = {S("{}-{:>9}"), S(word.c_str()), kr_obj_new_small_int(int(n))};
        kr_obj_t r = kr_call_function_n_kw(kr_obj_from_ptr(&kr_obj_str_format_obj), 3, 0, args);
        size_t len;
        const char *d = kr_obj_str_get_data(r, &len);
        std::string digits = std::to_string(n);
        std::string want = word + "-" + std::string(9 - digits.size(), ' ') + digits;
        EXPECT_EQ(std::string(d, len), want) << n;
    }
}

TEST_F(FormatBuilder, SmallIntFieldsFollowTheGeneralRules) {
    struct case_t {
        kr_int_t v;
        unsigned base;
        unsigned flags;
        char fill;
        int width;
        int prec;
        const char *want;
    };
    constexpr unsigned L = PRINT_FLAG_LEFT_ADJUST, C = PRINT_FLAG_CENTER_ADJUST, Z = PRINT_FLAG_PAD_AFTER_SIGN,
                       P = PRINT_FLAG_SHOW_PREFIX, SS = PRINT_FLAG_SHOW_SIGN, SP = PRINT_FLAG_SPACE_SIGN,
                       O = PRINT_FLAG_OCTAL_LETTER;
    const case_t cases[] = {
        {-42, 10, 0, ' ', 5, 0, "  -42"},
        {-42, 10, Z, '0', 5, 0, "-0042"},
        {7, 10, L, ' ', 5, 0, "7    "},
        {0, 10, SS, ' ', 0, 0, "+0"},
        {5, 10, SP, ' ', 3, 0, "  5"},
        {255, 16, P, ' ', 0, 0, "0xff"},
        {-255, 16, P | Z, '0', 8, 0, "-0x000ff"},
        {8, 8, P | O, ' ', 0, 0, "0o10"},
        {8, 8, P, ' ', 0, 0, "010"},
        {5, 2, P | C, '*', 8, 0, "*0b101**"},
        {1234567, 10, kr_print_flag_sep(','), ' ', 0, 0, "1,234,567"},
        {1234, 10, Z | kr_print_flag_sep(','), '0', 8, 0, "0,001,234"},
        {-1073741824, 10, 0, ' ', 0, 0, "-1073741824"},
        {1073741823, 2, kr_print_flag_sep('_'), ' ', 0, 0, "11_1111_1111_1111_1111_1111_1111_1111"},
        {42, 10, 0, ' ', 70, 0, nullptr}, // wider than any stack field
        {3, 10, 0, ' ', 6, 3, "   003"},
        {-3, 10, L, ' ', 6, 3, "-003  "},
    };
    for (const case_t &c : cases) {
        std::string out;
        kr_print_t print = {&out, ObjEnv::string_sink};
        int n = kr_print_kr_int(&print, kr_obj_new_small_int(c.v), c.base, 'a', c.flags, c.fill, c.width, c.prec);
        std::string want = c.want != nullptr ? c.want : std::string(68, ' ') + "42";
        EXPECT_EQ(out, want) << c.v << " base " << c.base << " flags " << c.flags;
        EXPECT_EQ(n, int(want.size())) << c.v;
    }
    // A bool prints as its int.
    std::string out;
    kr_print_t print = {&out, ObjEnv::string_sink};
    kr_print_kr_int(&print, kr_const_true, 10, 'a', Z, '0', 3, 0);
    EXPECT_EQ(out, "001");
}
