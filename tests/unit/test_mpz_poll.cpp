// Long multiplications give the background callbacks their turn once per
// pass over the longer operand, so that a huge product does not starve the
// board's background work; short ones never pay for a call.
#include <gtest/gtest.h>

#include <string>

#include "obj_test_env.h"
#include "py/mpz.h"

namespace {
size_t g_polls;
}

// The runner the interpreter calls at its polling points; this program's
// own counts the calls.
void background_callback_run_all() { ++g_polls; }

namespace {

class MpzPoll : public ObjEnv::Test {};

// 10^digits - 1, as an mpz over heap digits.
void nines(mpz_t *z, size_t digits) {
    std::string s(digits, '9');
    mpz_init_zero(z);
    mpz_set_from_str(z, s.data(), s.size(), false, 10);
}

TEST_F(MpzPoll, EachPassOfALongProductRunsTheCallbacks) {
    struct shape_t {
        size_t a_digits, b_digits;
    };
    for (shape_t s : {shape_t{3000, 1200}, shape_t{1200, 3000}, shape_t{2000, 2000}}) {
        SCOPED_TRACE(std::to_string(s.a_digits) + " x " + std::to_string(s.b_digits));
        mpz_t a, b, p;
        nines(&a, s.a_digits);
        nines(&b, s.b_digits);
        mpz_init_zero(&p);
        size_t shorter = a.len < b.len ? a.len : b.len;
        g_polls = 0;
        mpz_mul_inpl(&p, &a, &b);
        EXPECT_GE(g_polls, shorter);
        mpz_deinit(&a);
        mpz_deinit(&b);
        mpz_deinit(&p);
    }
}

} // namespace
