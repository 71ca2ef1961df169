// Ordering integers against floats without converting either.
#include "py/objint_float_order.h"

#include <cmath>

#include "py/objint.h"

int mpz_order_float(const mpz_t *z, kr_float_t f) {
    if (f != f) {
        return 2;
    }
    if (std::isinf(f)) {
        return f > 0 ? -1 : 1;
    }
    // The integer part of a finite float is an integer exactly (below 2^128:
    // 24 significant bits shifted by at most 104, within ten digits); when z
    // equals it, the fraction left over decides.
    const kr_float_t whole = std::trunc(f);
    mpz_dig_t dig[10];
    mpz_t t;
    t.neg = 0;
    t.fixed_dig = 1;
    t.alloc = 10;
    t.len = 0;
    t.dig = dig;
    mpz_set_from_float(&t, whole);
    const int c = mpz_cmp(z, &t);
    if (c != 0) {
        return c < 0 ? -1 : 1;
    }
    const kr_float_t frac = f - whole;
    return frac > 0 ? -1 : frac < 0 ? 1 : 0;
}

int kr_obj_int_order_float(kr_obj_t self_in, kr_float_t f) {
    return mpz_order_float(&kr_obj_to_ptr<kr_obj_int_t>(self_in)->mpz, f);
}
