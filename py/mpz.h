// Arbitrary-precision integers: sign and magnitude, the magnitude in 16-bit
// digits, least significant first, so that every intermediate product and
// quotient step fits one 32-bit word (no 64-bit arithmetic on the board).
//
// Every operation that writes a result takes the destination first and
// accepts a destination that is also one of the operands ("_inpl").
// Results are always normalised: no zero digit at the top, zero is never
// negative. Digit arrays come from the heap (never scanned: digits are not
// pointers) unless the value was set up over a caller's fixed array, as the
// 2-digit stack temporaries for small-int operands and the digits within an
// int object's own block are.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/misc.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;

inline constexpr unsigned MPZ_DIG_SIZE = 16;
inline constexpr mpz_dbl_dig_t MPZ_DIG_MASK = 0xffff;
// Digits of a machine word, and of a long long.
inline constexpr size_t MPZ_NUM_DIG_FOR_INT = (sizeof(kr_int_t) * 8 + MPZ_DIG_SIZE - 1) / MPZ_DIG_SIZE;
inline constexpr size_t MPZ_NUM_DIG_FOR_LL = (sizeof(long long) * 8 + MPZ_DIG_SIZE - 1) / MPZ_DIG_SIZE;
static_assert(MPZ_NUM_DIG_FOR_INT == 2 && MPZ_NUM_DIG_FOR_LL == 4);

struct mpz_t {
    uint32_t neg : 1;       // sign; always 0 for zero
    uint32_t fixed_dig : 1; // dig is the caller's array: never reallocated or freed
    uint32_t alloc : 30;    // digits allocated at dig
    size_t len;             // digits in use; 0 is the value 0
    mpz_dig_t *dig;
};
static_assert(sizeof(mpz_t) == 12, "three words on the board");

// ---- set-up and release -------------------------------------------------
void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, kr_int_t val);
// Over the caller's [dig] of [alloc] digits (at least MPZ_NUM_DIG_FOR_INT).
// Inline: every operation with a small-int operand starts here.
inline void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, kr_int_t val) {
    const kr_uint_t mag = val < 0 ? 0u - kr_uint_t(val) : kr_uint_t(val); // the most negative value too
    z->neg = val < 0;
    z->fixed_dig = 1;
    z->alloc = static_cast<uint32_t>(alloc);
    z->len = mag == 0 ? 0 : mag <= 0xffffu ? 1 : 2;
    z->dig = dig;
    dig[0] = static_cast<mpz_dig_t>(mag);
    dig[1] = static_cast<mpz_dig_t>(mag >> 16);
}
void mpz_deinit(mpz_t *z);

// A new heap record (zero-filled memory) holding a copy of [src] or zero.
mpz_t *mpz_zero();
mpz_t *mpz_clone(const mpz_t *src);
void mpz_free(mpz_t *z);

// ---- setting --------------------------------------------------------------
void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, kr_int_t val);
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
// The integer part of [f] (truncated towards zero); [f] must be finite.
void mpz_set_from_float(mpz_t *z, float f);
// Digits of [base] (2..36; letters of either case for 10..35) from [str],
// stopping at the first character that is not such a digit. A single
// underscore before a digit (after a digit or first) is skipped, as in
// Python's literals. Returns the characters consumed.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base);
// The unsigned value of [len] bytes at [buf].
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf);

// ---- tests and comparison -------------------------------------------------
inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
inline bool mpz_is_neg(const mpz_t *z) { return z->neg != 0; }
inline bool mpz_is_odd(const mpz_t *z) { return z->len > 0 && (z->dig[0] & 1) != 0; }
inline bool mpz_is_even(const mpz_t *z) { return !mpz_is_odd(z); }
// <0, 0 or >0 as [a] is below, equal to or above [b] (signed values).
int mpz_cmp(const mpz_t *a, const mpz_t *b);
// The number of bits of the magnitude (0 for zero).
inline size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    return (z->len - 1) * 16 + (32 - static_cast<size_t>(__builtin_clz(unsigned(z->dig[z->len - 1]))));
}

// ---- arithmetic (dest may be any operand) ---------------------------------
void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z); // -z - 1
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t n);
// Rounds towards minus infinity, as Python's >> of a negative value does.
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t n);
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Runs the background callbacks once per digit of [rhs].
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// [rhs] >= 0; a negative exponent gives 0 (the caller switches to floats).
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// lhs ** rhs modulo [mod] (non-zero), with the sign of [mod] as Python's
// three-argument pow; [rhs] >= 0.
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod);
// Two's-complement semantics of unbounded width.
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Floor division: [dest_quo] and [dest_rem] (distinct; either may be an
// operand, or null when that result is not wanted) get the quotient rounded
// towards minus infinity and the remainder with the sign of [rhs]. A zero
// [rhs] raises ZeroDivisionError.
void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs);
// Division work up to this many digits (dividend plus quotient) is done in
// scratch on the machine stack (160 bytes: a 1024-bit dividend, the sizes
// modular arithmetic works at). Beyond it, a destination that is not an
// operand and has the room given below is worked in directly.
inline constexpr size_t MPZ_DIV_STACK_DIGITS = 80;
// The last long division is remembered (static storage, 2 bytes a digit)
// when its dividend twice, its divisor and one digit fit this many digits:
// a // b and a % b (and divmod of either sign) of the same values then
// divide once. 256 digits: a dividend of about 1300 bits over a divisor of
// half its size.
inline constexpr size_t MPZ_DIV_MEMO_DIGITS = 256;
// The room for each destination of mpz_divmod_inpl(lhs / rhs), given
// whether the other result is wanted too: a quotient wanted alone also
// holds the work of the remainder. [rhs] is non-zero.
size_t mpz_div_quo_room(const mpz_t *lhs, const mpz_t *rhs, bool rem_wanted);
size_t mpz_div_rem_room(const mpz_t *lhs, const mpz_t *rhs, bool quo_wanted);

// ---- conversions ------------------------------------------------------------
// Digits folded from the top into a word ((h << 16) | digit), negated for a
// negative value.
kr_int_t mpz_hash(const mpz_t *z);
// True with the value when its magnitude fits 31 bits. Inline: every
// int result is tested with it for the small-int range.
inline bool mpz_as_int_checked(const mpz_t *z, kr_int_t *value) {
    // Normalised: beyond two digits is beyond 32 bits.
    if (z->len > 2) {
        return false;
    }
    const kr_uint_t mag = z->len == 0   ? 0u
                          : z->len == 1 ? kr_uint_t(z->dig[0])
                                        : kr_uint_t(z->dig[0]) | (kr_uint_t(z->dig[1]) << 16);
    if ((mag >> 31) != 0) {
        return false;
    }
    *value = z->neg ? -static_cast<kr_int_t>(mag) : static_cast<kr_int_t>(mag);
    return true;
}
// True with the value when z is non-negative and fits 32 bits.
bool mpz_as_uint_checked(const mpz_t *z, kr_uint_t *value);
// The low 32 bits of the two's-complement value.
kr_uint_t mpz_as_uint_truncated(const mpz_t *z);
// True with the value when it fits a signed long long.
bool mpz_as_ll_checked(const mpz_t *z, long long *value);
// Correctly rounded single precision; +-infinity beyond its range.
float mpz_as_float(const mpz_t *z);
// [z] as [len] bytes of two's complement (the sign extended with 0xff);
// returns false when a dropped byte above [len] was not the sign's filler.
bool mpz_as_bytes(const mpz_t *z, bool big_endian, size_t len, byte *buf);
// Text of [z] in [base] (2..36) into [str], NUL-terminated; returns the
// length without the NUL. [prefix] (may be null) goes after a '-'; [base_char]
// is 'a' or 'A' for digits above 9; [comma] (or 0) groups every 3 digits in
// base 10 and every 4 in the others. [str] must hold mpz_as_str_size().
size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *str);
// Room for mpz_as_str_inpl of a value of [num_bits] bits, NUL included.
size_t kr_int_format_size(size_t num_bits, unsigned base, const char *prefix, char comma);
inline size_t mpz_as_str_size(const mpz_t *z, unsigned base, const char *prefix, char comma) {
    return kr_int_format_size(mpz_bit_length(z), base, prefix, comma);
}

// Background work during long operations; a weak no-op until the
// supervisor links its callback queue.
void mpz_poll_background();
