// The integer library's ways of placing results: division that works in
// a destination's own digits, in stack scratch or in heap scratch, with a
// result left out (null), with destinations that are the operands or fixed
// stack temporaries; products built into an operand or a fixed temporary.
// Each way must give what division into fresh values gives, and that must
// multiply back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "obj_test_env.h"
#include "mpz_decimal.h"
#include "py/mpz.h"

namespace {


// 2^k - 1 and 10^k + 7 style values of chosen sizes.
std::string ones(int bits) {
    Z v("1");
    mpz_shl_inpl(&v.z, &v.z, size_t(bits));
    Z one("1");
    mpz_sub_inpl(&v.z, &v.z, &one.z);
    return v.str();
}

class MpzPaths : public ObjEnv::Test {};

// Dividends and divisors: one-digit divisors, equal lengths, a dividend
// shorter than the divisor, zero, and sizes past the stack scratch.
const char *const dividends[] = {
    "0", "5", "65535", "4294967296", "340282366920938463463374607431768211455",
    "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890",
};
const char *const divisors[] = {"1", "7", "65535", "65536", "4294967297", "18446744073709551557",
                                "340282366920938463463374607431768211457"};

std::string neg(const char *s) { return s[0] == '0' && s[1] == 0 ? std::string(s) : std::string("-") + s; }

TEST_F(MpzPaths, DivisionWithEveryPlacementOfTheResults) {
    std::string big_n = ones(3000), big_d = ones(1400);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char *n : dividends) {
        for (const char *d : divisors) {
            for (int signs = 0; signs < 4; ++signs) {
                pairs.emplace_back(signs & 1 ? neg(n) : n, signs & 2 ? neg(d) : d);
            }
        }
    }
    pairs.emplace_back(big_n, big_d);
    pairs.emplace_back("-" + big_n, big_d);
    pairs.emplace_back(big_n, "-" + big_d);
    pairs.emplace_back(big_d, big_n);
    for (const auto &[ns, ds] : pairs) {
        SCOPED_TRACE(ns + " / " + ds);
        Z n(ns), d(ds), q("0"), r("0");
        mpz_divmod_inpl(&q.z, &r.z, &n.z, &d.z);
        // Reference: q * d + r == n, 0 <= |r| < |d|, r has the sign of d.
        Z back("0");
        mpz_mul_inpl(&back.z, &q.z, &d.z);
        mpz_add_inpl(&back.z, &back.z, &r.z);
        EXPECT_EQ(back.str(), n.str());
        EXPECT_TRUE(r.z.len == 0 || r.z.neg == d.z.neg);
        Z ra(r), da(d);
        ra.z.neg = 0;
        da.z.neg = 0;
        EXPECT_LT(mpz_cmp(&ra.z, &da.z), 0);

        Z q1("99"), n1(n), d1(d);
        mpz_divmod_inpl(&q1.z, nullptr, &n1.z, &d1.z);
        EXPECT_EQ(q1.str(), q.str()) << "quotient only";
        Z r1("99"), n2(n), d2(d);
        mpz_divmod_inpl(nullptr, &r1.z, &n2.z, &d2.z);
        EXPECT_EQ(r1.str(), r.str()) << "remainder only";
        Z n3(n), d3(d);
        mpz_divmod_inpl(nullptr, &n3.z, &n3.z, &d3.z);
        EXPECT_EQ(n3.str(), r.str()) << "remainder into the dividend";
        Z n4(n), d4(d);
        mpz_divmod_inpl(nullptr, &d4.z, &n4.z, &d4.z);
        EXPECT_EQ(d4.str(), r.str()) << "remainder into the divisor";
        Z n5(n), d5(d);
        mpz_divmod_inpl(&d5.z, nullptr, &n5.z, &d5.z);
        EXPECT_EQ(d5.str(), q.str()) << "quotient into the divisor";
        Z n6(n), d6(d), r6("0");
        mpz_divmod_inpl(&n6.z, &r6.z, &n6.z, &d6.z);
        EXPECT_EQ(n6.str(), q.str()) << "quotient into the dividend";
        EXPECT_EQ(r6.str(), r.str());
        Z n7(n), d7(d), q7("0");
        mpz_divmod_inpl(&q7.z, &n7.z, &n7.z, &d7.z);
        EXPECT_EQ(q7.str(), q.str()) << "remainder into the dividend, quotient apart";
        EXPECT_EQ(n7.str(), r.str());
    }
}

TEST_F(MpzPaths, DivisionIntoFixedTemporaries) {
    // Results that fit two digits may go to stack temporaries, also when
    // those are the operands.
    const kr_int_t cases[][2] = {{1000000007, 97}, {-1000000007, 97}, {65536, -3}, {-5, 7}, {2147483647, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + " / " + std::to_string(c[1]));
        mpz_dig_t nd[2], dd[2], qd[2], rd[2];
        mpz_t n, d, q, r;
        mpz_init_fixed_from_int(&n, nd, 2, c[0]);
        mpz_init_fixed_from_int(&d, dd, 2, c[1]);
        mpz_init_fixed_from_int(&q, qd, 2, 0);
        mpz_init_fixed_from_int(&r, rd, 2, 0);
        mpz_divmod_inpl(&q, &r, &n, &d);
        long long a = c[0], b = c[1];
        long long fq = a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
        long long fr = a - fq * b;
        long long got_q, got_r;
        ASSERT_TRUE(mpz_as_ll_checked(&q, &got_q));
        ASSERT_TRUE(mpz_as_ll_checked(&r, &got_r));
        EXPECT_EQ(got_q, fq);
        EXPECT_EQ(got_r, fr);
        mpz_divmod_inpl(&n, &d, &n, &d);
        ASSERT_TRUE(mpz_as_ll_checked(&n, &got_q));
        ASSERT_TRUE(mpz_as_ll_checked(&d, &got_r));
        EXPECT_EQ(got_q, fq);
        EXPECT_EQ(got_r, fr);
    }
}

TEST_F(MpzPaths, ProductsInEveryPlacement) {
    const std::string values[] = {"3", "-65535", "4294967295", "-" + ones(200), ones(700)};
    for (const auto &x : values) {
        for (const auto &y : values) {
            SCOPED_TRACE(x + " * " + y);
            Z a(x), b(y), p("0"), p_swapped("0");
            mpz_mul_inpl(&p.z, &a.z, &b.z);
            mpz_mul_inpl(&p_swapped.z, &b.z, &a.z);
            EXPECT_EQ(p.str(), p_swapped.str());
            // The product divided by a non-zero factor gives the other back.
            Z q("0"), r("0");
            mpz_divmod_inpl(&q.z, &r.z, &p.z, &b.z);
            EXPECT_EQ(q.str(), a.str());
            EXPECT_EQ(r.str(), "0");
        }
    }
    // A fixed temporary multiplied into itself while the product fits.
    mpz_dig_t dig[2];
    mpz_t t;
    mpz_init_fixed_from_int(&t, dig, 2, -46341);
    mpz_mul_inpl(&t, &t, &t);
    long long v;
    ASSERT_TRUE(mpz_as_ll_checked(&t, &v));
    EXPECT_EQ(v, 46341LL * 46341LL);
}

} // namespace
