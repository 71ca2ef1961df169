// Products beyond a few digits are remembered by the handles multiplied
// while no allocation has ended since: the same operands again (in either
// order, big or small-int handles) give the same value, more products than
// there are entries push the oldest out, and once an allocation has ended
// (an explicit free, a collection) a handle at a reused address names its
// new value. Texts are made only after the products: making one frees a
// buffer, which ends what is remembered. Expected values from CPython.
#include <gtest/gtest.h>

#include <string>

#include "int_decimal.h"
#include "obj_test_env.h"
#include "py/gc.h"
#include "py/objint.h"

namespace {

class BigintProductMemo : public ObjEnv::Test {};

kr_obj_t mul(kr_obj_t a, kr_obj_t b) { return kr_obj_int_binary_op(KR_BINARY_OP_MULTIPLY, a, b); }

const char *const A = "508021860739623365322188197652216501772434524836002"; // 7**60 + 1
const char *const B = "717897987691852588770249";                            // 3**50
const char *const A_B = "364707871528446184607551863185943868595404325210054862270028179593581704498";
const char *const A_S = "6271529870830650444902413300016612714380704209100444690"; // S = 12345
const char *const A_A = "258086210989349276047917817413172383631691140276100563955002077672658497813712741696624190564995344004";
const char *const B_S = "8862450658055920208368723905";

TEST_F(BigintProductMemo, TheSameOperandsAgainInEitherOrder) {
    const kr_obj_t a = decimal_int(A), b = decimal_int(B), s = kr_obj_new_small_int(12345);
    struct {
        kr_obj_t x, y;
        const char *product;
    } rows[] = {
        {a, b, A_B}, {b, a, A_B}, {a, s, A_S}, {s, a, A_S}, {a, a, A_A},
        {a, b, A_B}, {b, s, B_S}, {s, b, B_S}, {a, s, A_S},
    };
    constexpr size_t N = sizeof rows / sizeof rows[0];
    kr_obj_t got[N][2];
    for (size_t i = 0; i < N; ++i) {
        got[i][0] = mul(rows[i].x, rows[i].y);
        got[i][1] = kr_obj_int_binary_op(KR_BINARY_OP_INPLACE_MULTIPLY, rows[i].x, rows[i].y);
    }
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(int_decimal(got[i][0]), rows[i].product);
        EXPECT_EQ(int_decimal(got[i][1]), rows[i].product);
    }
    // Operands of equal value in other objects.
    EXPECT_EQ(int_decimal(mul(decimal_int(A), decimal_int(B))), A_B);
}

TEST_F(BigintProductMemo, MoreProductsThanEntries) {
    // Each product against the same product of a fresh copy of a, which
    // the memo cannot know: seven operands push out the oldest entries.
    const kr_obj_t a = decimal_int(A);
    kr_obj_t got[3][7][3];
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 7; ++i) {
            const kr_obj_t m = kr_obj_new_small_int(1000 + i);
            got[round][i][0] = mul(decimal_int(A), m);
            got[round][i][1] = mul(a, m);
            got[round][i][2] = mul(m, a);
        }
    }
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(testing::Message() << "round " << round << " multiplier " << 1000 + i);
            const std::string fresh = int_decimal(got[round][i][0]);
            EXPECT_EQ(int_decimal(got[round][i][1]), fresh);
            EXPECT_EQ(int_decimal(got[round][i][2]), fresh);
        }
    }
    EXPECT_EQ(int_decimal(mul(a, kr_obj_new_small_int(12345))), A_S);
}

TEST_F(BigintProductMemo, AReusedAddressNamesItsNewValue) {
    const kr_obj_t b = decimal_int(B);
    const kr_obj_t one = kr_obj_new_small_int(1), two = kr_obj_new_small_int(2);
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "explicit free" : "collection");
        kr_obj_t x = kr_obj_int_binary_op(KR_BINARY_OP_ADD, decimal_int(A), one); // A + 1
        const kr_obj_t px = mul(x, b);
        const uintptr_t old_address = uintptr_t(x);
        if (how == 0) {
            m_free(kr_obj_to_ptr<void>(x));
        } else {
            x = KR_OBJ_NULL;
            gc_collect();
        }
        const kr_obj_t y = kr_obj_int_binary_op(KR_BINARY_OP_ADD, decimal_int(A), two); // A + 2, perhaps at x's place
        const kr_obj_t py = mul(y, b), pyb = mul(b, y);
        SCOPED_TRACE(uintptr_t(y) == old_address ? "same address" : "another address");
        EXPECT_EQ(int_decimal(px), "364707871528446184607551863185943868595404325210055580168015871446170474747");
        EXPECT_EQ(int_decimal(py), "364707871528446184607551863185943868595404325210056298066003563298759244996");
        EXPECT_EQ(int_decimal(pyb), "364707871528446184607551863185943868595404325210056298066003563298759244996");
    }
}

} // namespace
