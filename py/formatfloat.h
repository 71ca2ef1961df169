// Float to text: the e, f and g forms of repr, str, % and str.format, in
// single precision. Digits stop at the shortest decimal (at most 9
// significant digits) that reads back as the same float in the object word;
// any further requested digits are zeros, since the word does not hold them.
#pragma once
#include <cstddef>

#include "py/obj.h"

// The repr mode: with 'g', the fewest digits that read back as the same
// packed value, the exponent form from 1e16 up and below 1e-4.
inline constexpr int KR_FLOAT_REPR_PREC = 99;

// Formats [f] into [buf] of [size] bytes (more than 18) with [fmt] one of
// e f g E F G and [prec] digits (negative: 6; KR_FLOAT_REPR_PREC: repr).
// A negative value (not NaN) starts with '-', any other with [sign] when it
// is not NUL. Precision is cut to what fits, and an 'f' text that would not
// fit is written in the 'g' form. Returns the length; the text is
// NUL-terminated.
int kr_format_float(kr_float_t f, char *buf, size_t size, char fmt, int prec, char sign);
