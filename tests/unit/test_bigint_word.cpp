// Reading an mpz as a machine word and its bit length, worked out inline
// from at most two digits: values around each digit, the small-int range
// and the 31-bit magnitude limit, with each sign, in values parsed from
// text (heap digits) and in 2-digit stack temporaries. Expected figures
// from CPython (bit_length, and whether the magnitude fits 31 bits). Then
// the same in two words: long long values around each digit and word, set
// from a long long and read back as one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "obj_test_env.h"
#include "py/mpz.h"

namespace {

class BigintWord : public ObjEnv::Test {};

struct Case {
    const char *dec;
    size_t bits;
    bool fits; // magnitude below 2^31
};

constexpr Case CASES[] = {
    {"0", 0, true},
    {"1", 1, true},
    {"-1", 1, true},
    {"65535", 16, true},
    {"65536", 17, true},
    {"-65536", 17, true},
    {"1073741823", 30, true},
    {"1073741824", 31, true},
    {"-1073741825", 31, true},
    {"2147483647", 31, true},
    {"-2147483647", 31, true},
    {"2147483648", 32, false},
    {"-2147483648", 32, false},
    {"4294967295", 32, false},
    {"4294967296", 33, false},
    {"-4294967296", 33, false},
    {"140737488355333", 48, false},
};

TEST_F(BigintWord, WordValueAndBitLength) {
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.dec);
        const bool neg = c.dec[0] == '-';
        const long long expect = strtoll(c.dec, nullptr, 10);
        mpz_t z;
        mpz_init_zero(&z);
        mpz_set_from_str(&z, c.dec + neg, strlen(c.dec) - neg, neg, 10);
        EXPECT_EQ(mpz_bit_length(&z), c.bits);
        kr_int_t v = 12345;
        ASSERT_EQ(mpz_as_int_checked(&z, &v), c.fits);
        if (c.fits) {
            EXPECT_EQ(v, kr_int_t(expect));
            // The same value widened from the word into a stack temporary.
            mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
            mpz_t t;
            mpz_init_fixed_from_int(&t, dig, MPZ_NUM_DIG_FOR_INT, v);
            EXPECT_EQ(mpz_cmp(&t, &z), 0);
            EXPECT_EQ(t.len, z.len);
            EXPECT_EQ(mpz_bit_length(&t), c.bits);
        } else {
            EXPECT_EQ(v, 12345) << "left alone";
        }
        mpz_deinit(&z);
    }
}

struct LongCase {
    const char *dec;
    bool fits_ll;   // -2^63 <= value < 2^63
    bool fits_uint; // 0 <= value < 2^32
};

constexpr LongCase LONG_CASES[] = {
    {"0", true, true},
    {"1", true, true},
    {"-1", true, false},
    {"65535", true, true},
    {"65536", true, true},
    {"-65536", true, false},
    {"4294967295", true, true},
    {"4294967296", true, false},
    {"-4294967296", true, false},
    {"4295032831", true, false},
    {"281474976710655", true, false},
    {"281474976710656", true, false},
    {"-281474976710661", true, false},
    {"9223372036854775807", true, false},
    {"-9223372036854775808", true, false},
    {"9223372036854775808", false, false},
    {"-9223372036854775809", false, false},
    {"18446744073709551615", false, false},
    {"18446744073709551616", false, false},
};

TEST_F(BigintWord, DoubleWordValues) {
    for (const LongCase &c : LONG_CASES) {
        SCOPED_TRACE(c.dec);
        const bool neg = c.dec[0] == '-';
        mpz_t z;
        mpz_init_zero(&z);
        mpz_set_from_str(&z, c.dec + neg, strlen(c.dec) - neg, neg, 10);
        long long v = 12345;
        ASSERT_EQ(mpz_as_ll_checked(&z, &v), c.fits_ll);
        if (c.fits_ll) {
            EXPECT_EQ(v, strtoll(c.dec, nullptr, 10));
            mpz_t back;
            mpz_init_zero(&back);
            mpz_set_from_ll(&back, v, true);
            EXPECT_EQ(mpz_cmp(&back, &z), 0);
            EXPECT_EQ(back.len, z.len);
            mpz_deinit(&back);
        } else {
            EXPECT_EQ(v, 12345) << "left alone";
        }
        if (!neg && c.fits_ll) {
            // The same magnitude read as unsigned.
            mpz_t u;
            mpz_init_zero(&u);
            mpz_set_from_ll(&u, v, false);
            EXPECT_EQ(mpz_cmp(&u, &z), 0);
            mpz_deinit(&u);
        }
        kr_uint_t w = 7;
        ASSERT_EQ(mpz_as_uint_checked(&z, &w), c.fits_uint);
        if (c.fits_uint) {
            EXPECT_EQ(w, kr_uint_t(strtoull(c.dec, nullptr, 10)));
        }
        mpz_deinit(&z);
    }
    // An unsigned long long beyond the signed range.
    mpz_t top;
    mpz_init_zero(&top);
    mpz_set_from_ll(&top, static_cast<long long>(~0ull), false);
    mpz_t parsed;
    mpz_init_zero(&parsed);
    mpz_set_from_str(&parsed, "18446744073709551615", 20, false, 10);
    EXPECT_EQ(mpz_cmp(&top, &parsed), 0);
    EXPECT_FALSE(mpz_is_neg(&top));
    mpz_deinit(&top);
    mpz_deinit(&parsed);
}

} // namespace
