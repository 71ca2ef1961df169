// Floor division and remainder of mpz values, and the modular power built
// on it. The magnitudes are divided by long division in 16-bit digits, each
// quotient digit estimated from the top two digits of the running
// remainder over the divisor's top digit, both read as if shifted so that
// the divisor's top bit is set.
//
// The division works in the destinations' own digits where they are not
// operands, else in one scratch array (on the machine stack for the sizes
// of everyday arithmetic); destinations that are operands are written only
// at the end. A caller that wants one of the results passes null for the
// other.
#include <cstring>

#include "py/malloc.h"
#include "py/mpz.h"
#include "py/mpz_digits.h"
#include "py/runtime.h"

namespace {

// Long division keeps its running remainder complemented: each digit of
// the array is 0xffff less the digit it stands for. Taking qhat * v from
// the value is then adding qhat * v to the array, one multiply-add a digit
// with a carry below 2^16, and a value that went below zero shows as a
// carry out of the window's top digit.

// The value of the window w[0..dlen] (complemented) less qhat * v[0..dlen);
// true when it went below zero (the window then holds it plus 2^(16 (dlen
// + 1)), complemented).
inline bool sub_mul_complemented(mpz_dig_t *w, const mpz_dig_t *v, size_t dlen, mpz_dbl_dig_t qhat) {
    const mpz_dbl_dig_t carry = mpn_addmul_row(w, v, dlen, qhat, 0) + w[dlen];
    w[dlen] = static_cast<mpz_dig_t>(carry);
    return (carry >> MPZ_DIG_SIZE) != 0;
}

// The value of the window w[0..dlen] (complemented, and below zero by less
// than v) plus v[0..dlen): taking v from the array, whose borrow out of the
// top undoes the wrap.
void add_back_complemented(mpz_dig_t *w, const mpz_dig_t *v, size_t dlen) {
    mpz_dbl_dig_t borrow = 0;
    for (size_t i = 0; i < dlen; ++i) {
        const mpz_dbl_dig_t t = mpz_dbl_dig_t(w[i]) - v[i] - borrow;
        w[i] = static_cast<mpz_dig_t>(t);
        borrow = t >> 31;
    }
    w[dlen] = static_cast<mpz_dig_t>(w[dlen] - borrow);
}

// d[0..n) = the complement of each digit of a[0..n).
void complement_digits(mpz_dig_t *d, const mpz_dig_t *a, size_t n) {
    mpn_for_digits(
        n, [&](size_t k) __attribute__((always_inline)) { d[k] = static_cast<mpz_dig_t>(~a[k]); },
        [&](size_t m) __attribute__((always_inline)) {
            a += m;
            d += m;
        });
}

// The digit at [k] of a[] << s (s < 16): the normalised view of a digit
// array without shifting it.
inline mpz_dbl_dig_t scaled_digit(const mpz_dig_t *a, size_t k, unsigned s) {
    if (s == 0) {
        return a[k];
    }
    mpz_dbl_dig_t below = k > 0 ? a[k - 1] : 0;
    return ((mpz_dbl_dig_t(a[k]) << s) | (below >> (MPZ_DIG_SIZE - s))) & MPZ_DIG_MASK;
}

// u[0..nlen) / dv for one digit dv: the quotient into q[0..nlen) (when q is
// not null) and the remainder returned. One loop for each case, so that
// each digit costs one divide.
mpz_dbl_dig_t short_divide(const mpz_dig_t *u, size_t nlen, mpz_dbl_dig_t dv, mpz_dig_t *q) {
    mpz_dbl_dig_t rem = 0;
    if (q != nullptr) {
        for (size_t i = nlen; i-- > 0;) {
            const mpz_dbl_dig_t x = (rem << MPZ_DIG_SIZE) | u[i];
            const mpz_dbl_dig_t qd = x / dv;
            rem = x - qd * dv;
            q[i] = static_cast<mpz_dig_t>(qd);
        }
    } else {
        for (size_t i = nlen; i-- > 0;) {
            rem = ((rem << MPZ_DIG_SIZE) | u[i]) % dv;
        }
    }
    return rem;
}

// One quotient digit estimated from the window's top three digits (the
// top two in [top], the third in [w2]) and the divisor's top two, all read
// shifted so that vtop's top bit is set: exact or one too large.
inline mpz_dbl_dig_t estimate(mpz_dbl_dig_t top, mpz_dbl_dig_t w2, mpz_dbl_dig_t vtop, mpz_dbl_dig_t vnext) {
    // The window's top digit is never above the divisor's; when equal
    // the estimate saturates at the largest digit.
    mpz_dbl_dig_t qhat = (top >> MPZ_DIG_SIZE) >= vtop ? MPZ_DIG_MASK : top / vtop;
    mpz_dbl_dig_t rhat = top - qhat * vtop;
    // Refine with the next digit of each: while qhat * vnext exceeds
    // (rhat, third digit) the estimate is too large. After at most two
    // steps it is exact or one too large.
    if (rhat <= MPZ_DIG_MASK) {
        while (qhat * vnext > ((rhat << MPZ_DIG_SIZE) | w2)) {
            --qhat;
            rhat += vtop;
            if (rhat > MPZ_DIG_MASK) {
                break;
            }
        }
    }
    return qhat;
}

// The complemented u[0..nlen] becomes the (complemented) remainder in its
// low dlen digits and q[0..nlen - dlen] the quotient (when q is not null),
// for nlen >= dlen >= 2; the digit at u[nlen] stands for 0.
// Each quotient digit is estimated as if both numbers were shifted left by
// s bits so that the divisor's top bit is set: the quotient of the shifted
// numbers is the same, and reading their top digits on the fly saves
// shifted copies.
void long_divide(mpz_dig_t *u, size_t nlen, const mpz_dig_t *v, size_t dlen, unsigned s, mpz_dig_t *q) {
    const mpz_dbl_dig_t vtop = scaled_digit(v, dlen - 1, s), vnext = scaled_digit(v, dlen - 2, s);
    for (size_t j = nlen - dlen + 1; j-- > 0;) {
        mpz_dig_t *w = u + j; // the window w[0..dlen]
        const mpz_dig_t *t = w + dlen; // its top digit
        // The window's top four digits in two words, complemented back
        // (below the lowest window, zeros), then shifted by s: the shifted
        // window fits its dlen + 1 digits, so no bit leaves the top word.
        const mpz_dbl_dig_t hi = ~((mpz_dbl_dig_t(t[0]) << MPZ_DIG_SIZE) | t[-1]);
        const mpz_dbl_dig_t lo = ~((mpz_dbl_dig_t(t[-2]) << MPZ_DIG_SIZE) | (j + dlen >= 3 ? t[-3] : MPZ_DIG_MASK));
        const mpz_dbl_dig_t top = (hi << s) | ((lo >> 1) >> (31 - s)); // s = 0 takes nothing from lo
        const mpz_dbl_dig_t w2 = (lo << s) >> MPZ_DIG_SIZE;
        mpz_dbl_dig_t qhat = estimate(top, w2, vtop, vnext);
        if (qhat != 0 && sub_mul_complemented(w, v, dlen, qhat)) {
            // Rarely still one too large: add the divisor back once.
            --qhat;
            add_back_complemented(w, v, dlen);
        }
        if (q != nullptr) {
            q[j] = static_cast<mpz_dig_t>(qhat);
        }
    }
}

// Whether u - qhat * v is negative, for v of dlen digits and u of the same
// digits with [top] above them (0 or u's digit at dlen), qhat >= 1; read
// from the top digit down only until the rest cannot change the sign; when
// it is not negative, *nonzero tells whether it is above zero. d, the
// difference of the parts at and above digit i, is exact; the parts below
// add more than -qhat and less than one unit of digit i, so d >= qhat
// settles "above zero" and d < 0 "negative".
bool below_zero(const mpz_dig_t *u, mpz_dbl_dig_t top, const mpz_dig_t *v, size_t dlen, mpz_dbl_dig_t qhat,
                bool *nonzero) {
    mpz_dbl_dig_t d = top; // below qhat from here on, so that d * 2^16 + u[i] fits a word
    if (d >= qhat) {
        *nonzero = true;
        return false;
    }
    for (size_t i = dlen; i-- > 0;) {
        const mpz_dbl_dig_t a = (d << MPZ_DIG_SIZE) | u[i], b = qhat * v[i];
        if (a < b) {
            return true;
        }
        d = a - b;
        if (d >= qhat) {
            *nonzero = true;
            return false;
        }
    }
    *nonzero = d != 0;
    return false;
}

// u / v for v <= u < v * 2^16, u of nlen digits (dlen or dlen + 1) and v of
// dlen >= 2, whose quotient is therefore one digit: found by reading u
// only, with no copy to turn into the remainder. [rem_nonzero] tells
// whether the remainder is not zero.
mpz_dbl_dig_t one_digit_quotient(const mpz_dig_t *u, size_t nlen, const mpz_dig_t *v, size_t dlen,
                                 bool *rem_nonzero) {
    const unsigned s = static_cast<unsigned>(__builtin_clz(static_cast<unsigned>(v[dlen - 1])) - 16);
    // The window is u, with a zero digit above it when it has only dlen.
    const mpz_dbl_dig_t top = nlen > dlen ? u[dlen] : 0;
    const mpz_dbl_dig_t w0 = ((top << s) | (mpz_dbl_dig_t(u[dlen - 1]) >> (MPZ_DIG_SIZE - s))) & MPZ_DIG_MASK;
    mpz_dbl_dig_t qhat = estimate((w0 << MPZ_DIG_SIZE) | scaled_digit(u, dlen - 1, s), scaled_digit(u, dlen - 2, s),
                                  scaled_digit(v, dlen - 1, s), scaled_digit(v, dlen - 2, s));
    if (below_zero(u, top, v, dlen, qhat, rem_nonzero)) {
        --qhat; // one too large: then exact, and u >= v keeps it above 0
        below_zero(u, top, v, dlen, qhat, rem_nonzero);
    }
    return qhat;
}

// Whether [z] may take a result needing [room] digits in its own digits
// while the operands are still being read: a fixed array only when it
// already has the room.
bool writable_apart(const mpz_t *z, const mpz_t *lhs, const mpz_t *rhs, size_t room) {
    return z != nullptr && z != lhs && z != rhs && (!z->fixed_dig || z->alloc >= room);
}

// Gives [z] the [len] digits at [dig] (its own array or scratch) as its
// magnitude with [neg] as sign; its own array is trimmed to the value.
void finish(mpz_t *z, const mpz_dig_t *dig, size_t len, bool neg) {
    if (dig != z->dig) {
        mpz_need_dig(z, len);
        if (len != 0) {
            memcpy(z->dig, dig, len * sizeof(mpz_dig_t));
        }
    } else {
        const size_t keep = len < 2 ? 2 : len;
        if (z->alloc > keep && !z->fixed_dig) {
            z->dig = m_renew<mpz_dig_t>(z->dig, keep); // shrinks in place
            z->alloc = static_cast<uint32_t>(keep);
        }
    }
    z->len = len;
    z->neg = neg && len != 0;
}

} // namespace

namespace {

// The last long division's magnitudes and truncated results, compared by
// value (never by object, so a freed and reused object cannot fool it):
// a // b followed by a % b, or divmod(-a, b), of the same values is then
// answered from here without dividing again. Laid out as |lhs|, |rhs|, the
// quotient and the remainder, one after the other.
struct div_memo {
    size_t nlen, dlen, qlen, rlen; // nlen == 0: nothing remembered
    mpz_dig_t dig[MPZ_DIV_MEMO_DIGITS];
};
constinit div_memo memo = {0, 0, 0, 0, {}};

// Whether a long division of nlen digits by dlen fits the memo.
// Quotients shorter than this many digits plus one are not worth it.
constexpr size_t MPZ_DIV_MEMO_MIN_QUOTIENT = 3;

bool memo_fits(size_t nlen, size_t dlen) { return 2 * nlen + dlen + 1 <= MPZ_DIV_MEMO_DIGITS; }

bool memo_matches(const mpz_t *lhs, const mpz_t *rhs) {
    return memo.nlen == lhs->len && memo.dlen == rhs->len &&
           memcmp(memo.dig, lhs->dig, lhs->len * sizeof(mpz_dig_t)) == 0 &&
           memcmp(memo.dig + lhs->len, rhs->dig, rhs->len * sizeof(mpz_dig_t)) == 0;
}

// Where a long division of nlen by dlen digits (fitting) leaves its
// quotient in the memo.
mpz_dig_t *memo_quotient(size_t nlen, size_t dlen) { return memo.dig + nlen + dlen; }

// Remembers |lhs| / |rhs|, whose quotient q[0..qlen) (already in place
// when q is memo_quotient) and remainder r[0..rlen) were just found.
void memo_keep(const mpz_t *lhs, const mpz_t *rhs, const mpz_dig_t *q, size_t qlen, const mpz_dig_t *r,
               size_t rlen) {
    const size_t nlen = lhs->len, dlen = rhs->len;
    mpz_dig_t *mq = memo_quotient(nlen, dlen);
    memcpy(memo.dig, lhs->dig, nlen * sizeof(mpz_dig_t));
    memcpy(memo.dig + nlen, rhs->dig, dlen * sizeof(mpz_dig_t));
    if (q != mq) {
        memcpy(mq, q, qlen * sizeof(mpz_dig_t));
    }
    // The quotient has at most nlen - dlen + 1 digits: the remainder's
    // place follows that room.
    memcpy(mq + (nlen - dlen + 1), r, rlen * sizeof(mpz_dig_t));
    memo.nlen = nlen;
    memo.dlen = dlen;
    memo.qlen = qlen;
    memo.rlen = rlen;
}

// The floor results of a division the memo holds, from its truncated ones:
// read from the memo's copies (the destinations may be the operands), with
// the same room as the division would need.
__attribute__((noinline)) void from_memo(mpz_t *dest_quo, mpz_t *dest_rem, bool lneg, bool rneg) {
    const size_t nlen = memo.nlen, dlen = memo.dlen;
    const mpz_dig_t *mq = memo_quotient(nlen, dlen), *mr = mq + (nlen - dlen + 1);
    const size_t mqlen = memo.qlen, mrlen = memo.rlen;
    const bool bump = lneg != rneg && mrlen != 0; // floor: |q| + 1, |rhs| - |r|
    if (dest_quo != nullptr) {
        finish(dest_quo, mq, mqlen, lneg != rneg);
        if (bump) {
            mpz_need_dig(dest_quo, mqlen + 1);
            mpz_dig_t one = 1;
            dest_quo->len = mpn_add(dest_quo->dig, dest_quo->dig, mqlen, &one, 1);
        }
    }
    if (dest_rem != nullptr) {
        if (bump) {
            mpz_need_dig(dest_rem, dlen);
            dest_rem->len = mpn_sub(dest_rem->dig, memo.dig + nlen, dlen, mr, mrlen);
            dest_rem->neg = rneg;
        } else {
            finish(dest_rem, mr, mrlen, rneg);
        }
    }
}

} // namespace

namespace {

// How a division goes: the magnitudes compared, and the digits of work for
// r, the dividend that long division turns into the remainder (room for
// |rhs| too for the floor step), and for q, the quotient with a carry for
// the floor step. Without a quotient destination its digits are not kept:
// the floor step only needs to know whether the remainder is 0.
struct div_plan {
    int cmp;
    size_t rwork, qwork;
    bool small; // all the work fits the stack scratch
};

div_plan plan(const mpz_t *lhs, const mpz_t *rhs, bool want_q) {
    const size_t nlen = lhs->len, dlen = rhs->len;
    div_plan p;
    p.cmp = mpn_cmp(lhs->dig, nlen, rhs->dig, dlen);
    // Only a long division works over the dividend; otherwise r holds
    // at most |rhs|.
    p.rwork = p.cmp > 0 && dlen > 1 ? nlen + 1 : dlen + 1;
    p.qwork = !want_q ? 0 : nlen >= dlen ? nlen - dlen + 2 : 2;
    p.small = p.rwork + p.qwork <= MPZ_DIV_STACK_DIGITS;
    return p;
}

} // namespace

size_t mpz_div_quo_room(const mpz_t *lhs, const mpz_t *rhs, bool rem_wanted) {
    const div_plan p = plan(lhs, rhs, true);
    return p.small || rem_wanted ? p.qwork : p.qwork + p.rwork;
}

size_t mpz_div_rem_room(const mpz_t *lhs, const mpz_t *rhs, bool quo_wanted) {
    const div_plan p = plan(lhs, rhs, quo_wanted);
    return p.small ? rhs->len : p.rwork;
}

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    const size_t dlen = rhs->len;
    if (dlen == 0) {
        kr_raise_ZeroDivisionError(KR_ERROR_TEXT("divide by zero"));
    }
    const size_t nlen = lhs->len;
    const bool lneg = lhs->neg, rneg = rhs->neg;
    const bool want_q = dest_quo != nullptr;
    const div_plan p = plan(lhs, rhs, want_q);
    // Small work stays on the stack and the results get exactly their size;
    // larger work goes to the results' own digits, trimmed afterwards. A
    // quotient wanted alone may hold the remainder's work after its digits.
    const bool r_own = !p.small && writable_apart(dest_rem, lhs, rhs, p.rwork);
    const bool q_own = !p.small && writable_apart(dest_quo, lhs, rhs, p.qwork);
    const bool r_in_q = q_own && dest_rem == nullptr && dest_quo->alloc >= p.qwork + p.rwork;
    if (dest_rem == nullptr && want_q && p.cmp > 0 && dlen > 1 &&
        (nlen == dlen || (nlen == dlen + 1 && mpn_cmp(lhs->dig + 1, dlen, rhs->dig, dlen) < 0))) {
        // A quotient of one digit wanted alone: no remainder is built.
        bool rem_nonzero;
        mpz_dbl_dig_t qd = one_digit_quotient(lhs->dig, nlen, rhs->dig, dlen, &rem_nonzero);
        if (lneg != rneg && rem_nonzero) {
            ++qd; // floor
        }
        const mpz_dig_t qdig[2] = {static_cast<mpz_dig_t>(qd), static_cast<mpz_dig_t>(qd >> MPZ_DIG_SIZE)};
        finish(dest_quo, qdig, qdig[1] != 0 ? 2 : 1, lneg != rneg);
        return;
    }
    const bool long_division = p.cmp > 0 && dlen > 1;
    if (long_division && memo.nlen != 0 && memo_matches(lhs, rhs)) {
        from_memo(dest_quo, dest_rem, lneg, rneg);
        return;
    }
    // A long division that fits the memo is remembered, unless its
    // quotient is so short that the division costs little more than the
    // copies; one wanting no quotient of its own leaves the quotient's
    // digits there.
    const bool keep = long_division && nlen >= dlen + MPZ_DIV_MEMO_MIN_QUOTIENT && memo_fits(nlen, dlen);
    const size_t rroom = p.rwork, qroom = p.qwork;
    const size_t need = (r_own || r_in_q ? 0 : rroom) + (q_own || !want_q ? 0 : qroom);
    mpz_dig_t stack_scratch[MPZ_DIV_STACK_DIGITS];
    mpz_dig_t *scratch = stack_scratch;
    if (need > MPZ_DIV_STACK_DIGITS) {
        scratch = static_cast<mpz_dig_t *>(m_malloc_without_collect(need * sizeof(mpz_dig_t)));
    }
    mpz_dig_t *r = scratch, *q = want_q ? scratch + (r_own || r_in_q ? 0 : rroom) : nullptr;
    if (r_own) {
        mpz_need_dig(dest_rem, rroom);
        r = dest_rem->dig;
    }
    if (q_own) {
        mpz_need_dig(dest_quo, qroom);
        q = dest_quo->dig;
        if (r_in_q) {
            r = q + qroom;
        }
    }
    const mpz_dig_t *d = rhs->dig;
    size_t rlen, qlen = 0;
    const int c = p.cmp;
    if (c < 0) {
        if (q != nullptr) {
            q[0] = 0; // read by the floor step
        }
        rlen = nlen;
        if (nlen != 0) {
            memcpy(r, lhs->dig, nlen * sizeof(mpz_dig_t));
        }
    } else if (c == 0) {
        if (q != nullptr) {
            q[0] = 1;
            qlen = 1;
        }
        rlen = 0;
    } else if (dlen == 1) {
        const mpz_dbl_dig_t rem = short_divide(lhs->dig, nlen, d[0], q);
        if (q != nullptr) {
            qlen = mpn_normalise(q, nlen);
        }
        r[0] = static_cast<mpz_dig_t>(rem);
        rlen = rem != 0 ? 1 : 0;
    } else {
        const unsigned s = static_cast<unsigned>(__builtin_clz(static_cast<unsigned>(d[dlen - 1])) - 16);
        complement_digits(r, lhs->dig, nlen);
        r[nlen] = MPZ_DIG_MASK;
        if (keep) {
            memo.nlen = 0; // half written until memo_keep
        }
        mpz_dig_t *qd = q == nullptr && keep ? memo_quotient(nlen, dlen) : q;
        long_divide(r, nlen, d, dlen, s, qd);
        complement_digits(r, r, dlen);
        if (qd != nullptr) {
            qlen = mpn_normalise(qd, nlen - dlen + 1);
        }
        rlen = mpn_normalise(r, dlen);
        if (keep) {
            memo_keep(lhs, rhs, qd, qlen, r, rlen);
        }
    }
    if (lneg != rneg && rlen != 0) {
        // Floor: the quotient's magnitude grows by one and the remainder
        // becomes |rhs| - |rem|, with the divisor's sign.
        if (q != nullptr) {
            mpz_dig_t one = 1;
            qlen = mpn_add(q, q, qlen, &one, 1);
        }
        if (dest_rem != nullptr) {
            rlen = mpn_sub(r, d, dlen, r, rlen);
        }
    }
    // The operands are no longer read: the destinations may be them.
    if (dest_quo != nullptr) {
        finish(dest_quo, q, qlen, lneg != rneg);
    }
    if (dest_rem != nullptr) {
        finish(dest_rem, r, rlen, rneg);
    }
    if (scratch != stack_scratch) {
        m_free(scratch);
    }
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
    mpz_divmod_inpl(nullptr, base, lhs, m);
    mpz_t *exp = mpz_clone(rhs);
    mpz_t *acc = mpz_zero();
    mpz_set_from_int(acc, 1);
    mpz_divmod_inpl(nullptr, acc, acc, m); // 1 mod 1 is 0
    mpz_t *prod = mpz_zero();
    while (exp->len != 0 && !exp->neg) {
        if (mpz_is_odd(exp)) {
            mpz_mul_inpl(prod, acc, base);
            mpz_divmod_inpl(nullptr, acc, prod, m);
        }
        mpz_shr_inpl(exp, exp, 1);
        if (exp->len == 0) {
            break;
        }
        mpz_mul_inpl(prod, base, base);
        mpz_divmod_inpl(nullptr, base, prod, m);
    }
    if (mod->neg && acc->len != 0) {
        mpz_sub_inpl(acc, acc, m);
    }
    mpz_set(dest, acc);
    mpz_free(m);
    mpz_free(base);
    mpz_free(prod);
    mpz_free(exp);
    mpz_free(acc);
}
