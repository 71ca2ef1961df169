// The complex type's slots and complex arithmetic in single precision.
#include "py/objcomplex.h"

#include <cmath>

#include "py/formatfloat.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

// Implements complex numbers as pairs of single-precision parts. Operators reach
// kr_obj_complex_binary_op, which first reduces in-place and reversed operators to the plain ones,
// gets the right operand's parts from number_parts, and then computes on four floats: a + bj on
// the left and c + dj on the right. Results go into new objects and existing ones are not
// modified, so a value can be returned as its own copy.
extern const kr_obj_type_t kr_type_int __attribute__((weak));
// An undefined weak symbol has a null address, so the program links without the int type;
// number_parts tests both addresses before using them.
kr_float_t kr_obj_int_as_float(kr_obj_t self_in) __attribute__((weak));

namespace {

// The parts of a number operand (bool, int, float or complex); false for
// anything else.
bool number_parts(kr_obj_t o, kr_float_t *real, kr_float_t *imag) {
    *imag = 0.0f;
    // The real kinds set only *real and rely on the zero stored in *imag above.
    if (kr_obj_is_float(o)) {
        *real = kr_obj_float_get(o);
    } else if (kr_obj_is_small_int(o)) {
        *real = kr_float_t(kr_obj_small_int_value(o));
    } else if (kr_obj_is_bool(o)) {
        *real = o == kr_const_true ? 1.0f : 0.0f;
    } else if (&kr_type_int != nullptr && kr_obj_int_as_float != nullptr && kr_obj_is_exact_type(o, &kr_type_int)) {
        *real = kr_obj_int_as_float(o);
    } else if (kr_obj_is_exact_type(o, &kr_type_complex)) {
        kr_obj_complex_get(o, real, imag);
    } else {
        return false;
    }
    return true;
}

void print_part(const kr_print_t *print, kr_float_t f, char sign) {
    char buf[32];
    int len = kr_format_float(f, buf, sizeof buf, 'g', KR_FLOAT_REPR_PREC, sign);
    kr_print_strn(print, buf, size_t(len), 0, ' ', 0);
}

void complex_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_float_t real, imag;
    kr_obj_complex_get(o, &real, &imag);
    // Only a positive zero real part is left out, giving 2j. A negative zero compares equal to
    // 0.0, so signbit is needed to keep its sign in the output.
    if (real == 0.0f && !std::signbit(real)) {
        print_part(print, imag, '\0');
        kr_print_str(print, "j");
        return;
    }
    kr_print_str(print, "(");
    print_part(print, real, '\0');
    // The '+' asks for a sign on non-negative values too, which separates the two parts as in
    // (1+2j).
    print_part(print, imag, '+');
    kr_print_str(print, "j)");
}

kr_obj_t complex_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return kr_obj_new_complex(0.0f, 0.0f);
    }
    if (n_args == 1) {
        kr_obj_t x = args[0];
        if (kr_obj_is_str(x)) {
            size_t len;
            const char *s = kr_obj_str_get_data(x, &len);
            return kr_parse_num_decimal(s, len, true, true, nullptr);
        }
        if (kr_obj_is_exact_type(x, &kr_type_complex)) {
            return x;
        }
        kr_float_t real, imag;
        kr_obj_get_complex(x, &real, &imag);
        return kr_obj_new_complex(real, imag);
    }
    if (kr_obj_is_str(args[0]) || kr_obj_is_str(args[1])) {
        kr_raise_TypeError(KR_ERROR_TEXT("complex() can't take a string with a second argument"));
    }
    // re + im j, either of which may be complex itself.
    kr_float_t re_real, re_imag, im_real, im_imag;
    kr_obj_get_complex(args[0], &re_real, &re_imag);
    kr_obj_get_complex(args[1], &im_real, &im_imag);
    // The second argument is multiplied by j, so its imaginary part moves to the real side with
    // its sign changed: complex(1, 2j) gives 1 - 2 = -1 and 0 + 0 = 0.
    return kr_obj_new_complex(re_real - im_imag, re_imag + im_real);
}

kr_obj_t complex_unary_op(kr_unary_op_t op, kr_obj_t o) {
    kr_float_t real, imag;
    kr_obj_complex_get(o, &real, &imag);
    switch (op) {
    case KR_UNARY_OP_POSITIVE:
    case KR_UNARY_OP_COMPLEX_MAYBE:
        return o;
    case KR_UNARY_OP_NEGATIVE:
        return kr_obj_new_complex(-real, -imag);
    case KR_UNARY_OP_BOOL:
        return kr_obj_new_bool(real != 0.0f || imag != 0.0f);
    case KR_UNARY_OP_HASH:
        return kr_obj_new_small_int(kr_float_hash(real) ^ kr_float_hash(imag));
    case KR_UNARY_OP_ABS:
        // hypot avoids the overflow that squaring large parts would cause; 3+4j gives 5.
        return kr_obj_new_float(std::hypot(real, imag));
    default:
        return KR_OBJ_NULL;
    }
}

kr_obj_t complex_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    kr_float_t real, imag;
    kr_obj_complex_get(lhs, &real, &imag);
    return kr_obj_complex_binary_op(op, real, imag, rhs);
}

void complex_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    // A null dest[0] marks a load. Returning with dest untouched leaves a store or deletion
    // unanswered, as an unknown name does below.
    if (dest[0] != KR_OBJ_NULL) {
        return; // the parts are read-only
    }
    kr_float_t real, imag;
    kr_obj_complex_get(self_in, &real, &imag);
    if (attr == KR_QSTR_real) {
        dest[0] = kr_obj_new_float(real);
    } else if (attr == KR_QSTR_imag) {
        dest[0] = kr_obj_new_float(imag);
    }
}

} // namespace

kr_obj_t kr_obj_new_complex(kr_float_t real, kr_float_t imag) {
    kr_obj_complex_t *o = kr_obj_malloc<kr_obj_complex_t>(&kr_type_complex);
    o->real = real;
    o->imag = imag;
    return kr_obj_from_ptr(o);
}

void kr_obj_complex_get(kr_obj_t self_in, kr_float_t *real, kr_float_t *imag) {
    const kr_obj_complex_t *o = kr_obj_to_ptr<const kr_obj_complex_t>(self_in);
    *real = o->real;
    *imag = o->imag;
}

// Computes (a + bj) to the power (c + dj).
void kr_complex_power(kr_float_t a, kr_float_t b, kr_float_t c, kr_float_t d, kr_float_t *real, kr_float_t *imag) {
    // Tested before the zero base, so 0 to the power 0 is 1.
    if (c == 0.0f && d == 0.0f) {
        *real = 1.0f;
        *imag = 0.0f;
        return;
    }
    // Zero has no logarithm, so it is settled here: a positive real exponent gives 0, while a
    // negative or non-real one raises.
    if (a == 0.0f && b == 0.0f) {
        if (d != 0.0f || c < 0.0f) {
            kr_raise_ZeroDivisionError(KR_ERROR_TEXT("0.0 to a complex power"));
        }
        *real = 0.0f;
        *imag = 0.0f;
        return;
    }
    // z^w = exp(w log z), log z = ln|z| + i arg z.
    kr_float_t ln_abs = std::log(std::hypot(a, b));
    kr_float_t arg = std::atan2(b, a);
    // For -1 to the power 0.5, ln|z| is 0 and the argument is pi, so x = 0 and y = pi/2, giving
    // about 1j.
    kr_float_t x = c * ln_abs - d * arg;
    kr_float_t y = d * ln_abs + c * arg;
    kr_float_t mag = std::exp(x);
    *real = mag * std::cos(y);
    *imag = mag * std::sin(y);
}

// The left operand comes as parts, so the caller needs no complex object for it.
kr_obj_t kr_obj_complex_binary_op(kr_binary_op_t op, kr_float_t a, kr_float_t b, kr_obj_t rhs) {
    // Values are immutable, so an in-place operator is just the plain one. The fixed step of 13
    // relies on both groups of the enum being listed in the same order.
    if (op >= KR_BINARY_OP_INPLACE_OR && op <= KR_BINARY_OP_INPLACE_POWER) {
        op = kr_binary_op_t(op + 13);
    }
    kr_float_t c, d;
    if (!number_parts(rhs, &c, &d)) {
        return KR_OBJ_NULL;
    }
    // For 2 - z the complex z arrives as a + bj and 2 as c + dj. Swapping the pairs restores the
    // written order, which matters for subtraction, division and power. The step of 15 again
    // depends on the enum's order.
    if (op >= KR_BINARY_OP_REVERSE_OR && op <= KR_BINARY_OP_REVERSE_POWER) {
        // rhs <op> lhs, asked of the complex on the right.
        kr_float_t t = a;
        a = c;
        c = t;
        t = b;
        b = d;
        d = t;
        op = kr_binary_op_t(op - 15);
    }
    switch (op) {
    case KR_BINARY_OP_ADD:
        return kr_obj_new_complex(a + c, b + d);
    case KR_BINARY_OP_SUBTRACT:
        return kr_obj_new_complex(a - c, b - d);
    case KR_BINARY_OP_MULTIPLY:
        return kr_obj_new_complex(a * c - b * d, a * d + b * c);
    case KR_BINARY_OP_TRUE_DIVIDE: {
        if (c == 0.0f && d == 0.0f) {
            kr_raise_ZeroDivisionError(KR_ERROR_TEXT("complex division by zero"));
        }
        // With a real divisor each part is divided on its own.
        if (d == 0.0f) {
            return kr_obj_new_complex(a / c, b / c);
        }
        if (c == 0.0f) {
            // Dividing by j equals multiplying by -j, so the parts change places and the new
            // imaginary part is negated.
            return kr_obj_new_complex(b / d, -a / d);
        }
        // By the conjugate, with the divisor scaled by its larger part so
        // that |rhs|^2 cannot overflow or underflow on the way.
        if (std::fabs(c) >= std::fabs(d)) {
            // The ratio is at most 1 in size. For (1+2j) / (4+2j) it is 0.5 and den is 5, giving
            // (1 + 1) / 5 = 0.4 and (2 - 0.5) / 5 = 0.3.
            kr_float_t ratio = d / c;
            kr_float_t den = c + d * ratio;
            return kr_obj_new_complex((a + b * ratio) / den, (b - a * ratio) / den);
        }
        // The same method with the roles of c and d exchanged, for a larger imaginary part.
        kr_float_t ratio = c / d;
        kr_float_t den = c * ratio + d;
        return kr_obj_new_complex((a * ratio + b) / den, (b * ratio - a) / den);
    }
    case KR_BINARY_OP_FLOOR_DIVIDE:
    case KR_BINARY_OP_MODULO:
    case KR_BINARY_OP_DIVMOD:
        kr_raise_TypeError(KR_ERROR_TEXT("can't take floor or mod of complex number"));
    case KR_BINARY_OP_POWER: {
        kr_float_t re, im;
        kr_complex_power(a, b, c, d, &re, &im);
        return kr_obj_new_complex(re, im);
    }
    case KR_BINARY_OP_EQUAL:
        // A NaN in either part makes a value unequal even to itself, which is why the type carries
        // the not-reflexive flag. Orderings fall to the default case.
        return kr_obj_new_bool(a == c && b == d);
    case KR_BINARY_OP_NOT_EQUAL:
        return kr_obj_new_bool(!(a == c && b == d));
    default:
        return KR_OBJ_NULL;
    }
}

constinit const kr_obj_type_t kr_type_complex = {
    {&kr_type_type}, KR_TYPE_FLAG_EQ_NOT_REFLEXIVE | KR_TYPE_FLAG_EQ_OTHER_TYPES, KR_QSTR_complex,
    KR_TYPE_SLOTS(complex_make_new, complex_print, complex_unary_op, complex_binary_op, complex_attr)};
