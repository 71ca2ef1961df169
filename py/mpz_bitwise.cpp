// and, or, xor of mpz values with the semantics of two's complement of
// unbounded width: a negative operand is read digit by digit as the
// complement of its magnitude plus one (a carry chain), and a negative
// result is turned back into a magnitude the same way.
#include "py/mpz.h"
#include "py/mpz_digits.h"

namespace {

enum class bit_op { AND, OR, XOR };

// Reads the two's-complement digits of a value, sign-extended past its length.
struct tc_reader {
    const mpz_dig_t *dig;
    size_t len;
    bool neg;
    mpz_dbl_dig_t carry = 1;

    mpz_dig_t next(size_t i) {
        mpz_dbl_dig_t d = i < len ? dig[i] : 0;
        if (!neg) {
            return static_cast<mpz_dig_t>(d);
        }
        carry += (~d) & MPZ_DIG_MASK;
        mpz_dig_t out = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
        carry >>= MPZ_DIG_SIZE;
        return out;
    }
};

// Both operands non-negative: plain digit operations, and an and only as
// wide as the shorter operand.
void bitwise_magnitudes(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bit_op op) {
    if (lhs->len < rhs->len) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
    }
    const size_t llen = lhs->len, rlen = rhs->len;
    const size_t width = op == bit_op::AND ? rlen : llen;
    mpz_need_dig(dest, width);
    mpz_dig_t *d = dest->dig; // may be an operand's array: digit i is read before it is written
    const mpz_dig_t *a = lhs->dig, *b = rhs->dig;
    for (size_t i = 0; i < rlen; ++i) {
        const mpz_dig_t x = a[i], y = b[i];
        d[i] = op == bit_op::AND ? mpz_dig_t(x & y) : op == bit_op::OR ? mpz_dig_t(x | y) : mpz_dig_t(x ^ y);
    }
    for (size_t i = rlen; i < width; ++i) {
        d[i] = a[i];
    }
    dest->len = mpn_normalise(d, width);
    dest->neg = 0;
}

void bitwise(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bit_op op) {
    bool lneg = lhs->neg, rneg = rhs->neg;
    if (!lneg && !rneg) {
        bitwise_magnitudes(dest, lhs, rhs, op);
        return;
    }
    bool neg = op == bit_op::AND ? (lneg && rneg) : op == bit_op::OR ? (lneg || rneg) : (lneg != rneg);
    size_t width = lhs->len > rhs->len ? lhs->len : rhs->len;
    if (op == bit_op::AND && (lneg != rneg)) {
        // Past the non-negative operand's digits the result is zero.
        width = lneg ? rhs->len : lhs->len;
    }
    // One more digit: turning a negative result back can carry out of the
    // width (the magnitude 2^(16 width)).
    size_t llen = lhs->len, rlen = rhs->len;
    mpz_need_dig(dest, width + 1);
    tc_reader a{lhs->dig, llen, lneg};
    tc_reader b{rhs->dig, rlen, rneg};
    mpz_dbl_dig_t back = 1; // carry of the conversion of the result
    mpz_dig_t *d = dest->dig; // may be an operand's array: digit i is read before it is written
    for (size_t i = 0; i < width; ++i) {
        mpz_dig_t x = a.next(i), y = b.next(i);
        mpz_dig_t r = op == bit_op::AND ? (x & y) : op == bit_op::OR ? (x | y) : (x ^ y);
        if (neg) {
            back += (~mpz_dbl_dig_t(r)) & MPZ_DIG_MASK;
            r = static_cast<mpz_dig_t>(back & MPZ_DIG_MASK);
            back >>= MPZ_DIG_SIZE;
        }
        d[i] = r;
    }
    size_t len = width;
    if (neg) {
        // Beyond the width the result is all ones, whose complement is 0;
        // only the pending carry remains.
        d[width] = static_cast<mpz_dig_t>(back);
        len = width + 1;
    }
    dest->len = mpn_normalise(d, len);
    dest->neg = neg && dest->len != 0;
}

} // namespace

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { bitwise(dest, lhs, rhs, bit_op::AND); }
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { bitwise(dest, lhs, rhs, bit_op::OR); }
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { bitwise(dest, lhs, rhs, bit_op::XOR); }
