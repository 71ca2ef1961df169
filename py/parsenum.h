// Number parsing from text: integers in bases 2-36, decimal floats and
// complex values. Used by the compiler for literals and by int(), float()
// and complex(). Errors raise ValueError, or SyntaxError at the token's line
// when a lexer is given (literals in source code).
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct kr_lexer_t;
struct kr_float_bignum_t;

// Integer text in [base] (0, or 2..36): optional white space and sign, the
// base prefix (0x, 0o, 0b; base 0 picks the base from it), digits with single
// underscores between them, optional white space. Values beyond the small
// int range become int objects.
kr_obj_t kr_parse_num_integer(const char *str, size_t len, kr_int_t base, kr_lexer_t *lex);

// Decimal text: a float, or with [allow_imag] a trailing j/J makes it
// imaginary. [force_complex] (the complex() constructor) always gives a
// complex and allows a real part followed by a signed imaginary part.
kr_obj_t kr_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, kr_lexer_t *lex);

// Parses the unsigned number at *p (digits, point, exponent; no sign, no
// inf/nan) up to [top] into *value, correctly rounded to single precision.
// Returns false, with *p unchanged, when no digit is there; otherwise *p is
// left after the number (a dangling exponent marker is left unconsumed
// only when no exponent digit follows it: the caller then sees it as junk).
bool kr_parse_float_internal(const char **p, const char *top, kr_float_t *value);

// significand x 10^exp10 rounded to the nearest single-precision value
// (ties to even). [inexact]: digits beyond the significand were dropped and
// not all of them were zero, so the true value is a little larger.
kr_float_t kr_decimal_exp(const kr_float_bignum_t *significand, int exp10, bool inexact);
kr_float_t kr_decimal_exp_u32(uint32_t significand, int exp10);
