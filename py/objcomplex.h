// The complex type: a heap record of two single-precision parts.
#pragma once
#include "py/obj.h"

struct kr_obj_complex_t {
    kr_obj_base_t base;
    kr_float_t real;
    kr_float_t imag;
};

extern const kr_obj_type_t kr_type_complex;

kr_obj_t kr_obj_new_complex(kr_float_t real, kr_float_t imag);
// The parts of [self_in], which must be a complex.
void kr_obj_complex_get(kr_obj_t self_in, kr_float_t *real, kr_float_t *imag);

// (lhs_real + lhs_imag j) <op> rhs; rhs may be a bool, int, float or
// complex. KR_OBJ_NULL when unsupported.
kr_obj_t kr_obj_complex_binary_op(kr_binary_op_t op, kr_float_t lhs_real, kr_float_t lhs_imag, kr_obj_t rhs);

// base ** exp in polar form. 0 ** 0 is 1, 0 to a positive real power is 0;
// any other power of 0 raises ZeroDivisionError.
void kr_complex_power(kr_float_t base_real, kr_float_t base_imag, kr_float_t exp_real, kr_float_t exp_imag,
                      kr_float_t *real, kr_float_t *imag);
