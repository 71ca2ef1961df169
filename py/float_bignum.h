// A small fixed-size unsigned big integer for exact conversions between
// decimal text and single-precision floats. Limbs are 16 bits so that every
// product and carry fits a 32-bit word (the board multiplies 32x32->32 only).
// The sizes the converters need are bounded in advance (at most 120 decimal
// digits times the largest power of five they use), so no operation checks
// for overflow beyond keeping inside the array.
#pragma once
#include <cstdint>

struct kr_float_bignum_t {
    static constexpr int MAX_LIMBS = 30; // 480 bits: the converters need at most 412
    uint16_t limb[MAX_LIMBS];            // least significant first
    int len;                             // limbs in use; 0 is the value 0
};

void kr_float_bignum_set(kr_float_bignum_t *b, uint32_t v);
bool kr_float_bignum_is_zero(const kr_float_bignum_t *b);
// b = b * factor + add.
void kr_float_bignum_mul_add(kr_float_bignum_t *b, uint32_t factor, uint32_t add);
// b = b * 5^e.
void kr_float_bignum_mul_pow5(kr_float_bignum_t *b, unsigned e);
void kr_float_bignum_shl(kr_float_bignum_t *b, unsigned bits);
void kr_float_bignum_shr(kr_float_bignum_t *b, unsigned bits); // floor(b / 2^bits)
void kr_float_bignum_shr1(kr_float_bignum_t *b);
int kr_float_bignum_bit_length(const kr_float_bignum_t *b);
int kr_float_bignum_cmp(const kr_float_bignum_t *a, const kr_float_bignum_t *b);
// a = a - b; requires a >= b.
void kr_float_bignum_sub(kr_float_bignum_t *a, const kr_float_bignum_t *b);
// Bits [from, from + count) of b as an integer (count <= 32).
uint32_t kr_float_bignum_bits(const kr_float_bignum_t *b, int from, int count);
// Whether any bit below [bit] is set.
bool kr_float_bignum_any_below(const kr_float_bignum_t *b, int bit);
// b = b / d, returning the remainder (0 < d < 2^16).
uint32_t kr_float_bignum_divmod_small(kr_float_bignum_t *b, uint32_t d);
