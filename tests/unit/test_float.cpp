// Floats and complex numbers: decimal text to the object word, the formatter
// (shortest text that reads back as the same word, at most 9 digits), float
// arithmetic bit for bit against float32, Python's floor-division and modulo
// signs, hashing consistent with ints, and the complex type.
//
// The big tables come from tools/gen_float_cases.py, which works in exact
// fractions: CPython's own float is double precision, so its output is the
// reference only for what single precision shares with it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "obj_test_env.h"
#include "py/formatfloat.h"
#include "py/lexer.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime_engine.h"

namespace {

// One row of decimal text and the object word it must parse to. The word is the object handle
// itself, not the raw IEEE bits, so the test compares it with the parsed object directly.
struct FloatParseCase {
    const char *text;
    uint32_t word;
};
// Unlike the words in the other two tables, bits holds a raw float32 pattern, which the test turns
// into a float before boxing it. When prec is KR_FLOAT_REPR_PREC the row is checked through repr
// and fmt is not read.
struct FloatFormatCase {
    uint32_t bits;
    char fmt;
    int prec;
    const char *want;
};
// The operands and the result are object words, handed to kr_binary_op as they stand. A raw float
// pattern put here would be taken for some other object.
struct FloatArithCase {
    const char *op;
    uint32_t lhs;
    uint32_t rhs;
    uint32_t result;
};

#include "float_cases.inc"

using ObjEnv::printed;
using ObjEnv::raised_type;

class Float : public ObjEnv::Test {};

// fw boxes a float as an object and fv takes it out again. Comparing two fw results compares
// words, while comparing fv results follows float rules, where -0.0 equals 0.0 and NaN equals
// nothing.
kr_obj_t fw(float f) { return kr_obj_new_float(f); }
float fv(kr_obj_t o) { return kr_obj_float_get(o); }
// Used where the sign of a zero matters, since -0.0f == 0.0f holds but their bits differ.
uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }

// The two flags allow a j suffix and force a complex result. With both off this acts like
// float(text), with both on like complex(text), and with only the first on like a source literal.
// The null lexer makes errors come out as ValueError; passing a lexer gives SyntaxError instead.
kr_obj_t parse(const char *text) { return kr_parse_num_decimal(text, strlen(text), false, false, nullptr); }
kr_obj_t parse_complex(const char *text) { return kr_parse_num_decimal(text, strlen(text), true, true, nullptr); }
kr_obj_t parse_int(const char *text, int base) { return kr_parse_num_integer(text, strlen(text), base, nullptr); }

// Also checks on each call that the returned length leaves out the terminator. The 32-byte buffer
// is part of what is tested: the cases with many digits below depend on that size, so changing it
// changes their expected text.
std::string format(float f, char fmt, int prec, char sign = 0) {
    char buf[32];
    int n = kr_format_float(f, buf, sizeof buf, fmt, prec, sign);
    EXPECT_EQ(size_t(n), strlen(buf));
    return std::string(buf, size_t(n));
}

std::string repr(kr_obj_t o) { return printed(o, PRINT_REPR); }

kr_obj_t str(const char *s) { return kr_obj_new_qstr(qstr_from_str(s)); }

// ---------------------------------------------------------------------------
// Parsing.
// ---------------------------------------------------------------------------
TEST_F(Float, DecimalTextRoundsExactlyToTheWord) {
    for (const auto &c : kParseCases) {
        kr_obj_t o = parse(c.text);
        ASSERT_TRUE(kr_obj_is_float(o)) << c.text;
        // Compares handles, so a result that is off by one unit in the last place fails, and so
        // does a zero of the wrong sign.
        EXPECT_EQ(o, c.word) << c.text;
    }
}

TEST_F(Float, SpecialWordsAndSigns) {
    for (const char *t : {"inf", "Infinity", "  +INF ", "iNfInItY"}) {
        EXPECT_EQ(fv(parse(t)), __builtin_inff()) << t;
    }
    EXPECT_EQ(fv(parse("-inf")), -__builtin_inff());
    for (const char *t : {"nan", "-NaN", "+nan"}) {
        // The sign in front of nan is dropped: each spelling must give the one canonical word.
        EXPECT_EQ(parse(t), KR_FLOAT_CANONICAL_NAN) << t;
    }
    // Checked with signbit because an equality test against -0.0f would also accept +0.0.
    EXPECT_TRUE(std::signbit(fv(parse("-0.0"))));
    // The exponent does not fit in 32 bits, so adding up its digits must not wrap round. A zero
    // mantissa stays +0.0 whatever the exponent, and in the next check a nonzero one goes to
    // infinity.
    EXPECT_FALSE(std::signbit(fv(parse("0e-999999999999"))));
    EXPECT_EQ(fv(parse("1e999999999999")), __builtin_inff());
    EXPECT_EQ(fv(parse("  -1_000.5 ")), -1000.5f);
}

TEST_F(Float, BadTextRaisesValueErrorOrSyntaxErrorAtTheToken) {
    for (const char *t : kBadFloatTexts) {
        EXPECT_EQ(raised_type([&] { parse(t); }), &kr_type_ValueError) << '"' << t << '"';
    }
    auto v = ObjEnv::run([&] { parse("1e"); });
    EXPECT_EQ(printed(v.exc, PRINT_STR), "could not convert string to float: '1e'");
    auto i = ObjEnv::run([&] { parse_int("0x1g", 0); });
    EXPECT_EQ(printed(i.exc, PRINT_STR), "invalid literal for int() with base 0: '0x1g'");
    // Only the source name and the token line are filled in; the rest of the lexer is zero. That
    // is enough for the parser to place the error.
    kr_lexer_t lex{};
    lex.source_name = qstr_from_str("lit.py");
    lex.tok_line = 7;
    auto r = ObjEnv::run([&] { kr_parse_num_decimal("1e", 2, true, false, &lex); });
    ASSERT_EQ(r.type(), &kr_type_SyntaxError);
    auto *exc = kr_obj_to_ptr<kr_obj_exception_t>(r.exc);
    // Guards the indexing below. The traceback is a flat array that begins with the source name
    // and then the line, here lit.py and 7.
    ASSERT_GE(exc->traceback->len, 3);
    EXPECT_EQ(exc->traceback->data[0], size_t(lex.source_name));
    EXPECT_EQ(exc->traceback->data[1], 7u);
    EXPECT_EQ(raised_type([&] { kr_parse_num_integer("12a", 3, 0, &lex); }), &kr_type_SyntaxError);
}

TEST_F(Float, ImaginaryLiteralsAndComplexText) {
    struct {
        const char *text;
        float real, imag;
    } good[] = {
        {"1+2j", 1, 2}, {" 1.5-2.5J ", 1.5f, -2.5f}, {"j", 0, 1}, {"-j", 0, -1}, {"3", 3, 0},
        {"1e3-1e-3j", 1000, -0.001f}, {"infj", 0, __builtin_inff()}, {"-2j", 0, -2}, {"1+j", 1, 1},
    };
    // The parts are compared exactly, so -0.001f must come out as the very float the compiler
    // makes. The sign of a zero part is not checked, because 0 == -0.0: for -2j either zero would
    // pass as the real part.
    for (const auto &c : good) {
        kr_obj_t o = parse_complex(c.text);
        ASSERT_TRUE(kr_obj_is_exact_type(o, &kr_type_complex)) << c.text;
        float re, im;
        kr_obj_complex_get(o, &re, &im);
        EXPECT_EQ(re, c.real) << c.text;
        EXPECT_EQ(im, c.imag) << c.text;
    }
    // complex() rejects these, as CPython does.
    for (const char *t : {"1+2", "2j+1", "1+2j+3", "1 + 2j", "1+-2j", "", "jj", "1j2", "(1+2j"}) {
        EXPECT_EQ(raised_type([&] { parse_complex(t); }), &kr_type_ValueError) << t;
    }
    // A literal: j only as a suffix, and a plain number stays a float.
    kr_obj_t lit = kr_parse_num_decimal("2.5j", 4, true, false, nullptr);
    // The text is passed with its length, 4, which takes in the suffix. The same flags with 2.5
    // must leave the j flag without effect and return a float.
    EXPECT_EQ(repr(lit), "2.5j");
    EXPECT_TRUE(kr_obj_is_float(kr_parse_num_decimal("2.5", 3, true, false, nullptr)));
}

TEST_F(Float, IntegerTextInBases) {
    struct {
        // Base 0 takes the base from the prefix, while an explicit base accepts only its own
        // prefix. So 0b1 in base 16 is not binary: b is a digit there, and the value is 11 * 16 +
        // 1 = 177. The last two rows are the ends of the small-int range, 2^30 - 1 and -2^30.
        const char *text;
        int base;
        kr_int_t value;
    } good[] = {
        {"1_000", 10, 1000}, {"0x10", 0, 16}, {"0x10", 16, 16}, {"10", 16, 16}, {"0b101", 0, 5},
        {" -0o17 ", 0, -15}, {"z", 36, 35}, {"Z", 36, 35}, {"0x_1f", 16, 31}, {"0", 0, 0}, {"00", 0, 0},
        {"0_0", 0, 0}, {"010", 10, 10}, {"0b1", 16, 0xb1}, {"+7", 8, 7}, {"1073741823", 10, 1073741823},
        {"-1073741824", 10, -1073741824},
    };
    for (const auto &c : good) {
        kr_obj_t o = parse_int(c.text, c.base);
        ASSERT_TRUE(kr_obj_is_small_int(o)) << c.text;
        EXPECT_EQ(kr_obj_small_int_value(o), c.value) << c.text << " base " << c.base;
    }
    // In base 0 a leading zero is allowed only when the whole number is zero, so 00 passes above
    // but 010 and 0_7 fail here. An underscore must stand between digits or right after a prefix,
    // and a prefix with no digits after it is an error.
    struct {
        const char *text;
        int base;
    } bad[] = {{"010", 0}, {"1__0", 10}, {"_1", 10}, {"1_", 10}, {"0x", 16}, {"0x", 0}, {"12", 2}, {"", 10},
               {" ", 10}, {"1 2", 10}, {"0_7", 0}, {"0x1g", 0}, {"--1", 10}, {"1.0", 10}};
    for (const auto &c : bad) {
        EXPECT_EQ(raised_type([&] { parse_int(c.text, c.base); }), &kr_type_ValueError) << c.text;
    }
    // The text is a plain 1, so the error can only come from the base. Valid bases are 0 and 2 to
    // 36.
    for (int base : {1, 37, -1}) {
        EXPECT_EQ(raised_type([&] { parse_int("1", base); }), &kr_type_ValueError) << base;
    }
}

TEST_F(Float, IntegerTextBeyondSmallInts) {
    // Named here so that the int objects are linked into this test.
    kr_obj_t (*volatile link_ints)(const char **, size_t, bool, unsigned) = kr_obj_new_int_from_str_len;
    // The pointer is volatile, so this read cannot be optimised away and the reference to the
    // function stays in the program.
    ASSERT_NE(link_ints, nullptr);
    // Twenty nines are just under 10^20, more than 64 bits can hold, so the value needs an integer
    // of arbitrary length. The last check in this test, 1073741824, is 2^30, the first value past
    // the small ints.
    EXPECT_EQ(printed(parse_int(std::string(20, '9').c_str(), 10), PRINT_REPR), std::string(20, '9'));
    EXPECT_EQ(printed(parse_int("1_000_000_000_000_000", 0), PRINT_REPR), "1000000000000000");
    EXPECT_EQ(printed(parse_int("-0x_ffff_ffff_ffff", 0), PRINT_REPR), "-281474976710655");
    EXPECT_EQ(printed(parse_int("1073741824", 10), PRINT_REPR), "1073741824");
}

// ---------------------------------------------------------------------------
// Formatting.
// ---------------------------------------------------------------------------
TEST_F(Float, FormatsTheShortestTextThatReadsBack) {
    for (const auto &c : kFormatCases) {
        float f = std::bit_cast<float>(c.bits);
        // These rows go through the object printer, the path that Python code sees; the others
        // call the formatter directly with their own format letter and precision.
        if (c.prec == KR_FLOAT_REPR_PREC) {
            EXPECT_EQ(repr(fw(f)), c.want) << std::hex << c.bits;
        } else {
            EXPECT_EQ(format(f, c.fmt, c.prec), c.want) << std::hex << c.bits << " %." << std::dec << c.prec << c.fmt;
        }
    }
}

TEST_F(Float, EveryFormattedFloatReadsBackAsTheSameWord) {
    // The fixed seed makes a failing word come up again on the next run.
    std::mt19937 rng(1234);
    auto check = [](uint32_t bits) {
        float f = std::bit_cast<float>(bits);
        // The text must read back as the boxed word, not as the input bits: many bit patterns are
        // NaN, and they all box to the same word.
        kr_obj_t word = fw(f);
        for (char fmt : {'g', 'e'}) {
            char buf[32];
            // The e form gets precision 8, which is one digit before the point and eight after.
            // Nine significant digits are enough to tell any two float32 values apart.
            int n = kr_format_float(f, buf, sizeof buf, fmt, fmt == 'g' ? KR_FLOAT_REPR_PREC : 8, 0);
            kr_obj_t back = kr_parse_num_decimal(buf, size_t(n), false, false, nullptr);
            // A failed assertion leaves only this lambda, so the loops below go on to the next
            // word.
            ASSERT_EQ(back, word) << std::hex << bits << " " << buf;
        }
    };
    // The edges of the format: both zeros, the smallest and largest subnormals, the smallest
    // normal, the largest finite value with either sign, the infinities, a NaN, 1.0 and 0.1.
    for (uint32_t b : {0u, 0x80000000u, 1u, 3u, 4u, 0x7fffffu, 0x800000u, 0x7f7fffffu, 0xff7fffffu, 0x7f800000u,
                       0xff800000u, 0x7fc00000u, 0x3f800000u, 0x3dcccccdu}) {
        check(b);
    }
    // Every exponent with a spread of mantissas, then random words.
    for (uint32_t e = 0; e < 256; ++e) {
        // Each mantissa fits in 23 bits, so it cannot spill into the exponent. The sign bit stays
        // clear here; negative values come from the random words. Exponent 255 gives infinity for
        // mantissa 0 and NaN for the others.
        for (uint32_t m : {0u, 1u, 2u, 3u, 0x400000u, 0x7ffffcu, 0x7fffffu, 0x123457u}) {
            check(e << 23 | m);
        }
    }
    for (int i = 0; i < 60000; ++i) {
        check(rng());
    }
}

TEST_F(Float, SpecialValuesSignsAndForms) {
    EXPECT_EQ(repr(fw(0.1f)), "0.1");
    EXPECT_EQ(repr(fw(1.0f / 3.0f)), "0.3333333");
    EXPECT_EQ(repr(fw(1.0f)), "1.0");
    EXPECT_EQ(repr(fw(1e20f)), "1e+20");
    EXPECT_EQ(repr(fw(1e15f)), "1000000000000000.0"); // the exponent form starts at 1e16
    EXPECT_EQ(repr(fw(1e16f)), "1e+16");
    // The lower switch to the exponent form lies between this value and the next: 1e-4 is still
    // written out, 1e-5 is not.
    EXPECT_EQ(repr(fw(0.0001f)), "0.0001");
    EXPECT_EQ(repr(fw(0.00001f)), "1e-05");
    EXPECT_EQ(repr(fw(-0.0f)), "-0.0");
    EXPECT_EQ(repr(fw(0.0f)), "0.0");
    EXPECT_EQ(printed(fw(2.5f), PRINT_STR), "2.5");
    EXPECT_EQ(repr(fw(__builtin_inff())), "inf");
    EXPECT_EQ(repr(fw(-__builtin_inff())), "-inf");
    EXPECT_EQ(repr(fw(__builtin_nanf(""))), "nan");
    EXPECT_EQ(repr(fw(-__builtin_nanf(""))), "nan"); // NaN has one word, and no sign
    // A NaN is treated as positive when a sign is asked for, so + shows even though the input had
    // its sign flipped. Negative infinity two lines down keeps its minus.
    EXPECT_EQ(format(-__builtin_nanf(""), 'g', 6, '+'), "+nan");
    EXPECT_EQ(format(__builtin_inff(), 'E', 6, ' '), " INF");
    EXPECT_EQ(format(-__builtin_inff(), 'f', 2, '+'), "-inf");
    EXPECT_EQ(format(0.1f, 'f', 8), "0.10000000");
    EXPECT_EQ(format(0.1f, 'f', 12), "0.100000000000"); // the word holds no more digits than 0.1
    EXPECT_EQ(format(0.0f, 'e', 3), "0.000e+00");
    EXPECT_EQ(format(-0.0f, 'f', 1), "-0.0");
    // The value rounds to zero at two decimals, but the sign is taken from the float and not from
    // the rounded digits.
    EXPECT_EQ(format(-0.001f, 'f', 2), "-0.00");
    EXPECT_EQ(format(0.006f, 'f', 2), "0.01");
    EXPECT_EQ(format(0.125f, 'f', 2), "0.13"); // ties round half up
    // Rounding carries through all the digits: 9.96 to one decimal is 10.0, so the mantissa goes
    // back to 1.0 and the exponent rises from 0 to 1.
    EXPECT_EQ(format(9.96f, 'e', 1), "1.0e+01");
    // Written out, 3e38 has 39 digits before the point, more than the 32-byte buffer holds even
    // without decimals.
    EXPECT_EQ(format(3e38f, 'f', 6), "3e+38");          // the fixed form would not fit
    EXPECT_EQ(format(1.0f, 'f', 40).size(), 2u + 23u); // precision cut to fit the buffer
    // Precision 0 counts as one significant digit in the g form, and the tie at 1.5 goes up.
    EXPECT_EQ(format(1.5f, 'g', 0), "2");
}

// ---------------------------------------------------------------------------
// Arithmetic.
// ---------------------------------------------------------------------------
kr_binary_op_t op_of(const char *op) {
    // Copied into a string so that == compares the text and not the pointers. Any text that
    // matches none of the others becomes modulo, so a mistyped operator in the table would not be
    // reported as such.
    std::string s = op;
    return s == "+" ? KR_BINARY_OP_ADD : s == "-" ? KR_BINARY_OP_SUBTRACT : s == "*" ? KR_BINARY_OP_MULTIPLY
         : s == "/" ? KR_BINARY_OP_TRUE_DIVIDE : s == "//" ? KR_BINARY_OP_FLOOR_DIVIDE : KR_BINARY_OP_MODULO;
}

TEST_F(Float, ArithmeticIsBitExactWithFloat32) {
    for (const auto &c : kArithCases) {
        // Operands and result are whole words, so a NaN result can be matched too; comparing
        // floats would never find it equal.
        kr_obj_t r = kr_binary_op(op_of(c.op), c.lhs, c.rhs);
        EXPECT_EQ(r, c.result) << std::hex << c.lhs << " " << c.op << " " << c.rhs << " = " << fv(r) << " want "
                               << fv(c.result);
    }
    // In-place forms and int operands on either side.
    EXPECT_EQ(fv(kr_binary_op(KR_BINARY_OP_INPLACE_ADD, fw(1.5f), kr_obj_new_small_int(2))), 3.5f);
    EXPECT_EQ(fv(kr_binary_op(KR_BINARY_OP_SUBTRACT, kr_obj_new_small_int(2), fw(0.5f))), 1.5f);
    EXPECT_EQ(fv(kr_binary_op(KR_BINARY_OP_MULTIPLY, fw(1.5f), kr_const_true)), 1.5f);
    // Reflected forms, as the runtime asks the right operand.
    EXPECT_EQ(fv(kr_obj_float_binary_op(KR_BINARY_OP_REVERSE_SUBTRACT, 1.5f, kr_obj_new_small_int(4))), 2.5f);
    // The float argument is the right operand in a reflected call: this is 1 / 2.0, and the power
    // below is 2.0 ** 3.0 = 8. With the operands swapped the answers would be 2 and 9.
    EXPECT_EQ(fv(kr_obj_float_binary_op(KR_BINARY_OP_REVERSE_TRUE_DIVIDE, 2.0f, kr_obj_new_small_int(1))), 0.5f);
    EXPECT_EQ(fv(kr_obj_float_binary_op(KR_BINARY_OP_REVERSE_POWER, 3.0f, fw(2.0f))), 8.0f);
    EXPECT_EQ(repr(kr_obj_complex_binary_op(KR_BINARY_OP_REVERSE_SUBTRACT, 1.0f, 1.0f, fw(3.0f))), "(2-1j)");
    // An operand type that is not supported is reported by a null object rather than an exception.
    EXPECT_EQ(kr_obj_float_binary_op(KR_BINARY_OP_REVERSE_ADD, 1.0f, kr_const_none), KR_OBJ_NULL);
}

TEST_F(Float, FloorDivisionAndModuloFollowTheDivisorsSign) {
    // (a, b, a // b, a % b) from CPython.
    struct {
        // The quotient rounds down and the remainder takes the divisor's sign. For 7 and -2 the
        // quotient -3.5 goes to -4, and 7 - (-4 * -2) leaves -1. In the last row the remainder is
        // 1e-30 + -1, which rounds to -1 in single precision.
        float a, b, q, m;
    } cases[] = {
        {-7, 2, -4, 1},       {7, -2, -4, -1},  {-7, -2, 3, -1},     {7, 2, 3, 1},   {0, -1, -0.0f, -0.0f},
        {-0.0f, 1, -0.0f, 0}, {0, 1, 0, 0},     {5.5f, 2, 2, 1.5f},  {-5.5f, 2, -3, 0.5f},
        {1, __builtin_inff(), 0, 1}, {-1, __builtin_inff(), -1, __builtin_inff()}, {1e-30f, -1, -1, -1},
    };
    for (const auto &c : cases) {
        kr_obj_t q = kr_binary_op(KR_BINARY_OP_FLOOR_DIVIDE, fw(c.a), fw(c.b));
        kr_obj_t m = kr_binary_op(KR_BINARY_OP_MODULO, fw(c.a), fw(c.b));
        // Compared as bits because several rows expect a zero of a given sign, such as 0 // -1
        // giving -0.0.
        EXPECT_EQ(bits_of(fv(q)), bits_of(c.q)) << c.a << " // " << c.b << " = " << fv(q);
        EXPECT_EQ(bits_of(fv(m)), bits_of(c.m)) << c.a << " % " << c.b << " = " << fv(m);
        kr_obj_t qm = kr_binary_op(KR_BINARY_OP_DIVMOD, fw(c.a), fw(c.b));
        // Divmod must agree with the two separate operators. Comparing the printed tuple keeps the
        // sign of a zero visible.
        EXPECT_EQ(repr(qm), "(" + repr(q) + ", " + repr(m) + ")");
    }
    EXPECT_EQ(fv(kr_binary_op(KR_BINARY_OP_FLOOR_DIVIDE, kr_obj_new_small_int(-7), fw(2.0f))), -4.0f);
}

TEST_F(Float, ZeroDivisionAndPowers) {
    for (kr_binary_op_t op : {KR_BINARY_OP_TRUE_DIVIDE, KR_BINARY_OP_FLOOR_DIVIDE, KR_BINARY_OP_MODULO,
                              KR_BINARY_OP_DIVMOD, KR_BINARY_OP_INPLACE_TRUE_DIVIDE}) {
        // Negative zero counts as a zero divisor, and so does the int 0 in the next check.
        EXPECT_EQ(raised_type([&] { kr_binary_op(op, fw(1.0f), fw(-0.0f)); }), &kr_type_ZeroDivisionError) << op;
        EXPECT_EQ(raised_type([&] { kr_binary_op(op, fw(1.0f), kr_obj_new_small_int(0)); }),
                  &kr_type_ZeroDivisionError);
    }
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_POWER, fw(0.0f), fw(-1.0f)); }),
              &kr_type_ZeroDivisionError);
    // An infinite negative exponent is the exception to the rule above: the result is infinity and
    // nothing is raised.
    EXPECT_EQ(fv(kr_binary_op(KR_BINARY_OP_POWER, fw(0.0f), fw(-__builtin_inff()))), __builtin_inff());
    EXPECT_EQ(fv(kr_binary_op(KR_BINARY_OP_POWER, fw(2.0f), kr_obj_new_small_int(10))), 1024.0f);
    EXPECT_EQ(fv(kr_binary_op(KR_BINARY_OP_POWER, fw(-2.0f), fw(3.0f))), -8.0f);
    EXPECT_EQ(fv(kr_binary_op(KR_BINARY_OP_POWER, fw(0.0f), fw(0.0f))), 1.0f);
    EXPECT_EQ(fv(kr_binary_op(KR_BINARY_OP_POWER, fw(16.0f), fw(0.5f))), 4.0f);
    // A negative base to a fractional power is complex: the principal cube root of -8.
    kr_obj_t z = kr_binary_op(KR_BINARY_OP_POWER, fw(-8.0f), fw(1.0f / 3.0f));
    ASSERT_TRUE(kr_obj_is_exact_type(z, &kr_type_complex));
    float re, im;
    kr_obj_complex_get(z, &re, &im);
    // The modulus is 8^(1/3) = 2 and the angle a third of pi, which gives 2 * (0.5 + 0.866j). The
    // check allows a tolerance because 1/3 is not exact in a float.
    EXPECT_NEAR(re, 1.0f, 1e-5f);
    EXPECT_NEAR(im, 1.7320508f, 1e-5f);
    // A NaN exponent is not taken as fractional: the result stays a float NaN and does not become
    // complex.
    EXPECT_TRUE(std::isnan(fv(kr_binary_op(KR_BINARY_OP_POWER, fw(-8.0f), fw(__builtin_nanf(""))))));
}

TEST_F(Float, ComparisonsTruthAndHashes) {
    auto is = [](kr_binary_op_t op, kr_obj_t a, kr_obj_t b) { return kr_binary_op(op, a, b) == kr_const_true; };
    kr_obj_t nan = fw(__builtin_nanf(""));
    // Both operands are the same word, so equality must look for NaN before it takes identical
    // handles as equal.
    EXPECT_FALSE(kr_obj_equal(nan, nan));
    EXPECT_TRUE(is(KR_BINARY_OP_NOT_EQUAL, nan, nan));
    EXPECT_FALSE(is(KR_BINARY_OP_LESS, nan, fw(1.0f)));
    EXPECT_FALSE(is(KR_BINARY_OP_MORE_EQUAL, nan, kr_obj_new_small_int(1)));
    EXPECT_TRUE(kr_obj_equal(fw(1.0f), kr_obj_new_small_int(1)));
    EXPECT_TRUE(kr_obj_equal(kr_obj_new_small_int(1), fw(1.0f)));
    EXPECT_TRUE(kr_obj_equal(fw(0.0f), kr_const_false));
    // Exact against ints: 16777217 is not the float 16777216.0 it converts to.
    EXPECT_FALSE(kr_obj_equal(fw(16777216.0f), kr_obj_new_small_int(16777217)));
    EXPECT_TRUE(is(KR_BINARY_OP_LESS, fw(16777216.0f), kr_obj_new_small_int(16777217)));
    // With the next check this puts -2.5 strictly between -3 and -2. Cutting the float to an int
    // before comparing would make it equal to -2.
    EXPECT_TRUE(is(KR_BINARY_OP_MORE, fw(-2.5f), kr_obj_new_small_int(-3)));
    EXPECT_TRUE(is(KR_BINARY_OP_LESS, fw(-2.5f), kr_obj_new_small_int(-2)));
    EXPECT_TRUE(is(KR_BINARY_OP_LESS_EQUAL, fw(2.0f), fw(2.0f)));
    // 3e9 is beyond a signed 32-bit int, so the comparison cannot simply convert the float to one.
    EXPECT_TRUE(is(KR_BINARY_OP_MORE, fw(3e9f), kr_obj_new_small_int(KR_SMALL_INT_MAX)));
    EXPECT_FALSE(kr_obj_is_true(fw(0.0f)));
    EXPECT_FALSE(kr_obj_is_true(fw(-0.0f)));
    EXPECT_TRUE(kr_obj_is_true(fw(1e-30f)));
    auto hash = [](kr_obj_t o) { return kr_unary_op(KR_UNARY_OP_HASH, o); };
    EXPECT_EQ(hash(fw(2.0f)), hash(kr_obj_new_small_int(2)));
    // A float with a fraction hashes as its whole part, cut toward zero: 1.5 as 1 and -2.5 as -2.
    // Such values are unequal to those ints, so this is a collision and not a requirement of
    // equality.
    EXPECT_EQ(hash(fw(1.5f)), hash(kr_obj_new_small_int(1)));
    EXPECT_EQ(hash(fw(-2.5f)), hash(kr_obj_new_small_int(-2)));
    EXPECT_EQ(hash(fw(-1073741824.0f)), hash(kr_obj_new_small_int(KR_SMALL_INT_MIN)));
    for (const char *big : {"1073741824", "1099511627776", "-1099511627776", "-3221225472", "12345678901234567890"}) {
        kr_obj_t i = parse_int(big, 10);
        kr_obj_t f = parse(big);
        // Equal values must hash alike, but unequal ones need not, so the check applies only when
        // the float holds the int exactly. The powers of two and -3 * 2^30 fit in a float's 24-bit
        // mantissa; 12345678901234567890 does not.
        if (kr_obj_equal(i, f)) {
            EXPECT_EQ(hash(f), hash(i)) << big;
        }
    }
    EXPECT_EQ(fv(kr_unary_op(KR_UNARY_OP_NEGATIVE, fw(1.5f))), -1.5f);
    EXPECT_EQ(fv(kr_unary_op(KR_UNARY_OP_ABS, fw(-1.5f))), 1.5f);
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_POSITIVE, fw(1.5f)), fw(1.5f));
    EXPECT_EQ(raised_type([&] { kr_unary_op(KR_UNARY_OP_INVERT, fw(1.5f)); }), &kr_type_TypeError);
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_OR, fw(1.5f), fw(1.0f)); }), &kr_type_TypeError);
}

TEST_F(Float, Constructor) {
    // Calls the type's constructor slot directly, as calling float in Python would. With n of 0
    // the argument is only a null placeholder.
    auto make = [](size_t n, kr_obj_t a = KR_OBJ_NULL) {
        return KR_TYPE_GET_SLOT(&kr_type_float, make_new)(&kr_type_float, n, 0, &a);
    };
    EXPECT_EQ(make(0), fw(0.0f));
    EXPECT_EQ(make(1, str("  -1_000.5 ")), fw(-1000.5f));
    EXPECT_EQ(make(1, str("Infinity")), fw(__builtin_inff()));
    EXPECT_EQ(make(1, kr_const_true), fw(1.0f));
    EXPECT_EQ(make(1, kr_obj_new_small_int(-3)), fw(-3.0f));
    EXPECT_EQ(make(1, fw(2.5f)), fw(2.5f));
    EXPECT_EQ(raised_type([&] { make(1, str("1e")); }), &kr_type_ValueError);
    EXPECT_EQ(raised_type([&] { make(1, kr_const_none); }), &kr_type_TypeError);
}

// ---------------------------------------------------------------------------
// Complex numbers.
// ---------------------------------------------------------------------------
kr_obj_t cx(float re, float im) { return kr_obj_new_complex(re, im); }

TEST_F(Float, ComplexPrinting) {
    EXPECT_EQ(repr(cx(0, 2)), "2j");
    EXPECT_EQ(repr(cx(1, 2)), "(1+2j)");
    EXPECT_EQ(repr(cx(1, -2)), "(1-2j)");
    // Only a positive zero real part is left out. A negative zero has to be shown, which also
    // brings the parentheses.
    EXPECT_EQ(repr(cx(-0.0f, 1)), "(-0+1j)");
    EXPECT_EQ(repr(cx(0, -0.0f)), "-0j");
    EXPECT_EQ(repr(cx(1.5f, 0.1f)), "(1.5+0.1j)");
    EXPECT_EQ(repr(cx(1, __builtin_nanf(""))), "(1+nanj)");
    EXPECT_EQ(repr(cx(1e20f, -__builtin_inff())), "(1e+20-infj)");
}

TEST_F(Float, ComplexArithmetic) {
    auto parts = [](kr_obj_t z) {
        float re, im;
        // Accepts a plain float as a complex number with no imaginary part, so a check does not
        // depend on which of the two types comes back.
        if (kr_obj_is_float(z)) {
            return std::make_pair(fv(z), 0.0f);
        }
        kr_obj_complex_get(z, &re, &im);
        return std::make_pair(re, im);
    };
    using P = std::pair<float, float>;
    EXPECT_EQ(parts(kr_binary_op(KR_BINARY_OP_ADD, cx(1, 2), fw(0.5f))), P(1.5f, 2));
    EXPECT_EQ(parts(kr_binary_op(KR_BINARY_OP_ADD, fw(0.5f), cx(1, 2))), P(1.5f, 2));
    EXPECT_EQ(parts(kr_binary_op(KR_BINARY_OP_SUBTRACT, kr_obj_new_small_int(1), cx(1, 2))), P(0, -2));
    // The real part is 1*3 - 2*(-1) = 5 and the imaginary part 1*(-1) + 2*3 = 5. The division
    // below undoes it, within rounding.
    EXPECT_EQ(parts(kr_binary_op(KR_BINARY_OP_MULTIPLY, cx(1, 2), cx(3, -1))), P(5, 5));
    P q = parts(kr_binary_op(KR_BINARY_OP_TRUE_DIVIDE, cx(5, 5), cx(3, -1)));
    EXPECT_FLOAT_EQ(q.first, 1);
    EXPECT_FLOAT_EQ(q.second, 2);
    EXPECT_EQ(parts(kr_binary_op(KR_BINARY_OP_TRUE_DIVIDE, cx(4, 2), fw(2))), P(2, 1));
    EXPECT_EQ(parts(kr_binary_op(KR_BINARY_OP_TRUE_DIVIDE, cx(4, 2), cx(0, 2))), P(1, -2));
    // Large parts: |rhs|^2 would overflow single precision.
    EXPECT_EQ(parts(kr_binary_op(KR_BINARY_OP_TRUE_DIVIDE, cx(1e30f, 1e30f), cx(1e30f, 1e30f))), P(1, 0));
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_TRUE_DIVIDE, cx(1, 1), cx(0, 0)); }),
              &kr_type_ZeroDivisionError);
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_FLOOR_DIVIDE, cx(1, 1), fw(1)); }), &kr_type_TypeError);
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_LESS, cx(1, 1), fw(1)); }), &kr_type_TypeError);
    // Powers: 0 ** 0 is 1, 0 to a positive real power is 0, others of 0 raise.
    EXPECT_EQ(parts(kr_binary_op(KR_BINARY_OP_POWER, cx(0, 0), cx(0, 0))), P(1, 0));
    EXPECT_EQ(parts(kr_binary_op(KR_BINARY_OP_POWER, cx(0, 0), fw(2))), P(0, 0));
    // One exponent for each way to fail: a negative real, a purely imaginary one, and a positive
    // real part with a nonzero imaginary part.
    for (kr_obj_t e : {fw(-1), cx(0, 1), cx(1, 1)}) {
        EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_POWER, cx(0, 0), e); }), &kr_type_ZeroDivisionError);
    }
    P sq = parts(kr_binary_op(KR_BINARY_OP_POWER, cx(0, 1), fw(2)));
    // Only near -1, since a complex power may go through rounded logarithms and angles.
    EXPECT_NEAR(sq.first, -1, 1e-6);
    EXPECT_NEAR(sq.second, 0, 1e-6);
    // Equality, truth, abs, hash.
    EXPECT_TRUE(kr_obj_equal(cx(1, 0), fw(1.0f)));
    EXPECT_TRUE(kr_obj_equal(kr_obj_new_small_int(1), cx(1, 0)));
    EXPECT_FALSE(kr_obj_equal(cx(1, 1), cx(1, 2)));
    // One NaN part is enough to make a complex number unequal to another with the same parts.
    EXPECT_FALSE(kr_obj_equal(cx(__builtin_nanf(""), 0), cx(__builtin_nanf(""), 0)));
    EXPECT_FALSE(kr_obj_is_true(cx(0, -0.0f)));
    EXPECT_TRUE(kr_obj_is_true(cx(0, 1)));
    EXPECT_EQ(fv(kr_unary_op(KR_UNARY_OP_ABS, cx(3, 4))), 5.0f);
    // Squaring the parts directly would give about 10^61, far past the largest float32 of about
    // 3.4 * 10^38.
    EXPECT_FLOAT_EQ(fv(kr_unary_op(KR_UNARY_OP_ABS, cx(3e30f, 4e30f))), 5e30f); // no overflow on the way
    // A complex number with no imaginary part equals the float, so the two must share a hash or
    // they would be separate dict keys.
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, cx(2, 0)), kr_unary_op(KR_UNARY_OP_HASH, fw(2.0f)));
    EXPECT_EQ(parts(kr_unary_op(KR_UNARY_OP_NEGATIVE, cx(1, -2))), P(-1, 2));
}

TEST_F(Float, ComplexConstructorAndParts) {
    auto make = [](size_t n, kr_obj_t a = KR_OBJ_NULL, kr_obj_t b = KR_OBJ_NULL) {
        kr_obj_t args[2] = {a, b};
        return KR_TYPE_GET_SLOT(&kr_type_complex, make_new)(&kr_type_complex, n, 0, args);
    };
    EXPECT_EQ(repr(make(0)), "0j");
    EXPECT_EQ(repr(make(1, str("1+2j"))), "(1+2j)");
    EXPECT_EQ(repr(make(1, fw(1.5f))), "(1.5+0j)");
    EXPECT_EQ(repr(make(2, kr_obj_new_small_int(1), fw(2))), "(1+2j)");
    // The second argument is multiplied by j and added, even when it is complex itself: 1j + 1j *
    // 1j = -1 + 1j.
    EXPECT_EQ(repr(make(2, cx(0, 1), cx(0, 1))), "(-1+1j)");
    EXPECT_EQ(raised_type([&] { make(1, str("1+2")); }), &kr_type_ValueError);
    // Text is accepted only as the sole argument, even when it would parse as a number.
    EXPECT_EQ(raised_type([&] { make(2, str("1"), fw(1)); }), &kr_type_TypeError);
    kr_obj_t z = cx(1.5f, -2.5f);
    kr_obj_t dest[2] = {KR_OBJ_NULL, KR_OBJ_NULL};
    KR_TYPE_GET_SLOT(&kr_type_complex, attr)(z, KR_QSTR_real, dest);
    EXPECT_EQ(dest[0], fw(1.5f));
    // Cleared so that the value checked next can only come from the second lookup.
    dest[0] = KR_OBJ_NULL;
    KR_TYPE_GET_SLOT(&kr_type_complex, attr)(z, KR_QSTR_imag, dest);
    EXPECT_EQ(dest[0], fw(-2.5f));
}

} // namespace
