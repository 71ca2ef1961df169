// The fixed-size big integer of the float converters.
#include "py/float_bignum.h"

namespace {

// Keeps the invariant the other functions rely on: limbs run from least to most significant, the
// top one is nonzero, and zero has length 0.
void trim(kr_float_bignum_t *b) {
    while (b->len > 0 && b->limb[b->len - 1] == 0) {
        --b->len;
    }
}

} // namespace

void kr_float_bignum_set(kr_float_bignum_t *b, uint32_t v) {
    b->limb[0] = uint16_t(v);
    b->limb[1] = uint16_t(v >> 16);
    b->len = 2;
    trim(b);
}

bool kr_float_bignum_is_zero(const kr_float_bignum_t *b) { return b->len == 0; }

// Multiplies and adds in one carry pass. A factor and an addend below 2^16 keep each step within
// 32 bits, since 65535 * 65535 + 65535 < 2^32.
void kr_float_bignum_mul_add(kr_float_bignum_t *b, uint32_t factor, uint32_t add) {
    uint32_t carry = add;
    for (int i = 0; i < b->len; ++i) {
        uint32_t v = uint32_t(b->limb[i]) * factor + carry;
        b->limb[i] = uint16_t(v);
        carry = v >> 16;
    }
    // The carry is appended only while there is room; the product must fit in MAX_LIMBS, or its
    // high part is lost.
    while (carry != 0 && b->len < kr_float_bignum_t::MAX_LIMBS) {
        b->limb[b->len++] = uint16_t(carry);
        carry >>= 16;
    }
    trim(b);
}

void kr_float_bignum_mul_pow5(kr_float_bignum_t *b, unsigned e) {
    // 5^6 = 15625 keeps each factor below 2^16.
    for (; e >= 6; e -= 6) {
        kr_float_bignum_mul_add(b, 15625, 0);
    }
    // The remaining power is at most 5^5 = 3125. For e = 8 the loop multiplies by 15625 once and
    // this part by 25, giving 390625.
    uint32_t f = 1;
    for (; e > 0; --e) {
        f *= 5;
    }
    if (f != 1) {
        kr_float_bignum_mul_add(b, f, 0);
    }
}

void kr_float_bignum_shl(kr_float_bignum_t *b, unsigned bits) {
    if (b->len == 0) {
        return;
    }
    int whole = int(bits / 16);
    unsigned part = bits % 16;
    int n = b->len + whole + 1;
    if (n > kr_float_bignum_t::MAX_LIMBS) {
        n = kr_float_bignum_t::MAX_LIMBS;
    }
    // Going from the top down lets the shift work in place, as each limb is built from itself or
    // lower ones. 0x8001 shifted by 4 gives limbs 0x0010 and 0x0008.
    for (int i = n - 1; i >= 0; --i) {
        int src = i - whole;
        uint32_t hi = src >= 0 && src < b->len ? b->limb[src] : 0;
        uint32_t lo = src - 1 >= 0 && src - 1 < b->len ? b->limb[src - 1] : 0;
        b->limb[i] = uint16_t((hi << part) | (lo >> (16 - part)));
    }
    b->len = n;
    trim(b);
}

void kr_float_bignum_shr(kr_float_bignum_t *b, unsigned bits) {
    int whole = int(bits / 16);
    unsigned part = bits % 16;
    if (whole >= b->len) {
        b->len = 0;
        return;
    }
    int n = b->len - whole;
    // Sources lie at or above the target, so this runs upwards. With part 0, hi moves out of the
    // low 16 bits and the cast drops it.
    for (int i = 0; i < n; ++i) {
        uint32_t lo = b->limb[i + whole];
        uint32_t hi = i + whole + 1 < b->len ? b->limb[i + whole + 1] : 0;
        b->limb[i] = uint16_t((lo >> part) | (hi << (16 - part)));
    }
    b->len = n;
    trim(b);
}

void kr_float_bignum_shr1(kr_float_bignum_t *b) {
    for (int i = 0; i < b->len; ++i) {
        uint32_t next = i + 1 < b->len ? b->limb[i + 1] : 0;
        b->limb[i] = uint16_t((b->limb[i] >> 1) | (next << 15));
    }
    trim(b);
}

int kr_float_bignum_bit_length(const kr_float_bignum_t *b) {
    if (b->len == 0) {
        return 0;
    }
    // The trimmed top limb is nonzero, which __builtin_clz requires. For 65536 the result is 16 +
    // 1 = 17.
    uint32_t top = b->limb[b->len - 1];
    return (b->len - 1) * 16 + (32 - __builtin_clz(top));
}

int kr_float_bignum_cmp(const kr_float_bignum_t *a, const kr_float_bignum_t *b) {
    // Without leading zero limbs, the longer number is the larger.
    if (a->len != b->len) {
        return a->len < b->len ? -1 : 1;
    }
    for (int i = a->len - 1; i >= 0; --i) {
        if (a->limb[i] != b->limb[i]) {
            return a->limb[i] < b->limb[i] ? -1 : 1;
        }
    }
    return 0;
}

// Requires a >= b, because a borrow out of the top limb is discarded.
void kr_float_bignum_sub(kr_float_bignum_t *a, const kr_float_bignum_t *b) {
    uint32_t borrow = 0;
    for (int i = 0; i < a->len; ++i) {
        uint32_t sub = (i < b->len ? b->limb[i] : 0) + borrow;
        uint32_t cur = a->limb[i];
        borrow = cur < sub ? 1 : 0;
        a->limb[i] = uint16_t(cur + (borrow << 16) - sub);
    }
    trim(a);
}

uint32_t kr_float_bignum_bits(const kr_float_bignum_t *b, int from, int count) {
    uint32_t r = 0;
    for (int i = count - 1; i >= 0; --i) {
        int bit = from + i;
        int l = bit / 16;
        // Bits above the top limb read as zero.
        uint32_t v = l < b->len ? (b->limb[l] >> (bit % 16)) & 1 : 0;
        r = r << 1 | v;
    }
    return r;
}

bool kr_float_bignum_any_below(const kr_float_bignum_t *b, int bit) {
    int whole = bit / 16;
    for (int i = 0; i < whole && i < b->len; ++i) {
        if (b->limb[i] != 0) {
            return true;
        }
    }
    // Checks the partial limb; for bit 20 that is the low 4 bits of limb 1.
    if (whole < b->len && bit % 16 != 0) {
        return (b->limb[whole] & ((1u << (bit % 16)) - 1)) != 0;
    }
    return false;
}

// Long division from the top limb, leaving the quotient in b. d must be nonzero and at most 2^16,
// so that rem << 16 fits. 65537 by 10 leaves 6553, remainder 7.
uint32_t kr_float_bignum_divmod_small(kr_float_bignum_t *b, uint32_t d) {
    uint32_t rem = 0;
    for (int i = b->len - 1; i >= 0; --i) {
        uint32_t cur = rem << 16 | b->limb[i];
        b->limb[i] = uint16_t(cur / d);
        rem = cur % d;
    }
    trim(b);
    return rem;
}
