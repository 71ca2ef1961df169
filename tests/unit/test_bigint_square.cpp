// A value multiplied by itself takes the squaring path (each cross product
// once, doubled, plus the squares): it must give the general product's
// digits for every size and digit pattern, in place too, and still give the
// background callbacks a turn once per digit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "int_digest.h"
#include "obj_test_env.h"
#include "py/mpz.h"
#include "py/objint.h"

namespace {
size_t g_polls;
}

// The runner the interpreter calls at its polling points; this program's
// own counts the calls.
void background_callback_run_all() { ++g_polls; }

namespace {

class BigintSquare : public ObjEnv::Test {};

// An mpz of [n] digits in [pattern]: all ones, alternating zero digits,
// a lone top bit, or mixed digits from a small generator.
void make(mpz_t *z, size_t n, int pattern) {
    std::string hex;
    uint32_t seed = uint32_t(n) * 2654435761u + uint32_t(pattern);
    for (size_t i = 0; i < n; ++i) {
        uint32_t d;
        switch (pattern) {
        case 0:
            d = 0xffff;
            break;
        case 1:
            d = i % 2 ? 0 : 0xffff;
            break;
        case 2:
            d = i == 0 ? 0x8000 : 0;
            break;
        default:
            seed = seed * 1103515245u + 12345u;
            d = (seed >> 8) & 0xffff;
            if (i == 0 && d == 0) {
                d = 1;
            }
        }
        char buf[8];
        snprintf(buf, sizeof buf, "%04x", d);
        hex += buf;
    }
    mpz_init_zero(z);
    mpz_set_from_str(z, hex.data(), hex.size(), pattern == 3, 16);
}

TEST_F(BigintSquare, SquaresMatchGeneralProducts) {
    for (size_t n : {4, 5, 8, 31, 100, 257}) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " pattern=" << pattern);
            mpz_t a, copy, sq, general;
            make(&a, n, pattern);
            mpz_init_zero(&copy);
            mpz_set(&copy, &a);
            mpz_init_zero(&sq);
            mpz_init_zero(&general);
            mpz_mul_inpl(&sq, &a, &a);
            mpz_mul_inpl(&general, &a, &copy); // two arrays: the general product
            EXPECT_EQ(mpz_cmp(&sq, &general), 0);
            EXPECT_FALSE(mpz_is_neg(&sq));
            mpz_mul_inpl(&a, &a, &a); // in place
            EXPECT_EQ(mpz_cmp(&a, &general), 0);
            mpz_deinit(&a);
            mpz_deinit(&copy);
            mpz_deinit(&sq);
            mpz_deinit(&general);
        }
    }
}

// The expected digests come from CPython.
TEST_F(BigintSquare, ObjectSquaresAgainstCPython) {
    const kr_obj_t x = kr_binary_op(KR_BINARY_OP_ADD,
                                    kr_binary_op(KR_BINARY_OP_POWER, kr_obj_new_small_int(7), kr_obj_new_small_int(500)),
                                    kr_obj_new_small_int(1));
    EXPECT_EQ(int_digest(kr_binary_op(KR_BINARY_OP_MULTIPLY, x, x)), 0x86dfd0ffu); // (7**500 + 1)**2
    const kr_obj_t ones = kr_binary_op(
        KR_BINARY_OP_SUBTRACT, kr_binary_op(KR_BINARY_OP_LSHIFT, kr_obj_new_small_int(1), kr_obj_new_small_int(4000)),
        kr_obj_new_small_int(1));
    EXPECT_EQ(int_digest(kr_binary_op(KR_BINARY_OP_MULTIPLY, ones, ones)), 0xd85bc1bfu); // (2**4000 - 1)**2
}

TEST_F(BigintSquare, ALongSquareRunsTheCallbacksOncePerDigit) {
    mpz_t a, sq;
    make(&a, 2000, 3);
    mpz_init_zero(&sq);
    g_polls = 0;
    mpz_mul_inpl(&sq, &a, &a);
    EXPECT_GE(g_polls, a.len);
    mpz_deinit(&a);
    mpz_deinit(&sq);
}

} // namespace
