// Python ints: small ints live in the handle word; every other value is a
// kr_obj_int_t holding an mpz. Every constructor and operation here returns
// a small int whenever the value fits one, so an int object never holds a
// value in the small-int range.
#pragma once
#include "py/mpz.h"
#include "py/obj.h"

struct kr_obj_int_t {
    kr_obj_base_t base; // &kr_type_int
    mpz_t mpz;
};
static_assert(sizeof(kr_obj_int_t) == 16, "one heap block on the board");

extern const kr_obj_type_t kr_type_int;

// A new int object holding 0, to be set and then normalised by the caller
// (it must not be handed out holding a value in the small-int range).
// Defined with the type record, so that a program that links the int
// arithmetic also links the int type.
kr_obj_int_t *kr_obj_new_int_mpz();
// A new int object holding 0 with room for [ndig] digits, to be set and
// normalised as above. Beyond a few digits they follow the object in its
// own block: one allocation instead of two, and a block the collector never
// scans. Such an mpz is fixed (never regrown), so the operation that sets it
// must need no more than [ndig] digits.
kr_obj_int_t *kr_obj_new_int_mpz_room(size_t ndig);

kr_obj_t kr_obj_new_int(kr_int_t value);
kr_obj_t kr_obj_new_int_from_uint(kr_uint_t value);
kr_obj_t kr_obj_new_int_from_ll(long long value);
kr_obj_t kr_obj_new_int_from_ull(unsigned long long value);
// Truncated towards zero; NaN raises ValueError, an infinity OverflowError.
kr_obj_t kr_obj_new_int_from_float(kr_float_t value);
// Digits of [base] at [text], up to the first character that is not one (an
// underscore between two digits is skipped), negated when [neg].
kr_obj_t kr_obj_new_int_from_str_len(const char **text, size_t len, bool neg, unsigned base);
// The unsigned value of [len] bytes at [buf]; with [is_signed], the two's
// complement value of the bytes.
kr_obj_t kr_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf, bool is_signed);
// [self] (an int) into [len] bytes at [buf] as kr_obj_int_to_bytes would;
// returns false when the value does not fit.
bool kr_obj_int_to_bytes_impl(kr_obj_t self, bool big_endian, size_t len, byte *buf, bool is_signed);

// An int (small or object) as a word: OverflowError when its magnitude
// needs more than 31 bits.
kr_int_t kr_obj_int_get_checked(kr_obj_t self_in);
// The low 32 bits of the two's-complement value.
kr_int_t kr_obj_int_get_truncated(kr_obj_t self_in);
// True with the value when it fits a long long.
bool kr_obj_int_get_ll_maybe(kr_obj_t self_in, long long *value);
// Correctly rounded; OverflowError beyond the float range.
kr_float_t kr_obj_int_as_float(kr_obj_t self_in);
int kr_obj_int_sign(kr_obj_t self_in);
// The number of bits of abs(x).
size_t kr_obj_int_bit_length(kr_obj_t self_in);

// Text of the int [x] in [base] (2..16), see py/print.h. Returns the start
// of the text (within *buf, possibly a newly allocated one).
char *kr_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, kr_obj_t x, int base,
                           const char *prefix, char base_char, char comma);

// The operations with at least one operand beyond the small-int range (or
// whose result leaves it); [lhs] is an int. KR_OBJ_NULL when unsupported.
kr_obj_t kr_obj_int_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs);
kr_obj_t kr_obj_int_unary_op(kr_unary_op_t op, kr_obj_t o);
// pow(base, exp, mod) on ints: TypeError for other types, ValueError for a
// negative exponent or a zero modulus.
kr_obj_t kr_obj_int_pow3(kr_obj_t base, kr_obj_t exp, kr_obj_t mod);
