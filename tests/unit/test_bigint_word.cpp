// Reading an mpz as a machine word and its bit length, worked out inline
// from at most two digits: values around each digit, the small-int range
// and the 31-bit magnitude limit, with each sign, in values parsed from
// text (heap digits) and in 2-digit stack temporaries. Expected figures
// from CPython (bit_length, and whether the magnitude fits 31 bits).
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

} // namespace
