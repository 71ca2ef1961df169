// mpz storage, comparison and the arithmetic operators other than division
// and the bitwise ones.
#include "py/mpz.h"

#include <cstring>

#include "py/fatal.h"
#include "py/malloc.h"
#include "py/mpz_digits.h"

void background_callback_run_all() __attribute__((weak));

void mpz_poll_background() {
    if (background_callback_run_all != nullptr) {
        background_callback_run_all();
    }
}

// ---- storage ----------------------------------------------------------------

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, kr_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig) {
        m_free(z->dig);
        z->dig = nullptr;
        z->alloc = 0;
    }
}

mpz_t *mpz_zero() {
    mpz_t *z = static_cast<mpz_t *>(m_malloc(sizeof(mpz_t)));
    mpz_init_zero(z);
    return z;
}

mpz_t *mpz_clone(const mpz_t *src) {
    mpz_t *z = mpz_zero();
    mpz_set(z, src);
    return z;
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        mpz_deinit(z);
        m_free(z);
    }
}

void mpz_grow_dig(mpz_t *z, size_t need) {
    if (need < 2) {
        need = 2;
    }
    if (z->dig != nullptr && z->alloc >= need) {
        return;
    }
    if (z->fixed_dig) {
        kr_internal_fault(); // a stack temporary never grows
    }
    if (need >= (size_t(1) << 30)) {
        m_malloc_fail(need * sizeof(mpz_dig_t)); // beyond the 30-bit count (and any heap)
    }
    mpz_dig_t *grown;
    if (z->dig == nullptr) {
        // Digits are never pointers: the array is not scanned by the collector.
        grown = static_cast<mpz_dig_t *>(m_malloc_without_collect(need * sizeof(mpz_dig_t)));
    } else {
        grown = m_renew<mpz_dig_t>(z->dig, need);
    }
    z->dig = grown;
    z->alloc = static_cast<uint32_t>(need);
}

// ---- setting ------------------------------------------------------------------

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    dest->len = src->len;
    dest->neg = src->neg;
    if (src->len != 0) {
        memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
}

void mpz_set_from_int(mpz_t *z, kr_int_t val) {
    // In machine words: every operation with a small-int operand comes here.
    kr_uint_t mag = val < 0 ? 0u - kr_uint_t(val) : kr_uint_t(val); // the most negative value too
    size_t n = mag == 0 ? 0 : mag <= MPZ_DIG_MASK ? 1 : 2;
    mpz_need_dig(z, n);
    z->dig[0] = static_cast<mpz_dig_t>(mag & MPZ_DIG_MASK);
    z->dig[1] = static_cast<mpz_dig_t>(mag >> MPZ_DIG_SIZE);
    z->len = n;
    z->neg = val < 0;
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    // In two machine words: every small-int product or sum that leaves the
    // small range comes here.
    unsigned long long mag = static_cast<unsigned long long>(val);
    const bool neg = is_signed && val < 0;
    if (neg) {
        mag = 0 - mag; // the most negative value too
    }
    const uint32_t lo = static_cast<uint32_t>(mag), hi = static_cast<uint32_t>(mag >> 32);
    const mpz_dig_t d[MPZ_NUM_DIG_FOR_LL] = {static_cast<mpz_dig_t>(lo), static_cast<mpz_dig_t>(lo >> MPZ_DIG_SIZE),
                                            static_cast<mpz_dig_t>(hi), static_cast<mpz_dig_t>(hi >> MPZ_DIG_SIZE)};
    const size_t n = hi != 0 ? (hi > MPZ_DIG_MASK ? 4 : 3) : lo != 0 ? (lo > MPZ_DIG_MASK ? 2 : 1) : 0;
    mpz_need_dig(z, n);
    for (size_t i = 0; i < n; ++i) {
        z->dig[i] = d[i];
    }
    z->len = n;
    z->neg = neg && n != 0;
}

void mpz_set_from_float(mpz_t *z, float f) {
    uint32_t bits = __builtin_bit_cast(uint32_t, f);
    bool neg = (bits >> 31) != 0;
    int biased = static_cast<int>((bits >> 23) & 0xff);
    int exp = biased - 127; // value = 1.m x 2^exp
    z->len = 0;
    z->neg = 0;
    if (biased == 0xff) {
        kr_internal_fault(); // the callers reject infinities and NaN
    }
    if (biased == 0 || exp < 0) {
        return; // |f| < 1
    }
    uint32_t mant = (bits & 0x7fffffu) | 0x800000u; // 24 bits, 1.m x 2^23
    if (exp <= 23) {
        mpz_set_from_ll(z, mant >> (23 - exp), false);
    } else {
        mpz_set_from_ll(z, mant, false);
        mpz_shl_inpl(z, z, static_cast<size_t>(exp - 23));
    }
    z->neg = neg && z->len != 0;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf) {
    size_t n = (len + 1) / 2;
    mpz_need_dig(z, n);
    for (size_t i = 0; i < n; ++i) {
        z->dig[i] = 0;
    }
    for (size_t i = 0; i < len; ++i) {
        // Byte i counted from the least significant end.
        byte b = big_endian ? buf[len - 1 - i] : buf[i];
        z->dig[i / 2] |= static_cast<mpz_dig_t>(b << (8 * (i & 1)));
    }
    z->len = mpn_normalise(z->dig, n);
    z->neg = 0;
}

// ---- comparison -----------------------------------------------------------------

int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    for (size_t i = alen; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

int mpz_cmp(const mpz_t *a, const mpz_t *b) {
    if (a->neg != b->neg) {
        return a->neg ? -1 : 1;
    }
    int c = mpn_cmp(a->dig, a->len, b->dig, b->len);
    return a->neg ? -c : c;
}

// ---- magnitudes ---------------------------------------------------------------------

size_t mpn_add(mpz_dig_t *dst, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    mpz_dig_t *const d0 = dst;
    const mpz_dig_t *const a0 = a;
    mpz_dbl_dig_t carry = 0;
    mpn_for_digits(
        blen,
        [&](size_t k) __attribute__((always_inline)) {
            carry += mpz_dbl_dig_t(a[k]) + b[k];
            dst[k] = static_cast<mpz_dig_t>(carry);
            carry >>= MPZ_DIG_SIZE;
        },
        [&](size_t m) __attribute__((always_inline)) {
            a += m;
            b += m;
            dst += m;
        });
    // The rest of the longer operand: carried while the carry lasts, then
    // copied (nothing to do in place).
    size_t i = blen;
    for (; i < alen && carry != 0; ++i) {
        carry += a0[i];
        d0[i] = static_cast<mpz_dig_t>(carry);
        carry >>= MPZ_DIG_SIZE;
    }
    if (i < alen) {
        if (d0 != a0) {
            memmove(d0 + i, a0 + i, (alen - i) * sizeof(mpz_dig_t));
        }
        i = alen;
    }
    if (carry != 0) {
        d0[i++] = static_cast<mpz_dig_t>(carry);
    }
    return i;
}

size_t mpn_sub(mpz_dig_t *dst, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    mpz_dig_t *const d0 = dst;
    const mpz_dig_t *const a0 = a;
    // The borrow is 0 or 1, taken from the next difference.
    mpz_dbl_dig_t borrow = 0;
    mpn_for_digits(
        blen,
        [&](size_t k) __attribute__((always_inline)) {
            const mpz_dbl_dig_t t = mpz_dbl_dig_t(a[k]) - b[k] - borrow; // wraps when it borrows
            dst[k] = static_cast<mpz_dig_t>(t);
            borrow = t >> 31;
        },
        [&](size_t m) __attribute__((always_inline)) {
            a += m;
            b += m;
            dst += m;
        });
    size_t i = blen;
    for (; i < alen && borrow != 0; ++i) {
        const mpz_dbl_dig_t t = mpz_dbl_dig_t(a0[i]) - borrow;
        d0[i] = static_cast<mpz_dig_t>(t);
        borrow = t >> 31;
    }
    if (i < alen && d0 != a0) {
        memmove(d0 + i, a0 + i, (alen - i) * sizeof(mpz_dig_t));
    }
    return mpn_normalise(d0, alen);
}

// ---- sign ---------------------------------------------------------------------------

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !z->neg;
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~z = -z - 1 = -(z + 1)
    mpz_dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t one;
    mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
    mpz_add_inpl(dest, z, &one);
    dest->neg = dest->len != 0 && !dest->neg;
}

// ---- add and subtract ---------------------------------------------------------------

namespace {

// dest = lhs + (rhs negated when [negate_rhs]).
void add_signed(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bool negate_rhs) {
    bool lneg = lhs->neg;
    bool rneg = rhs->neg != negate_rhs && rhs->len != 0;
    // Work with |lhs| >= |rhs|; the result takes the larger magnitude's sign.
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
        bool tn = lneg;
        lneg = rneg;
        rneg = tn;
    }
    size_t llen = lhs->len, rlen = rhs->len;
    // Growing dest may move the digits of an operand that is dest itself;
    // the pointers are read again afterwards.
    mpz_need_dig(dest, llen + 1);
    if (lneg == rneg) {
        dest->len = mpn_add(dest->dig, lhs->dig, llen, rhs->dig, rlen);
    } else {
        dest->len = mpn_sub(dest->dig, lhs->dig, llen, rhs->dig, rlen);
    }
    dest->neg = lneg && dest->len != 0;
}

} // namespace

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { add_signed(dest, lhs, rhs, false); }

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { add_signed(dest, lhs, rhs, true); }

// ---- multiply -----------------------------------------------------------------------

namespace {

// d[0..alen] = a[0..alen) * b (b < 2^16): a*b + carry <= (2^16-1)^2 +
// (2^16-1) < 2^32.
void mpn_mul_1(mpz_dig_t *d, const mpz_dig_t *a, size_t alen, mpz_dbl_dig_t b) {
    mpz_dbl_dig_t carry = 0;
    mpn_for_digits(
        alen,
        [&](size_t k) __attribute__((always_inline)) {
            carry += a[k] * b;
            d[k] = static_cast<mpz_dig_t>(carry);
            carry >>= MPZ_DIG_SIZE;
        },
        [&](size_t m) __attribute__((always_inline)) {
            a += m;
            d += m;
        });
    d[0] = static_cast<mpz_dig_t>(carry);
}

// d[0..alen] += a[0..alen) * b, where d[alen] is zero on entry.
[[gnu::always_inline]] inline void mpn_addmul_1(mpz_dig_t *d, const mpz_dig_t *a, size_t alen, mpz_dbl_dig_t b) {
    d[alen] = static_cast<mpz_dig_t>(mpn_addmul_row(d, a, alen, b, 0));
}

// d[0..alen + blen) = a * b, alen >= blen >= 1, d apart from a and b. One
// pass over a per digit of b, each followed by the background callbacks.
// d[0..2n) = a[0..n)^2, n >= 2, d apart from a: each cross product a[i]
// a[j] (i < j) once, the sum doubled, then the squares a[i]^2 added, about
// half the digit products of a general product. The background callbacks
// run once per digit.
void mpn_sqr(mpz_dig_t *d, const mpz_dig_t *a, size_t n) {
    memset(d, 0, 2 * n * sizeof(mpz_dig_t));
    for (size_t i = 0; i + 1 < n; ++i) {
        // d[2i + 1 .. i + n] += a[i] a[i + 1 .. n); d[i + n] is still zero.
        if (a[i] != 0) {
            mpn_addmul_1(d + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
        }
        mpz_poll_background();
    }
    mpz_poll_background();
    // The cross sum is below a^2 / 2: doubled it still fits 2n digits.
    mpz_dbl_dig_t carry = 0;
    for (size_t k = 0; k < 2 * n; ++k) {
        const mpz_dbl_dig_t v = (mpz_dbl_dig_t(d[k]) << 1) | carry;
        d[k] = static_cast<mpz_dig_t>(v);
        carry = v >> MPZ_DIG_SIZE;
    }
    carry = 0;
    for (size_t i = 0; i < n; ++i) {
        const mpz_dbl_dig_t p = mpz_dbl_dig_t(a[i]) * a[i];
        carry += mpz_dbl_dig_t(d[2 * i]) + (p & MPZ_DIG_MASK);
        d[2 * i] = static_cast<mpz_dig_t>(carry);
        carry = (carry >> MPZ_DIG_SIZE) + d[2 * i + 1] + (p >> MPZ_DIG_SIZE);
        d[2 * i + 1] = static_cast<mpz_dig_t>(carry);
        carry >>= MPZ_DIG_SIZE;
    }
}

void mpn_mul(mpz_dig_t *d, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (a == b && alen == blen && alen >= 4) {
        mpn_sqr(d, a, alen);
        return;
    }
    mpn_mul_1(d, a, alen, b[0]);
    mpz_poll_background();
    for (size_t j = 1; j < blen; ++j) {
        d[alen + j] = 0;
        if (b[j] != 0) {
            mpn_addmul_1(d + j, a, alen, b[j]);
        }
        mpz_poll_background();
    }
}

} // namespace

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    const bool neg = lhs->neg != rhs->neg;
    // The passes go over the longer operand, once per digit of the shorter.
    if (lhs->len < rhs->len) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
    }
    const size_t llen = lhs->len, rlen = rhs->len, n = llen + rlen;
    if (dest != lhs && dest != rhs) {
        mpz_need_dig(dest, n);
        mpn_mul(dest->dig, lhs->dig, llen, rhs->dig, rlen);
    } else if (!dest->fixed_dig) {
        // The product is built apart from the operand it replaces.
        mpz_dig_t *d = static_cast<mpz_dig_t *>(m_malloc_without_collect(n * sizeof(mpz_dig_t)));
        mpn_mul(d, lhs->dig, llen, rhs->dig, rlen);
        m_free(dest->dig);
        dest->dig = d;
        dest->alloc = static_cast<uint32_t>(n);
    } else {
        // A fixed stack temporary multiplied into itself: its value has at
        // most MPZ_NUM_DIG_FOR_INT digits, the product fits here.
        mpz_dig_t d[2 * MPZ_NUM_DIG_FOR_INT];
        if (n > 2 * MPZ_NUM_DIG_FOR_INT) {
            kr_internal_fault();
        }
        mpn_mul(d, lhs->dig, llen, rhs->dig, rlen);
        const size_t len = mpn_normalise(d, n);
        mpz_need_dig(dest, len); // within the fixed room, or an internal fault
        memcpy(dest->dig, d, len * sizeof(mpz_dig_t));
        dest->len = len;
        dest->neg = neg && len != 0;
        return;
    }
    dest->len = mpn_normalise(dest->dig, n);
    dest->neg = neg && dest->len != 0;
}

// ---- shifts -------------------------------------------------------------------------

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t n) {
    if (lhs->len == 0 || n == 0) {
        mpz_set(dest, lhs);
        return;
    }
    size_t whole = n / MPZ_DIG_SIZE;
    unsigned bits = static_cast<unsigned>(n % MPZ_DIG_SIZE);
    size_t llen = lhs->len;
    if (whole >= (size_t(1) << 29)) {
        m_malloc_fail(whole * sizeof(mpz_dig_t));
    }
    mpz_need_dig(dest, llen + whole + 1);
    mpz_dig_t *d = dest->dig;
    const mpz_dig_t *s = lhs->dig; // same array when dest is lhs: copy from the top down
    d[llen + whole] = 0;
    for (size_t i = llen; i-- > 0;) {
        mpz_dbl_dig_t v = mpz_dbl_dig_t(s[i]) << bits;
        d[i + whole + 1] |= static_cast<mpz_dig_t>(v >> MPZ_DIG_SIZE);
        d[i + whole] = static_cast<mpz_dig_t>(v & MPZ_DIG_MASK);
    }
    for (size_t i = 0; i < whole; ++i) {
        d[i] = 0;
    }
    dest->len = mpn_normalise(d, llen + whole + 1);
    dest->neg = lhs->neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t n) {
    size_t whole = n / MPZ_DIG_SIZE;
    unsigned bits = static_cast<unsigned>(n % MPZ_DIG_SIZE);
    if (whole >= lhs->len) {
        // Everything is shifted out: 0, or -1 for a negative value.
        mpz_set_from_int(dest, lhs->neg ? -1 : 0);
        return;
    }
    // A negative value rounds towards minus infinity: a 1 bit shifted out
    // adds one to the truncated magnitude.
    bool lost = false;
    if (lhs->neg) {
        for (size_t i = 0; i < whole && !lost; ++i) {
            lost = lhs->dig[i] != 0;
        }
        lost = lost || (lhs->dig[whole] & ((1u << bits) - 1)) != 0;
    }
    bool neg = lhs->neg;
    size_t llen = lhs->len;
    size_t rlen = llen - whole;
    mpz_need_dig(dest, rlen + 1);
    mpz_dig_t *d = dest->dig;
    const mpz_dig_t *s = lhs->dig; // same array when dest is lhs: copy from the bottom up
    for (size_t i = 0; i < rlen; ++i) {
        mpz_dbl_dig_t v = s[i + whole];
        if (i + whole + 1 < llen) {
            v |= mpz_dbl_dig_t(s[i + whole + 1]) << MPZ_DIG_SIZE;
        }
        d[i] = static_cast<mpz_dig_t>((v >> bits) & MPZ_DIG_MASK);
    }
    rlen = mpn_normalise(d, rlen);
    if (lost) {
        mpz_dig_t one = 1;
        rlen = mpn_add(d, d, rlen, &one, 1);
    }
    dest->len = rlen;
    dest->neg = neg && rlen != 0;
}

// ---- power --------------------------------------------------------------------------

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (rhs->neg) {
        mpz_set_from_int(dest, 0);
        return;
    }
    if (rhs->len == 0) {
        mpz_set_from_int(dest, 1); // 0 ** 0 too
        return;
    }
    if (lhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    // Right to left over the exponent's bits, on copies so that dest may be
    // either operand.
    mpz_t *base = mpz_clone(lhs);
    mpz_t *exp = mpz_clone(rhs);
    mpz_set_from_int(dest, 1);
    while (exp->len != 0) {
        if (mpz_is_odd(exp)) {
            mpz_mul_inpl(dest, dest, base);
        }
        mpz_shr_inpl(exp, exp, 1);
        if (exp->len == 0) {
            break;
        }
        mpz_mul_inpl(base, base, base);
    }
    mpz_free(base);
    mpz_free(exp);
}
