// A small int's formatted field composed straight into a caller's buffer,
// for builders that can lend the room (the string formatting of str.format
// and %); kr_print_kr_int writes the same field through a print sink.
#pragma once
#include "py/obj.h"

// The most bytes a composed field takes: a width of up to this many
// characters, or an unpadded number of at most 32 binary digits with 7
// separators, a sign and a two-character prefix.
constexpr int KR_PRINT_SMALL_INT_FIELD_MAX = 64;

// Writes the field of [value] in [base] (2, 8, 10 or 16) by the flags, fill
// and width of kr_print_kr_int (no minimum digit count) into [out], which
// has room for KR_PRINT_SMALL_INT_FIELD_MAX bytes, and returns its length;
// returns -1, having written nothing, for the forms left to kr_print_kr_int
// (wider fields, zero padding that continues a digit grouping, padding
// after the sign with another alignment).
int kr_print_small_int_field(char *out, kr_int_t value, unsigned base, int base_char, unsigned flags, char fill,
                             int width);

// The decimal digits of [mag], written backwards so that they end at
// [end], two at a time; returns where they start (at most 10 bytes).
char *kr_print_decimal_digits(char *end, kr_uint_t mag);
