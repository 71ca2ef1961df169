// The integer library and int objects: the edge cases of Python's int
// semantics, normalisation to small ints, operands that alias the
// destination, conversions to and from floats, bytes and text, and the
// errors. Random cases against CPython run in tests/mpz.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "obj_test_env.h"
#include "mpz_decimal.h"
#include "py/mpz.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"

namespace {

using ObjEnv::raised_type;

// An int from decimal text with an optional '-'.
kr_obj_t num(const char *dec) {
    // The sign is split off here because the parser takes it as a separate flag. For "-7", neg is
    // true, p starts at "7" and the length passed is 1.
    bool neg = *dec == '-';
    const char *p = dec + neg;
    kr_obj_t v = kr_obj_new_int_from_str_len(&p, strlen(p), neg, 10);
    // The parser moves p past what it used, so a typo in a test's number shows up here instead of
    // quietly giving a shorter value.
    EXPECT_EQ(*p, '\0') << dec;
    return v;
}

// Formats v through a deliberately small 16-byte buffer, so that short results stay on the stack
// and longer ones make the formatter replace buf. Comparing by text lets the tests check small
// ints and int objects in the same way.
std::string text(kr_obj_t v, int base = 10, const char *prefix = nullptr, char comma = 0) {
    char stack_buf[16];
    char *buf = stack_buf;
    size_t size = sizeof stack_buf, len = 0;
    const char *s = kr_obj_int_formatted(&buf, &size, &len, v, base, prefix, 'a', comma);
    std::string out(s, len);
    // The returned length must agree with the terminating NUL: no NUL inside the text and none
    // left out at its end.
    EXPECT_EQ(strlen(s), len);
    // A changed pointer means the formatter allocated a larger buffer, which now belongs to the
    // caller. The text has been copied into out by this point, so freeing it does not affect the
    // result.
    if (buf != stack_buf) {
        m_free(buf);
    }
    return out;
}

// True for an int held as an object, which the tests expect for values outside the small int
// range, such as 2^30.
bool is_object(kr_obj_t v) { return kr_obj_is_exact_type(v, &kr_type_int); }

// Goes through the runtime's dispatch. Tests that need the int handler's own answer, including
// KR_OBJ_NULL, call kr_obj_int_binary_op directly instead.
kr_obj_t op(kr_binary_op_t o, kr_obj_t a, kr_obj_t b) { return kr_binary_op(o, a, b); }

class Mpz : public ObjEnv::Test {};

// ---------------------------------------------------------------------------
// Python's int semantics at the edges, through the runtime's operators.
// ---------------------------------------------------------------------------
TEST_F(Mpz, OperatorEdgeCases) {
    // Division rounds towards minus infinity and the remainder takes the divisor's sign: -7 // 2
    // is -4 and -7 % 2 is 1, since -4 * 2 + 1 = -7. Right shifts round the same way, so -(2^40 +
    // 1) >> 40 is -2 while -(2^40) >> 40 is exactly -1. Bitwise rows treat negatives as two's
    // complement of unlimited width: -65536 ^ 65535 is -1.
    struct {
        kr_binary_op_t op;
        const char *a, *b, *expected;
    } cases[] = {
        {KR_BINARY_OP_FLOOR_DIVIDE, "-7", "2", "-4"},
        {KR_BINARY_OP_MODULO, "-7", "2", "1"},
        {KR_BINARY_OP_FLOOR_DIVIDE, "7", "-2", "-4"},
        {KR_BINARY_OP_MODULO, "7", "-2", "-1"},
        {KR_BINARY_OP_FLOOR_DIVIDE, "-7696581394432", "2", "-3848290697216"},
        {KR_BINARY_OP_FLOOR_DIVIDE, "-7696581394433", "2", "-3848290697217"},
        {KR_BINARY_OP_MODULO, "-7696581394433", "2", "1"},
        {KR_BINARY_OP_FLOOR_DIVIDE, "7696581394433", "-2", "-3848290697217"},
        {KR_BINARY_OP_MODULO, "7696581394433", "-2", "-1"},
        {KR_BINARY_OP_MODULO, "-1099511627776", "1099511627776", "0"},
        {KR_BINARY_OP_RSHIFT, "-1", "100", "-1"},
        {KR_BINARY_OP_RSHIFT, "-5", "1", "-3"},
        {KR_BINARY_OP_RSHIFT, "-1099511627777", "40", "-2"},
        {KR_BINARY_OP_RSHIFT, "-1099511627776", "40", "-1"},
        {KR_BINARY_OP_RSHIFT, "1099511627776", "41", "0"},
        {KR_BINARY_OP_LSHIFT, "1", "40", "1099511627776"},
        {KR_BINARY_OP_LSHIFT, "-3", "31", "-6442450944"},
        {KR_BINARY_OP_AND, "-1099511627776", "255", "0"},
        {KR_BINARY_OP_XOR, "-1", "1099511627776", "-1099511627777"},
        {KR_BINARY_OP_OR, "-1099511627776", "1", "-1099511627775"},
        {KR_BINARY_OP_AND, "-1099511627776", "-1099511627776", "-1099511627776"},
        {KR_BINARY_OP_XOR, "-65536", "65535", "-1"},
        {KR_BINARY_OP_XOR, "-1", "65535", "-65536"},
        {KR_BINARY_OP_POWER, "0", "0", "1"},
        {KR_BINARY_OP_POWER, "2", "100", "1267650600228229401496703205376"},
        {KR_BINARY_OP_POWER, "-3", "41", "-36472996377170786403"},
        {KR_BINARY_OP_POWER, "0", "1099511627776", "0"},
        {KR_BINARY_OP_POWER, "-1", "1099511627777", "-1"},
        {KR_BINARY_OP_MULTIPLY, "65536", "65536", "4294967296"},
        {KR_BINARY_OP_MULTIPLY, "-1073741824", "-1073741824", "1152921504606846976"},
        {KR_BINARY_OP_SUBTRACT, "1073741824", "1", "1073741823"},
        {KR_BINARY_OP_ADD, "1073741823", "1", "1073741824"},
        {KR_BINARY_OP_ADD, "-1073741824", "-1", "-1073741825"},
        {KR_BINARY_OP_SUBTRACT, "340282366920938463463374607431768211456", "340282366920938463463374607431768211455",
         "1"},
    };
    for (const auto &c : cases) {
        // The operator appears in the trace as its enum number, so a failure has to be matched to
        // its row by the operands as well.
        SCOPED_TRACE(std::string(c.a) + " op" + std::to_string(c.op) + " " + c.b);
        EXPECT_EQ(text(op(c.op, num(c.a), num(c.b))), c.expected);
    }
}

TEST_F(Mpz, ResultsAreSmallIntsWhenTheyFit) {
    // 2^30 is one more than the largest small int, 1073741823, so subtracting 1 must bring the
    // result back to a small int.
    kr_obj_t big = op(KR_BINARY_OP_POWER, num("2"), num("30"));
    EXPECT_TRUE(is_object(big));
    EXPECT_TRUE(kr_obj_is_small_int(op(KR_BINARY_OP_SUBTRACT, big, num("1"))));
    EXPECT_TRUE(kr_obj_is_small_int(num("1073741823")));
    EXPECT_TRUE(kr_obj_is_small_int(num("-1073741824")));
    EXPECT_TRUE(is_object(num("-1073741825")));
    // The small int range reaches one further on the negative side: 2^30 needs an object, but
    // -(2^30) is the smallest small int.
    EXPECT_TRUE(kr_obj_is_small_int(kr_unary_op(KR_UNARY_OP_NEGATIVE, big)));
    EXPECT_EQ(text(kr_unary_op(KR_UNARY_OP_NEGATIVE, big)), "-1073741824");
    // Object operands can still give a small result: 2^40 // 2^20 is 2^20, and on the next line
    // (2^40 + 1) & (2^40 - 1) is 1.
    EXPECT_TRUE(kr_obj_is_small_int(op(KR_BINARY_OP_FLOOR_DIVIDE, num("1099511627776"), num("1048576"))));
    EXPECT_TRUE(kr_obj_is_small_int(op(KR_BINARY_OP_AND, num("1099511627777"), num("1099511627775"))));
    EXPECT_TRUE(kr_obj_is_small_int(kr_obj_new_int_from_ll(-1073741824LL)));
    EXPECT_TRUE(is_object(kr_obj_new_int_from_ull(1ull << 30)));
    EXPECT_TRUE(kr_obj_is_small_int(kr_obj_new_int_from_float(-1073741824.0f)));
    EXPECT_TRUE(is_object(kr_obj_new_int_from_float(1073741824.0f)));
    // The magnitude of INT64_MIN, 2^63, does not fit in a signed 64-bit integer, so a conversion
    // that simply negated its argument would overflow here.
    EXPECT_EQ(text(kr_obj_new_int_from_ll(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(text(kr_obj_new_int_from_ull(UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(text(kr_obj_new_int_from_uint(0xffffffffu)), "4294967295");
    EXPECT_EQ(text(kr_obj_new_int(INT32_MIN)), "-2147483648");
}

TEST_F(Mpz, UnaryOperators) {
    // For any int, ~n is -n - 1, so inverting 2^40 gives -(2^40 + 1) and inverting that gives 2^40
    // back.
    kr_obj_t big = num("1099511627776");
    EXPECT_EQ(text(kr_unary_op(KR_UNARY_OP_INVERT, big)), "-1099511627777");
    EXPECT_EQ(text(kr_unary_op(KR_UNARY_OP_INVERT, num("-1099511627777"))), "1099511627776");
    EXPECT_EQ(text(kr_unary_op(KR_UNARY_OP_ABS, num("-1099511627777"))), "1099511627777");
    // This compares the object references, not the values: unary plus must hand back its operand,
    // not a copy.
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_POSITIVE, big), big);
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_BOOL, big), kr_const_true);
    EXPECT_EQ(kr_obj_int_sign(num("-1099511627777")), -1);
    EXPECT_EQ(kr_obj_int_sign(big), 1);
    EXPECT_EQ(kr_obj_int_sign(kr_obj_new_small_int(0)), 0);
}

// ---------------------------------------------------------------------------
// Comparisons, with ints and with floats.
// ---------------------------------------------------------------------------
TEST_F(Mpz, Comparisons) {
    // Both objects and a small int take part, so the comparisons cover object with object and
    // object with small int on either side.
    kr_obj_t a = num("-1099511627777"), b = num("1099511627776"), s = kr_obj_new_small_int(5);
    EXPECT_EQ(op(KR_BINARY_OP_LESS, a, b), kr_const_true);
    EXPECT_EQ(op(KR_BINARY_OP_LESS, a, s), kr_const_true);
    EXPECT_EQ(op(KR_BINARY_OP_MORE, s, a), kr_const_true);
    // The right operand is a second object of equal value, so the answer has to come from the
    // digits and not from the two references being the same.
    EXPECT_EQ(op(KR_BINARY_OP_MORE_EQUAL, b, num("1099511627776")), kr_const_true);
    EXPECT_TRUE(kr_obj_equal(b, num("1099511627776")));
    EXPECT_FALSE(kr_obj_equal(b, a));
    EXPECT_FALSE(kr_obj_equal(b, s));
    // With floats: exact values compare equal, and a value beyond the float
    // range is larger than every finite float but smaller than infinity.
    EXPECT_TRUE(kr_obj_equal(b, kr_obj_new_float(1099511627776.0f)));
    // A single-precision float cannot hold 2^40 + 1 and would round it to 2^40. Comparing by
    // converting the int to a float would therefore wrongly report equality.
    EXPECT_FALSE(kr_obj_equal(num("1099511627777"), kr_obj_new_float(1099511627776.0f)));
    // 2^200 is far above the largest finite float, about 3.4e38, so its order against floats
    // cannot be found by converting it.
    kr_obj_t huge = op(KR_BINARY_OP_POWER, num("2"), num("200"));
    EXPECT_EQ(op(KR_BINARY_OP_MORE, huge, kr_obj_new_float(3e38f)), kr_const_true);
    EXPECT_EQ(op(KR_BINARY_OP_LESS, huge, kr_obj_new_float(INFINITY)), kr_const_true);
    EXPECT_EQ(op(KR_BINARY_OP_EQUAL, huge, kr_obj_new_float(INFINITY)), kr_const_false);
    EXPECT_EQ(op(KR_BINARY_OP_MORE, kr_unary_op(KR_UNARY_OP_NEGATIVE, huge), kr_obj_new_float(-INFINITY)),
              kr_const_true);
    // NaN is unordered, so even an int beyond the float range is not less than it.
    EXPECT_EQ(op(KR_BINARY_OP_LESS, huge, kr_obj_new_float(NAN)), kr_const_false);
}

// ---------------------------------------------------------------------------
// Destinations that are operands.
// ---------------------------------------------------------------------------
TEST_F(Mpz, DestinationMayBeAnOperand) {
    using fn2 = void (*)(mpz_t *, const mpz_t *, const mpz_t *);
    struct {
        const char *name;
        fn2 f;
    } ops[] = {
        {"add", mpz_add_inpl}, {"sub", mpz_sub_inpl}, {"mul", mpz_mul_inpl}, {"and", mpz_and_inpl},
        {"or", mpz_or_inpl},   {"xor", mpz_xor_inpl}, {"pow", mpz_pow_inpl},
    };
    // The values mix signs, lengths, a power of two and zero, and each is used on both sides. The
    // result may thus be longer or shorter than the operand it overwrites.
    const char *values[] = {"-123456789012345678901234567890", "98765432109876543210987", "-65536", "7", "0"};
    for (const auto &o : ops) {
        for (const char *x : values) {
            for (const char *y : values) {
                SCOPED_TRACE(std::string(o.name) + " " + x + " " + y);
                // Leaves just "7" and "0" as exponents for pow: negative ones are skipped, and a
                // 23-digit exponent would ask for an impossibly large result.
                if (o.f == mpz_pow_inpl && (y[0] == '-' || strlen(y) > 3)) {
                    continue;
                }
                // The result written to a separate destination is the reference that the aliased
                // calls below must match.
                Z a(x), b(y), fresh("0");
                o.f(&fresh.z, &a.z, &b.z);
                // Operands are built anew for each call, because the call before it has
                // overwritten one of them.
                Z l(x), r(y);
                o.f(&l.z, &l.z, &r.z);
                EXPECT_EQ(l.str(), fresh.str()) << "dest is lhs";
                Z l2(x), r2(y);
                o.f(&r2.z, &l2.z, &r2.z);
                EXPECT_EQ(r2.str(), fresh.str()) << "dest is rhs";
                // With equal texts, x op y is also x op x, so the same reference serves when one
                // number is both operands and destination.
                if (strcmp(x, y) == 0) {
                    Z s(x);
                    o.f(&s.z, &s.z, &s.z);
                    EXPECT_EQ(s.str(), fresh.str()) << "dest is both";
                }
            }
        }
    }
    // Division into operands, both ways round.
    Z n("-1000000000000000000000007"), d("12345678901"), q("0"), r("0");
    // Floor division again: the dividend is negative and the divisor positive, so the quotient is
    // rounded down and the remainder lies between 0 and the divisor.
    mpz_divmod_inpl(&q.z, &r.z, &n.z, &d.z);
    Z n2("-1000000000000000000000007"), d2("12345678901");
    // The quotient replaces the dividend and the remainder replaces the divisor, so neither
    // operand may be overwritten while the division still reads it.
    mpz_divmod_inpl(&n2.z, &d2.z, &n2.z, &d2.z);
    EXPECT_EQ(n2.str(), q.str());
    EXPECT_EQ(d2.str(), r.str());
    EXPECT_EQ(q.str(), "-81000000730540");
    EXPECT_EQ(r.str(), "12264336533");
    // Shifts in place.
    Z s("-1267650600228229401496703205377");
    // The value is -(2^100 + 1). The bit shifted out makes the result round down to -2 instead of
    // -1, and shifting back then gives -(2^101), not the starting value.
    mpz_shr_inpl(&s.z, &s.z, 100);
    EXPECT_EQ(s.str(), "-2");
    mpz_shl_inpl(&s.z, &s.z, 100);
    EXPECT_EQ(s.str(), "-2535301200456458802993406410752");
}

TEST_F(Mpz, FixedDigitTemporaries) {
    const kr_int_t words[] = {0, 1, -1, 65535, 65536, -65536, INT32_MAX, INT32_MIN, KR_SMALL_INT_MIN};
    for (kr_int_t w : words) {
        // The digits live in this array for one pass of the loop, so the mpz_t built on them must
        // not outlive it.
        mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
        mpz_t z;
        mpz_init_fixed_from_int(&z, dig, MPZ_NUM_DIG_FOR_INT, w);
        // Truncation gives the two's complement word, so casting it back restores negative values
        // too, INT32_MIN included.
        EXPECT_EQ(kr_int_t(mpz_as_uint_truncated(&z)), w);
        // The normal form: two digits are enough for any 32-bit word, the top digit is never zero,
        // and zero itself has no digits at all.
        EXPECT_EQ(z.len <= 2 && (z.len == 0 || z.dig[z.len - 1] != 0), true);
        EXPECT_EQ(z.neg, w < 0);
        kr_int_t back = 0;
        // The checked range is symmetric: INT32_MIN is refused although kr_int_t can hold it.
        // kr_obj_int_get_checked has the same limits, as the Errors test shows.
        EXPECT_EQ(mpz_as_int_checked(&z, &back), w != INT32_MIN);
    }
}

// ---------------------------------------------------------------------------
// Errors.
// ---------------------------------------------------------------------------
TEST_F(Mpz, Errors) {
    // 2^40 is an object, so the zero-divisor rows exercise the object paths instead of small int
    // arithmetic.
    kr_obj_t big = num("1099511627776"), zero = kr_obj_new_small_int(0);
    struct {
        kr_binary_op_t op;
        kr_obj_t a, b;
        const kr_obj_type_t *raised;
    } cases[] = {
        {KR_BINARY_OP_FLOOR_DIVIDE, big, zero, &kr_type_ZeroDivisionError},
        {KR_BINARY_OP_MODULO, big, zero, &kr_type_ZeroDivisionError},
        {KR_BINARY_OP_DIVMOD, big, zero, &kr_type_ZeroDivisionError},
        {KR_BINARY_OP_TRUE_DIVIDE, big, zero, &kr_type_ZeroDivisionError},
        {KR_BINARY_OP_LSHIFT, big, kr_obj_new_small_int(-1), &kr_type_ValueError},
        {KR_BINARY_OP_RSHIFT, big, kr_unary_op(KR_UNARY_OP_NEGATIVE, big), &kr_type_ValueError},
        {KR_BINARY_OP_LSHIFT, big, big, &kr_type_OverflowError},
        {KR_BINARY_OP_POWER, zero, kr_unary_op(KR_UNARY_OP_NEGATIVE, big), &kr_type_ZeroDivisionError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        // Calls the int handler directly, so the exception is known to come from it and not from a
        // check in the runtime's dispatch.
        EXPECT_EQ(raised_type([&] { kr_obj_int_binary_op(c.op, c.a, c.b); }), c.raised);
    }
    // The accepted range runs from -2147483647 to 2147483647. One step beyond either end raises,
    // even though -2147483648 would fit in the word.
    EXPECT_EQ(raised_type([&] { kr_obj_int_get_checked(num("2147483648")); }), &kr_type_OverflowError);
    EXPECT_EQ(raised_type([&] { kr_obj_int_get_checked(num("-2147483648")); }), &kr_type_OverflowError);
    EXPECT_EQ(kr_obj_int_get_checked(num("2147483647")), INT32_MAX);
    EXPECT_EQ(kr_obj_int_get_checked(num("-2147483647")), -INT32_MAX);
    // As in Python, NaN is a ValueError because it has no integer value, while an infinity is an
    // OverflowError.
    EXPECT_EQ(raised_type([] { kr_obj_new_int_from_float(NAN); }), &kr_type_ValueError);
    EXPECT_EQ(raised_type([] { kr_obj_new_int_from_float(-INFINITY); }), &kr_type_OverflowError);
    // With a modulus, three things are refused: a modulus of zero, a negative exponent, and an
    // operand that is not an int.
    EXPECT_EQ(raised_type([&] { kr_obj_int_pow3(big, big, zero); }), &kr_type_ValueError);
    EXPECT_EQ(raised_type([&] { kr_obj_int_pow3(big, kr_obj_new_small_int(-1), big); }), &kr_type_ValueError);
    EXPECT_EQ(raised_type([&] { kr_obj_int_pow3(big, kr_obj_new_float(1.0f), big); }), &kr_type_TypeError);
    // 2^128 is just past the largest finite float. The conversion has to raise instead of
    // returning infinity.
    EXPECT_EQ(raised_type([&] { kr_obj_int_as_float(op(KR_BINARY_OP_LSHIFT, num("1"), num("128"))); }),
              &kr_type_OverflowError);
    // A large shift fails cleanly for want of memory.
    EXPECT_EQ(raised_type([&] { kr_obj_int_binary_op(KR_BINARY_OP_LSHIFT, big, num("2000000000")); }),
              &kr_type_MemoryError);
    // Unsupported operand types are left to the runtime.
    EXPECT_EQ(kr_obj_int_binary_op(KR_BINARY_OP_ADD, big, kr_const_none), KR_OBJ_NULL);
    // Not-equal gets KR_OBJ_NULL even for two ints, so whoever calls this handler must work out
    // that operator itself.
    EXPECT_EQ(kr_obj_int_binary_op(KR_BINARY_OP_NOT_EQUAL, big, big), KR_OBJ_NULL);
}

TEST_F(Mpz, ShiftCountsBeyondAWord) {
    // The count is 2^100, too large for a machine word. A right shift by it leaves only the sign,
    // 0 or -1, and shifting zero left gives zero, where a nonzero value with a huge count raises
    // OverflowError.
    kr_obj_t huge_count = num("1267650600228229401496703205376");
    EXPECT_EQ(text(kr_obj_int_binary_op(KR_BINARY_OP_RSHIFT, num("1099511627776"), huge_count)), "0");
    EXPECT_EQ(text(kr_obj_int_binary_op(KR_BINARY_OP_RSHIFT, num("-1099511627776"), huge_count)), "-1");
    EXPECT_EQ(text(kr_obj_int_binary_op(KR_BINARY_OP_LSHIFT, kr_obj_new_small_int(0), huge_count)), "0");
}

// ---------------------------------------------------------------------------
// Powers.
// ---------------------------------------------------------------------------
TEST_F(Mpz, PowersAndModularPowers) {
    // A negative exponent without a modulus turns the result into a float, for small ints and
    // objects alike.
    kr_obj_t half = op(KR_BINARY_OP_POWER, kr_obj_new_small_int(2), kr_obj_new_small_int(-1));
    ASSERT_TRUE(kr_obj_is_float(half));
    EXPECT_EQ(kr_obj_float_get(half), 0.5f);
    kr_obj_t tiny = op(KR_BINARY_OP_POWER, num("1099511627776"), kr_obj_new_small_int(-1));
    ASSERT_TRUE(kr_obj_is_float(tiny));
    EXPECT_FLOAT_EQ(kr_obj_float_get(tiny), 1.0f / 1099511627776.0f);
    // The result takes the sign of the modulus. (-7)**3 is -343, which is 2 modulo 5, and 3**2
    // modulo -5 is 9 - 10 = -1. An exponent of zero still has to be reduced: 1 modulo 1 is 0, and
    // 1 modulo -7 is -6. The first row's exponent is 2^70.
    struct {
        const char *b, *e, *m, *expected;
    } cases[] = {
        {"3", "1180591620717411303424", "1000000007", "892517638"},
        {"-7", "3", "5", "2"},
        {"3", "2", "-5", "-1"},
        {"-3", "3", "-10", "-7"},
        {"12345", "0", "1", "0"},
        {"12345", "0", "-7", "-6"},
        {"0", "0", "7", "1"},
        {"123456789012345678901234567890", "98765", "1000000000000000000000000000057",
         "785264354854935555845186820445"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.b) + "**" + c.e + " % " + c.m);
        EXPECT_EQ(text(kr_obj_int_pow3(num(c.b), num(c.e), num(c.m))), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Floats.
// ---------------------------------------------------------------------------
TEST_F(Mpz, FloatConversions) {
    // The expected text is the exact value of the float nearest to 1e20, so every digit after the
    // first few comes from the float and not from the literal.
    EXPECT_EQ(text(kr_obj_new_int_from_float(1e20f)), "100000002004087734272");
    EXPECT_EQ(text(kr_obj_new_int_from_float(-1.5e9f)), "-1500000000");
    // Conversion truncates towards zero, and the result is plain 0 with no sign.
    EXPECT_EQ(text(kr_obj_new_int_from_float(-0.9f)), "0");
    EXPECT_EQ(text(kr_obj_new_int_from_float(3.4028235e38f)), "340282346638528859811704183484516925440");
    // Floats of this size are 1 apart, so the literal is already 12345679 before the conversion
    // sees it. Truncation is not what gives this result.
    EXPECT_EQ(text(kr_obj_new_int_from_float(12345678.9f)), "12345679");
    // Int to float rounds once, half to even.
    EXPECT_EQ(kr_obj_int_as_float(num("16777217")), 16777216.0f);
    // 16777219 lies halfway between 16777218 and 16777220, and the tie goes to the one with the
    // even mantissa. On the next line the spacing is 4, so 33554435 is simply nearer to 33554436.
    EXPECT_EQ(kr_obj_int_as_float(num("16777219")), 16777220.0f);
    EXPECT_EQ(kr_obj_int_as_float(num("33554435")), 33554436.0f);
    // 2^70 - 1 rounds up to 2^70, so the carry runs through the whole mantissa into the exponent.
    EXPECT_EQ(kr_obj_int_as_float(num("1180591620717411303423")), 1180591620717411303424.0f);
    // This magnitude is one below the midpoint between the largest float and 2^128, so it still
    // rounds down to the largest float. The midpoint itself, on the next line, overflows.
    EXPECT_EQ(kr_obj_int_as_float(num("-340282356779733661637539395458142568447")), -3.4028235e38f);
    EXPECT_EQ(raised_type([] { kr_obj_int_as_float(num("340282356779733661637539395458142568448")); }),
              &kr_type_OverflowError);
    // True division.
    kr_obj_t q = op(KR_BINARY_OP_TRUE_DIVIDE, op(KR_BINARY_OP_POWER, num("2"), num("100")),
                    op(KR_BINARY_OP_POWER, num("2"), num("99")));
    ASSERT_TRUE(kr_obj_is_float(q));
    EXPECT_EQ(kr_obj_float_get(q), 2.0f);
    // Both operands are far beyond the float range but their quotient is -2, so they cannot be
    // converted to floats before dividing. 2^1000 / 3 below must still raise, because there the
    // quotient itself is too large.
    q = op(KR_BINARY_OP_TRUE_DIVIDE, op(KR_BINARY_OP_POWER, num("2"), num("1000")),
           op(KR_BINARY_OP_POWER, num("-2"), num("999")));
    EXPECT_EQ(kr_obj_float_get(q), -2.0f);
    q = op(KR_BINARY_OP_TRUE_DIVIDE, kr_obj_new_small_int(1), num("3486784401"));
    EXPECT_FLOAT_EQ(kr_obj_float_get(q), 2.867972e-10f);
    EXPECT_EQ(raised_type([] {
                  op(KR_BINARY_OP_TRUE_DIVIDE, op(KR_BINARY_OP_POWER, num("2"), num("1000")), num("3"));
              }),
              &kr_type_OverflowError);
}

// ---------------------------------------------------------------------------
// Text.
// ---------------------------------------------------------------------------
TEST_F(Mpz, FormattedText) {
    // Separators fall every three digits in base 10 and every four in bases 2, 8 and 16. The sign
    // comes before the prefix, and separators do not count the prefix as digits.
    EXPECT_EQ(text(kr_obj_new_small_int(1234567), 10, nullptr, ','), "1,234,567");
    EXPECT_EQ(text(num("4294967296"), 16, nullptr, '_'), "1_0000_0000");
    EXPECT_EQ(text(num("-4294967296"), 16, "0x"), "-0x100000000");
    EXPECT_EQ(text(num("-1234567890123"), 10, nullptr, ','), "-1,234,567,890,123");
    EXPECT_EQ(text(num("1099511627776"), 2, "0b"), "0b10000000000000000000000000000000000000000");
    EXPECT_EQ(text(num("1099511627775"), 8, "0o", '_'), "0o17_7777_7777_7777");
    EXPECT_EQ(text(kr_obj_new_small_int(0), 16, "0x"), "0x0");
    EXPECT_EQ(text(kr_obj_new_small_int(-255), 16, "0x"), "-0xff");
    EXPECT_EQ(text(kr_const_true), "1");
    // The caller's buffer is used when it is large enough.
    char big_buf[64];
    char *buf = big_buf;
    size_t size = sizeof big_buf, len = 0;
    kr_obj_int_formatted(&buf, &size, &len, num("1099511627776"), 10, nullptr, 'a', 0);
    // An unchanged pointer tells the caller there is nothing to free, which is the test that
    // text() relies on.
    EXPECT_EQ(buf, big_buf);
    EXPECT_EQ(std::string(buf, len), "1099511627776");
    // Through the printer, with its padding and prefix rules.
    std::string out;
    kr_print_t print = {&out, ObjEnv::string_sink};
    // The 'A' makes the prefix upper case as well. "-0X10000000000" has 14 characters, so a width
    // of 16 adds two spaces in front.
    kr_print_kr_int(&print, num("-1099511627776"), 16, 'A', PRINT_FLAG_SHOW_PREFIX, ' ', 16, 0);
    EXPECT_EQ(out, "  -0X10000000000");
    out.clear();
    // The zeros are grouped along with the digits. The number takes 17 characters, and filling it
    // to 20 would start the text with a comma, so one more zero goes in and the result is 21 long.
    kr_print_kr_int(&print, num("1099511627776"), 10, 'a', kr_print_flag_sep(',') | PRINT_FLAG_PAD_AFTER_SIGN, '0', 20, 0);
    EXPECT_EQ(out, "0,001,099,511,627,776");
    EXPECT_EQ(ObjEnv::printed(num("-98765432109876543210"), PRINT_REPR), "-98765432109876543210");
}

TEST_F(Mpz, TextInEveryBase) {
    Z v("-98765432109876543210123456789");
    // Indexed by base: there is reference text for bases 2, 10 and 16, and nullptr where only the
    // round trip is checked.
    const char *expected[] = {
        nullptr, nullptr,
        "-1001111110010000011011001110000101111111111111000100111010011100010101110010001000111000100010101",
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "-98765432109876543210123456789",
        nullptr, nullptr, nullptr, nullptr, nullptr, "-13f20d9c2fff89d38ae447115",
    };
    for (unsigned base = 2; base <= 36; ++base) {
        // The string is first given the estimated size, then cut to the length actually written.
        // The estimate may be larger than the text but must not be smaller.
        std::string s(mpz_as_str_size(&v.z, base, nullptr, 0), '\0');
        s.resize(mpz_as_str_inpl(&v.z, base, nullptr, 'a', 0, s.data()));
        // The size estimate covers the text with a prefix and separators too.
        char with_extras[256];
        size_t room = mpz_as_str_size(&v.z, base, "0x", '_');
        ASSERT_LE(room, sizeof with_extras);
        // Strictly less, so that at least one byte is left over for a terminator.
        EXPECT_LT(mpz_as_str_inpl(&v.z, base, "0x", 'a', '_', with_extras), room) << base;
        // The array ends at base 16, so the index has to be checked before it is used for the
        // higher bases.
        if (base < sizeof expected / sizeof expected[0] && expected[base] != nullptr) {
            EXPECT_EQ(s, expected[base]);
        }
        Z back("0");
        // The text's leading '-' is skipped and passed as the sign flag instead, so the count of
        // characters used is one less than the string's length.
        EXPECT_EQ(mpz_set_from_str(&back.z, s.c_str() + 1, s.size() - 1, true, base), s.size() - 1);
        EXPECT_EQ(mpz_cmp(&back.z, &v.z), 0) << base;
    }
}

TEST_F(Mpz, ParsingStopsAtTheFirstNonDigit) {
    // One underscore is accepted before a digit, even at the start, so "_ff" is used in full. In
    // "1__0" and "12_" the underscore is not followed by a digit and parsing stops before it, with
    // 1 and 2 characters used. A digit too large for the base stops it too: "102" in base 2 gives
    // 2.
    struct {
        const char *text;
        unsigned base;
        size_t used;
        const char *value;
    } cases[] = {
        {"1_000_000_000_000_000", 10, 21, "1000000000000000"},
        {"1__0", 10, 1, "1"},
        {"12_", 10, 2, "12"},
        {"_ff", 16, 3, "255"},
        {"zZ", 36, 2, "1295"},
        {"19a", 10, 2, "19"},
        {"102", 2, 2, "2"},
        {"", 10, 0, "0"},
        {"00000000000000000000000000000000000000000000000000000001", 10, 56, "1"},
        {"ffffffffffffffffffffffffffffffff ", 16, 32, "340282366920938463463374607431768211455"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Z z("0");
        EXPECT_EQ(mpz_set_from_str(&z.z, c.text, strlen(c.text), false, c.base), c.used);
        EXPECT_EQ(z.str(), c.value);
    }
    Z negzero("0");
    // The sign flag is set but the digits are all zero, so the flag must be dropped to keep a
    // single form of zero.
    mpz_set_from_str(&negzero.z, "000", 3, true, 10);
    EXPECT_EQ(negzero.z.neg, 0u) << "zero is never negative";
}

// ---------------------------------------------------------------------------
// Bytes, hash, bit length.
// ---------------------------------------------------------------------------
TEST_F(Mpz, Bytes) {
    // The conversion reports whether the value fits the given length and signedness. An unsigned
    // byte takes 255 but not 256, no unsigned length takes a negative value, and a signed byte
    // takes -128 but neither -129 nor 128.
    byte b[16];
    ASSERT_TRUE(kr_obj_int_to_bytes_impl(kr_obj_new_small_int(255), true, 1, b, false));
    EXPECT_EQ(b[0], 0xff);
    EXPECT_FALSE(kr_obj_int_to_bytes_impl(kr_obj_new_small_int(256), true, 1, b, false));
    EXPECT_FALSE(kr_obj_int_to_bytes_impl(kr_obj_new_small_int(-1), true, 4, b, false));
    ASSERT_TRUE(kr_obj_int_to_bytes_impl(kr_obj_new_small_int(-1), false, 2, b, true));
    EXPECT_EQ(b[0], 0xff);
    EXPECT_EQ(b[1], 0xff);
    EXPECT_TRUE(kr_obj_int_to_bytes_impl(kr_obj_new_small_int(-128), false, 1, b, true));
    EXPECT_FALSE(kr_obj_int_to_bytes_impl(kr_obj_new_small_int(-129), false, 1, b, true));
    EXPECT_FALSE(kr_obj_int_to_bytes_impl(kr_obj_new_small_int(128), false, 1, b, true));
    // With no bytes to write, zero is the one value that fits, signed or unsigned.
    EXPECT_TRUE(kr_obj_int_to_bytes_impl(kr_obj_new_small_int(0), false, 0, b, false));
    EXPECT_TRUE(kr_obj_int_to_bytes_impl(kr_obj_new_small_int(0), false, 0, b, true));
    EXPECT_FALSE(kr_obj_int_to_bytes_impl(kr_obj_new_small_int(-1), false, 0, b, true));
    // In 64 bits -(2^40) is 0xffffff0000000000, so the unused high bytes must be filled with the
    // sign and not with zeros.
    ASSERT_TRUE(kr_obj_int_to_bytes_impl(num("-1099511627776"), true, 8, b, true));
    const byte expect[] = {0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(memcmp(b, expect, 8), 0);
    const byte one_le[] = {0x01, 0x00};
    // Comparing with the small int itself, not its text, also shows that the result is normalised.
    EXPECT_EQ(kr_obj_int_from_bytes_impl(false, 2, one_le, false), kr_obj_new_small_int(1));
    // The same ten bytes are read both ways: unsigned they are 2^79 + 1, and signed the top bit
    // takes off 2^80, leaving -(2^79 - 1).
    const byte ten[10] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    kr_obj_t v = kr_obj_int_from_bytes_impl(true, 10, ten, false);
    EXPECT_TRUE(is_object(v));
    EXPECT_EQ(text(v), "604462909807314587353089");
    EXPECT_EQ(text(kr_obj_int_from_bytes_impl(true, 10, ten, true)), "-604462909807314587353087");
    EXPECT_EQ(kr_obj_int_from_bytes_impl(true, 0, ten, false), kr_obj_new_small_int(0));
}

TEST_F(Mpz, HashAndBitLength) {
    // The hash keeps the low bits and the sign: 2^40 gives 0 and -(2^32 + 5) gives -5. A result
    // that does not fit a small int wraps, so 2^30 hashes to the smallest small int.
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, num("1099511627776")), kr_obj_new_small_int(0));
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, num("4294967301")), kr_obj_new_small_int(5));
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, num("-4294967301")), kr_obj_new_small_int(-5));
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, num("1073741824")), kr_obj_new_small_int(KR_SMALL_INT_MIN));
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, kr_obj_new_small_int(-7)), kr_obj_new_small_int(-7));
    EXPECT_EQ(kr_obj_int_bit_length(kr_obj_new_small_int(0)), 0u);
    // Bit length is that of the magnitude, here 2^30, which needs 31 bits. In the same way -(2^64)
    // needs 65.
    EXPECT_EQ(kr_obj_int_bit_length(kr_obj_new_small_int(KR_SMALL_INT_MIN)), 31u);
    EXPECT_EQ(kr_obj_int_bit_length(num("-18446744073709551616")), 65u);
    // Truncation keeps the low 32 bits in two's complement, so -(2^32 + 1) becomes -1.
    EXPECT_EQ(kr_obj_int_get_truncated(num("-4294967297")), -1);
    EXPECT_EQ(kr_obj_int_get_truncated(num("4294967297")), 1);
    long long ll = 0;
    // Unlike the checked word conversion, this one accepts the most negative value of its type.
    // 2^63, one above the maximum, is refused.
    EXPECT_TRUE(kr_obj_int_get_ll_maybe(num("-9223372036854775808"), &ll));
    EXPECT_EQ(ll, INT64_MIN);
    EXPECT_FALSE(kr_obj_int_get_ll_maybe(num("9223372036854775808"), &ll));
}

// ---------------------------------------------------------------------------
// int(...) through the type's constructor.
// ---------------------------------------------------------------------------
kr_obj_t int_call(size_t n, const kr_obj_t *args) {
    // Calls the type's make_new slot directly, with n positional arguments and no keyword
    // arguments.
    return KR_TYPE_GET_SLOT(&kr_type_int, make_new)(&kr_type_int, n, 0, args);
}

TEST_F(Mpz, Constructor) {
    EXPECT_EQ(int_call(0, nullptr), kr_obj_new_small_int(0));
    // The array is reused throughout, and the count given to int_call decides how much of it is
    // read. args[1] may still hold an earlier base.
    kr_obj_t args[2];
    args[0] = kr_const_true;
    EXPECT_EQ(int_call(1, args), kr_obj_new_small_int(1));
    args[0] = kr_obj_new_float(-3.9f);
    // A float argument is truncated towards zero, unlike floor division, which would give -4.
    EXPECT_EQ(int_call(1, args), kr_obj_new_small_int(-3));
    args[0] = kr_obj_new_float(34359738368.0f); // 2^35: exact in the packed float word
    EXPECT_EQ(text(int_call(1, args)), "34359738368");
    args[0] = num("-1099511627776");
    // An argument that is already an int comes back as the same object.
    EXPECT_EQ(int_call(1, args), args[0]);
    args[0] = kr_obj_new_str("99999999999999999999", 20);
    EXPECT_EQ(text(int_call(1, args)), "99999999999999999999");
    // Spaces around the number and single underscores between digits are accepted, and the length
    // given covers the spaces too.
    args[0] = kr_obj_new_str("  -1_000_000_000_000  ", 22);
    EXPECT_EQ(text(int_call(1, args)), "-1000000000000");
    // The prefix is allowed when it agrees with an explicit base of 16, and an underscore may
    // follow it. The value is 2^48 - 1.
    args[0] = kr_obj_new_str("0x_ffff_ffff_ffff", 17);
    args[1] = kr_obj_new_small_int(16);
    EXPECT_EQ(text(int_call(2, args)), "281474976710655");
    args[0] = kr_obj_new_str("zzzzzzzzzzzzzzzz", 16);
    args[1] = kr_obj_new_small_int(36);
    EXPECT_EQ(text(int_call(2, args)), "7958661109946400884391935");
    args[0] = kr_obj_new_str("12a", 3);
    // Called with one argument, so the base is 10 and the 'a' is an error. With the 36 still in
    // args[1] the same text would be a valid number.
    EXPECT_EQ(raised_type([&] { int_call(1, args); }), &kr_type_ValueError);
    args[0] = kr_const_none;
    EXPECT_EQ(raised_type([&] { int_call(1, args); }), &kr_type_TypeError);
    args[1] = kr_obj_new_small_int(10);
    // Giving a base does not change the error for an argument that is not text: None raises
    // TypeError either way.
    EXPECT_EQ(raised_type([&] { int_call(2, args); }), &kr_type_TypeError);
    args[0] = kr_obj_new_float(NAN);
    EXPECT_EQ(raised_type([&] { int_call(1, args); }), &kr_type_ValueError);
}

// ---------------------------------------------------------------------------
// Long division at the quotient-estimate corners, checked by multiplying
// back: q * d + r == n and 0 <= r < d.
// ---------------------------------------------------------------------------
TEST_F(Mpz, LongDivisionInvariants) {
    const char *dividends[] = {
        "340282366920938463463374607431768211455",            // 2^128 - 1
        "340282366920938463463374607431768211456",            // 2^128
        "6277101735386680763835789423207666416102355444464034512895", // 2^192 - 1
        "170141183460469231731687303715884105728",            // 2^127
        "79228162514264337589248983040",                      // 0xffff0000...
    };
    // The divisors sit on or next to powers of two, where an estimated quotient digit is most
    // likely to need correcting. Among them are 2^64 - 1, 2^63, 2^32 + 1 and 2^96 - 1. The last
    // two exceed the smallest dividend, which gives a quotient of 0 and the dividend itself as
    // remainder.
    const char *divisors[] = {
        "18446744073709551615", "9223372036854775808", "18446462598732840961", "4294967297", "65535",
        "79228162514264337593543950335", "170141183460469231731687303715884105727",
    };
    for (const char *ns : dividends) {
        for (const char *ds : divisors) {
            SCOPED_TRACE(std::string(ns) + " / " + ds);
            Z n(ns), d(ds), q("0"), r("0"), back("0");
            mpz_divmod_inpl(&q.z, &r.z, &n.z, &d.z);
            mpz_mul_inpl(&back.z, &q.z, &d.z);
            // Adds in place, which relies on the destination being allowed to be an operand, as
            // tested above.
            mpz_add_inpl(&back.z, &back.z, &r.z);
            EXPECT_EQ(back.str(), n.str());
            // Multiplying back is not enough on its own: a quotient one too small with a remainder
            // one divisor too large would also add up to n. The range check on r rules that out.
            EXPECT_FALSE(r.z.neg);
            EXPECT_LT(mpz_cmp(&r.z, &d.z), 0);
        }
    }
}

} // namespace
