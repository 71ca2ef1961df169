// The float type: single-precision values held in the object word (see
// py/obj.h for the packing), and the arithmetic the int and complex types
// share with it.
#pragma once
#include "py/obj.h"

extern const kr_obj_type_t kr_type_float;

// lhs <op> rhs with lhs already a float value; rhs may be a bool, int,
// float or complex. KR_OBJ_NULL when rhs is none of those or the operation
// is not one of float's. Division and modulo by zero raise ZeroDivisionError.
kr_obj_t kr_obj_float_binary_op(kr_binary_op_t op, kr_float_t lhs, kr_obj_t rhs);

// Floor division and the matching remainder, in place: *x becomes x // y and
// *y becomes x % y (the sign of y, as Python's). y must not be zero.
void kr_obj_float_divmod(kr_float_t *x, kr_float_t *y);

// The hash of a float value: that of the int it truncates to, so that equal
// ints and floats hash alike.
kr_int_t kr_float_hash(kr_float_t f);
