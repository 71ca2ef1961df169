// Exact order of an integer against a float: the float is never rounded onto
// the integer, nor the integer onto a float (which could also overflow).
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

// -1 when [z] < [f], 0 when equal, 1 when [z] > [f], 2 when [f] is NaN.
int mpz_order_float(const mpz_t *z, kr_float_t f);

// The same for the int object [self_in] (not a small int).
int kr_obj_int_order_float(kr_obj_t self_in, kr_float_t f);
