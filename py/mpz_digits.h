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
