// mpz values from and to text in bases 2 to 36. Both directions work a
// chunk of digits at a time: the largest power of the base that fits one
// 16-bit digit is multiplied in or divided out per pass over the number.
#include <cstring>

#include "py/malloc.h"
#include "py/mpz.h"
#include "py/mpz_digits.h"

namespace {

unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    return 99;
}

// The largest power base^k <= 0xffff, and k.
mpz_dbl_dig_t chunk_power(unsigned base, unsigned *k) {
    mpz_dbl_dig_t p = base;
    *k = 1;
    while (p * base <= MPZ_DIG_MASK) {
        p *= base;
        ++*k;
    }
    return p;
}

// z = z * mul + add (mul, add < 2^16).
void mul_add_small(mpz_t *z, mpz_dbl_dig_t mul, mpz_dbl_dig_t add) {
    mpz_need_dig(z, z->len + 1);
    mpz_dbl_dig_t carry = add;
    for (size_t i = 0; i < z->len; ++i) {
        carry += mpz_dbl_dig_t(z->dig[i]) * mul;
        z->dig[i] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        z->dig[z->len++] = static_cast<mpz_dig_t>(carry);
    }
}

unsigned floor_log2(unsigned base) {
    unsigned n = 0;
    while ((2u << n) <= base) {
        ++n;
    }
    return n;
}

} // namespace

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base) {
    mpz_set_from_int(z, 0);
    unsigned k;
    const mpz_dbl_dig_t full = chunk_power(base, &k);
    mpz_dbl_dig_t acc = 0, mul = 1;
    size_t i = 0;
    for (; i < len; ++i) {
        unsigned d = digit_value(str[i]);
        if (d >= base) {
            // One underscore before a digit is part of the number, after a
            // digit or at the start (the digits after a "0x_" prefix).
            if (str[i] == '_' && (i == 0 || digit_value(str[i - 1]) < base) && i + 1 < len &&
                digit_value(str[i + 1]) < base) {
                continue;
            }
            break;
        }
        acc = acc * base + d;
        mul *= base;
        if (mul == full) {
            mul_add_small(z, mul, acc);
            acc = 0;
            mul = 1;
        }
    }
    if (mul != 1) {
        mul_add_small(z, mul, acc);
    }
    z->len = mpn_normalise(z->dig, z->len);
    z->neg = neg && z->len != 0;
    return i;
}

size_t kr_int_format_size(size_t num_bits, unsigned base, const char *prefix, char comma) {
    if (base < 2 || base > 36) {
        return 0;
    }
    size_t digits = num_bits / floor_log2(base) + 1;
    if (comma != 0) {
        digits += (digits + 1) / (base == 10 ? 3 : 4);
    }
    if (prefix != nullptr) {
        digits += strlen(prefix);
    }
    return digits + 3; // sign, NUL and rounding
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *str) {
    const unsigned group = base == 10 ? 3 : 4;
    char *s = str;
    if (z->len == 0) {
        if (prefix != nullptr) {
            while (*prefix != '\0') {
                *s++ = *prefix++;
            }
        }
        *s++ = '0';
        *s = '\0';
        return static_cast<size_t>(s - str);
    }
    unsigned k;
    const mpz_dbl_dig_t divisor = chunk_power(base, &k);
    // Divided out of a copy of the magnitude; digits come least significant
    // first and the text is reversed at the end.
    size_t n = z->len;
    mpz_dig_t *work = static_cast<mpz_dig_t *>(m_malloc_without_collect(n * sizeof(mpz_dig_t)));
    memcpy(work, z->dig, n * sizeof(mpz_dig_t));
    unsigned in_group = 0;
    auto put_digit = [&](unsigned d) {
        if (comma != 0 && in_group == group) {
            *s++ = comma;
            in_group = 0;
        }
        *s++ = static_cast<char>(d < 10 ? '0' + d : base_char + (d - 10));
        ++in_group;
    };
    while (n > 0) {
        mpz_dbl_dig_t rem = 0;
        for (size_t i = n; i-- > 0;) {
            mpz_dbl_dig_t x = (rem << MPZ_DIG_SIZE) | work[i];
            work[i] = static_cast<mpz_dig_t>(x / divisor);
            rem = x % divisor;
        }
        n = mpn_normalise(work, n);
        // A full chunk of k digits, except the last (top) one, which stops at
        // its leading digit.
        for (unsigned j = 0; j < k && (n > 0 || rem != 0); ++j) {
            put_digit(static_cast<unsigned>(rem % base));
            rem /= base;
        }
    }
    m_free(work);
    if (prefix != nullptr) {
        for (size_t j = strlen(prefix); j-- > 0;) {
            *s++ = prefix[j];
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    *s = '\0';
    size_t len = static_cast<size_t>(s - str);
    for (char *a = str, *b = s - 1; a < b; ++a, --b) {
        char t = *a;
        *a = *b;
        *b = t;
    }
    return len;
}
