// Private to the mpz sources: growing a value's digit array and the
// operations on bare magnitudes (digit arrays, least significant first).
// A magnitude routine returns the normalised length of what it wrote.
#pragma once
#include "py/mpz.h"

// Makes room for [need] digits (at least 2), keeping the current ones.
// Growing a fixed array is an internal fault.
void mpz_grow_dig(mpz_t *z, size_t need);
// Most calls find the room there already: that test is inline (an array,
// once there, always has at least 2 digits).
inline void mpz_need_dig(mpz_t *z, size_t need) {
    if (z->dig == nullptr || z->alloc < need) {
        mpz_grow_dig(z, need);
    }
}
// Drops zero digits at the top of [dig][0..len).
inline size_t mpn_normalise(const mpz_dig_t *dig, size_t len) {
    while (len > 0 && dig[len - 1] == 0) {
        --len;
    }
    return len;
}
int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen);
// dst = a + b with alen >= blen; dst has room for alen + 1 digits.
size_t mpn_add(mpz_dig_t *dst, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen);
// dst = a - b with a >= b (magnitudes); dst has room for alen digits.
size_t mpn_sub(mpz_dig_t *dst, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen);

// Runs step(k) for k in [0, n), in order, each block of digits followed
// by advance(m), which moves the caller's pointers past its m digits: the
// few digits of n % 8 first, one, two and four at a time, then eight a
// turn of the loop, so that the loop costs little per digit and short
// arrays little more than their digits. The callers' lambdas are marked
// always_inline: a size-optimised build would otherwise call them.
template <typename Step, typename Advance>
[[gnu::always_inline]] inline void mpn_for_digits(size_t n, Step step, Advance advance) {
    if (n & 1) {
        step(0);
        advance(1);
    }
    if (n & 2) {
        step(0);
        step(1);
        advance(2);
    }
    if (n & 4) {
        step(0);
        step(1);
        step(2);
        step(3);
        advance(4);
    }
    for (size_t blocks = n >> 3; blocks != 0; --blocks) {
        step(0);
        step(1);
        step(2);
        step(3);
        step(4);
        step(5);
        step(6);
        step(7);
        advance(8);
    }
}

// d[0..n) += a[0..n) * b (b < 2^16) plus [carry] (< 2^16) at the bottom;
// returns what carries out above d[n - 1] (< 2^16). The row step of
// products and of long division, inline in their loops: a*b + d + carry <=
// (2^16-1)^2 + 2 (2^16-1) < 2^32, so each digit is one multiply, two adds,
// a store and a shift.
[[gnu::always_inline]] inline mpz_dbl_dig_t mpn_addmul_row(mpz_dig_t *d, const mpz_dig_t *a, size_t n,
                                                           mpz_dbl_dig_t b, mpz_dbl_dig_t carry) {
    mpn_for_digits(
        n,
        [&](size_t k) __attribute__((always_inline)) {
            carry += a[k] * b + d[k];
            d[k] = static_cast<mpz_dig_t>(carry);
            carry >>= MPZ_DIG_SIZE;
        },
        [&](size_t m) __attribute__((always_inline)) {
            a += m;
            d += m;
        });
    return carry;
}
