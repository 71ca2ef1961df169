// mpz values to machine integers, floats and bytes, and their hash.
#include <cmath>

#include "py/mpz.h"
#include "py/mpz_digits.h"

namespace {

// The magnitude's low 64 bits (callers have checked the bit length), put
// together in two machine words.
unsigned long long low_bits(const mpz_t *z) {
    const size_t n = z->len;
    const mpz_dig_t *d = z->dig;
    const uint32_t lo = n == 0 ? 0u : n == 1 ? uint32_t(d[0]) : uint32_t(d[0]) | (uint32_t(d[1]) << MPZ_DIG_SIZE);
    const uint32_t hi = n <= 2 ? 0u : n == 3 ? uint32_t(d[2]) : uint32_t(d[2]) | (uint32_t(d[3]) << MPZ_DIG_SIZE);
    return (static_cast<unsigned long long>(hi) << 32) | lo;
}

// [count] (at most 32) bits of the magnitude from bit [pos] up.
uint32_t bits_at(const mpz_t *z, size_t pos, unsigned count) {
    uint32_t v = 0;
    for (unsigned k = 0; k < count; ++k) {
        size_t b = pos + k;
        size_t i = b / MPZ_DIG_SIZE;
        if (i < z->len && ((z->dig[i] >> (b % MPZ_DIG_SIZE)) & 1)) {
            v |= uint32_t(1) << k;
        }
    }
    return v;
}

// Whether any of the magnitude's bits below [pos] is set.
bool any_bit_below(const mpz_t *z, size_t pos) {
    size_t whole = pos / MPZ_DIG_SIZE;
    for (size_t i = 0; i < whole && i < z->len; ++i) {
        if (z->dig[i] != 0) {
            return true;
        }
    }
    unsigned rest = static_cast<unsigned>(pos % MPZ_DIG_SIZE);
    return whole < z->len && rest != 0 && (z->dig[whole] & ((1u << rest) - 1)) != 0;
}

} // namespace

kr_int_t mpz_hash(const mpz_t *z) {
    kr_uint_t h = 0;
    for (size_t i = z->len; i-- > 0;) {
        h = (h << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (z->neg) {
        h = 0 - h;
    }
    return static_cast<kr_int_t>(h);
}

bool mpz_as_uint_checked(const mpz_t *z, kr_uint_t *value) {
    if (z->neg || mpz_bit_length(z) > 32) {
        return false;
    }
    *value = static_cast<kr_uint_t>(low_bits(z));
    return true;
}

kr_uint_t mpz_as_uint_truncated(const mpz_t *z) {
    kr_uint_t v = 0;
    if (z->len > 0) {
        v = z->dig[0];
    }
    if (z->len > 1) {
        v |= kr_uint_t(z->dig[1]) << MPZ_DIG_SIZE;
    }
    return z->neg ? 0 - v : v;
}

bool mpz_as_ll_checked(const mpz_t *z, long long *value) {
    size_t bits = mpz_bit_length(z);
    if (bits > 64) {
        return false;
    }
    unsigned long long mag = low_bits(z);
    if (z->neg) {
        if (mag > (1ull << 63)) {
            return false;
        }
        *value = static_cast<long long>(0 - mag);
        return true;
    }
    if (mag >= (1ull << 63)) {
        return false;
    }
    *value = static_cast<long long>(mag);
    return true;
}

float mpz_as_float(const mpz_t *z) {
    size_t bits = mpz_bit_length(z);
    float f;
    if (bits <= 24) {
        f = static_cast<float>(bits_at(z, 0, 24)); // exact
    } else if (bits > 129) {
        f = HUGE_VALF;
    } else {
        // The top 25 bits, rounded half to even into 24 with everything
        // below them as the sticky bit: one rounding, as the exact value
        // would be rounded.
        size_t low = bits - 25;
        uint32_t m = bits_at(z, low, 25);
        bool sticky = any_bit_below(z, low);
        if ((m & 1) && (sticky || (m & 2))) {
            m += 2;
        }
        m >>= 1;
        f = ldexpf(static_cast<float>(m), static_cast<int>(low + 1));
    }
    return z->neg ? -f : f;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, size_t len, byte *buf) {
    const byte fill = z->neg ? 0xff : 0x00;
    const size_t n_bytes = z->len * 2;
    bool fits = true;
    mpz_dbl_dig_t carry = 1; // of the two's complement of a negative value
    for (size_t i = 0; i < n_bytes || i < len; ++i) {
        byte b = 0;
        if (i < n_bytes) {
            b = static_cast<byte>(z->dig[i / 2] >> (8 * (i & 1)));
        }
        if (z->neg) {
            carry += static_cast<byte>(~b);
            b = static_cast<byte>(carry);
            carry >>= 8;
        }
        if (i < len) {
            buf[big_endian ? len - 1 - i : i] = b;
        } else if (b != fill) {
            fits = false;
        }
    }
    return fits;
}
