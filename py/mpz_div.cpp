// Floor division and remainder of mpz values, and the modular power built
// on it. The magnitudes are divided by long division in 16-bit digits, each
// quotient digit estimated from the top two digits of the running
// remainder over the divisor's top digit after normalising the divisor so
// that its top bit is set.
#include <cstring>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/mpz.h"
#include "py/mpz_digits.h"
#include "py/runtime.h"

namespace {

mpz_dig_t *new_digits(size_t n) {
    return static_cast<mpz_dig_t *>(m_malloc_without_collect((n < 2 ? 2 : n) * sizeof(mpz_dig_t)));
}

// q = n / d, r = n % d (magnitudes) for n >= d, dlen >= 2. q has room for
// nlen - dlen + 1 digits, r for dlen. Returns the normalised lengths.
void long_divide(const mpz_dig_t *n, size_t nlen, const mpz_dig_t *d, size_t dlen, mpz_dig_t *q, size_t *qlen,
                 mpz_dig_t *r, size_t *rlen) {
    const unsigned s = static_cast<unsigned>(__builtin_clz(static_cast<unsigned>(d[dlen - 1])) - 16);
    mpz_dig_t *u = new_digits(nlen + 1);
    mpz_dig_t *v = new_digits(dlen);
    // Both shifted left by s bits; u gains a digit.
    mpz_dbl_dig_t carry = 0;
    for (size_t i = 0; i < nlen; ++i) {
        mpz_dbl_dig_t x = (mpz_dbl_dig_t(n[i]) << s) | carry;
        u[i] = static_cast<mpz_dig_t>(x & MPZ_DIG_MASK);
        carry = x >> MPZ_DIG_SIZE;
    }
    u[nlen] = static_cast<mpz_dig_t>(carry);
    carry = 0;
    for (size_t i = 0; i < dlen; ++i) {
        mpz_dbl_dig_t x = (mpz_dbl_dig_t(d[i]) << s) | carry;
        v[i] = static_cast<mpz_dig_t>(x & MPZ_DIG_MASK);
        carry = x >> MPZ_DIG_SIZE;
    }
    const mpz_dbl_dig_t vtop = v[dlen - 1];
    for (size_t j = nlen - dlen + 1; j-- > 0;) {
        mpz_dig_t *w = u + j; // the window w[0..dlen]
        mpz_dbl_dig_t qhat = ((mpz_dbl_dig_t(w[dlen]) << MPZ_DIG_SIZE) | w[dlen - 1]) / vtop;
        if (qhat > MPZ_DIG_MASK) {
            qhat = MPZ_DIG_MASK;
        }
        // w -= qhat * v
        mpz_dbl_dig_t mul_carry = 0;
        mpz_dbl_dig_signed_t borrow = 0;
        for (size_t i = 0; i < dlen; ++i) {
            mpz_dbl_dig_t p = qhat * v[i] + mul_carry;
            mul_carry = p >> MPZ_DIG_SIZE;
            borrow += mpz_dbl_dig_signed_t(w[i]) - mpz_dbl_dig_signed_t(p & MPZ_DIG_MASK);
            w[i] = static_cast<mpz_dig_t>(borrow & MPZ_DIG_MASK);
            borrow >>= MPZ_DIG_SIZE;
        }
        borrow += mpz_dbl_dig_signed_t(w[dlen]) - mpz_dbl_dig_signed_t(mul_carry);
        w[dlen] = static_cast<mpz_dig_t>(borrow & MPZ_DIG_MASK);
        bool negative = borrow < 0;
        // The estimate can be too large (never too small): add the divisor
        // back until the window is non-negative again, which shows as a
        // carry out of its top digit.
        while (negative) {
            --qhat;
            mpz_dbl_dig_t c = 0;
            for (size_t i = 0; i < dlen; ++i) {
                c += mpz_dbl_dig_t(w[i]) + v[i];
                w[i] = static_cast<mpz_dig_t>(c & MPZ_DIG_MASK);
                c >>= MPZ_DIG_SIZE;
            }
            c += w[dlen];
            w[dlen] = static_cast<mpz_dig_t>(c & MPZ_DIG_MASK);
            negative = (c >> MPZ_DIG_SIZE) == 0;
        }
        q[j] = static_cast<mpz_dig_t>(qhat);
    }
    *qlen = mpn_normalise(q, nlen - dlen + 1);
    // The remainder is the low dlen digits of u, shifted back.
    for (size_t i = 0; i < dlen; ++i) {
        mpz_dbl_dig_t x = u[i] >> s;
        if (s != 0) {
            x |= (mpz_dbl_dig_t(u[i + 1]) << (MPZ_DIG_SIZE - s)) & MPZ_DIG_MASK;
        }
        r[i] = static_cast<mpz_dig_t>(x);
    }
    *rlen = mpn_normalise(r, dlen);
    m_free(u);
    m_free(v);
}

// The magnitudes of lhs / rhs into fresh arrays.
void divide_magnitudes(const mpz_t *lhs, const mpz_t *rhs, mpz_dig_t **q, size_t *qlen, mpz_dig_t **r,
                       size_t *rlen) {
    const size_t nlen = lhs->len, dlen = rhs->len;
    int c = mpn_cmp(lhs->dig, nlen, rhs->dig, dlen);
    if (c < 0) {
        *q = new_digits(1);
        *qlen = 0;
        *r = new_digits(nlen);
        memcpy(*r, lhs->dig, nlen * sizeof(mpz_dig_t));
        *rlen = nlen;
        return;
    }
    if (c == 0) {
        *q = new_digits(1);
        (*q)[0] = 1;
        *qlen = 1;
        *r = new_digits(1);
        *rlen = 0;
        return;
    }
    *q = new_digits(nlen - dlen + 1);
    *r = new_digits(dlen);
    if (dlen == 1) {
        // Short division.
        mpz_dbl_dig_t dv = rhs->dig[0], rem = 0;
        for (size_t i = nlen; i-- > 0;) {
            mpz_dbl_dig_t x = (rem << MPZ_DIG_SIZE) | lhs->dig[i];
            (*q)[i] = static_cast<mpz_dig_t>(x / dv);
            rem = x % dv;
        }
        *qlen = mpn_normalise(*q, nlen);
        (*r)[0] = static_cast<mpz_dig_t>(rem);
        *rlen = rem != 0 ? 1 : 0;
        return;
    }
    long_divide(lhs->dig, nlen, rhs->dig, dlen, *q, qlen, *r, rlen);
}

// Replaces z's digits with [dig] (a heap array of at least 2 digits).
void adopt(mpz_t *z, mpz_dig_t *dig, size_t len, bool neg) {
    if (z->fixed_dig) {
        mpz_need_dig(z, len); // within the fixed room, or an internal fault
        memcpy(z->dig, dig, len * sizeof(mpz_dig_t));
        m_free(dig);
    } else {
        m_free(z->dig);
        z->dig = dig;
        z->alloc = static_cast<uint32_t>(gc_nbytes(dig) / sizeof(mpz_dig_t));
    }
    z->len = len;
    z->neg = neg && len != 0;
}

} // namespace

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    if (rhs->len == 0) {
        kr_raise_ZeroDivisionError(KR_ERROR_TEXT("divide by zero"));
    }
    const bool lneg = lhs->neg, rneg = rhs->neg;
    mpz_dig_t *q, *r;
    size_t qlen, rlen;
    divide_magnitudes(lhs, rhs, &q, &qlen, &r, &rlen);
    if (lneg != rneg && rlen != 0) {
        // Floor: the quotient's magnitude grows by one and the remainder
        // becomes |rhs| - |rem| with the divisor's sign.
        mpz_dig_t *q1 = new_digits(qlen + 1);
        mpz_dig_t one = 1;
        qlen = mpn_add(q1, q, qlen, &one, 1);
        m_free(q);
        q = q1;
        mpz_dig_t *r1 = new_digits(rhs->len);
        rlen = mpn_sub(r1, rhs->dig, rhs->len, r, rlen);
        m_free(r);
        r = r1;
    }
    // The operands are no longer read: the destinations may be them.
    adopt(dest_quo, q, qlen, lneg != rneg);
    adopt(dest_rem, r, rlen, rneg);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod) {
    if (mod->len == 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("pow() 3rd argument cannot be 0"));
    }
    // Everything is reduced modulo |mod| into [0, |mod|); a negative
    // modulus shifts a non-zero result down by |mod| at the end.
    mpz_t *m = mpz_clone(mod);
    m->neg = 0;
    mpz_t *base = mpz_zero();
    mpz_t *quo = mpz_zero();
    mpz_divmod_inpl(quo, base, lhs, m);
    mpz_t *exp = mpz_clone(rhs);
    mpz_t *acc = mpz_zero();
    mpz_set_from_int(acc, 1);
    mpz_divmod_inpl(quo, acc, acc, m); // 1 mod 1 is 0
    while (exp->len != 0 && !exp->neg) {
        if (mpz_is_odd(exp)) {
            mpz_mul_inpl(acc, acc, base);
            mpz_divmod_inpl(quo, acc, acc, m);
        }
        mpz_shr_inpl(exp, exp, 1);
        if (exp->len == 0) {
            break;
        }
        mpz_mul_inpl(base, base, base);
        mpz_divmod_inpl(quo, base, base, m);
    }
    if (mod->neg && acc->len != 0) {
        mpz_sub_inpl(acc, acc, m);
    }
    mpz_set(dest, acc);
    mpz_free(m);
    mpz_free(base);
    mpz_free(quo);
    mpz_free(exp);
    mpz_free(acc);
}
