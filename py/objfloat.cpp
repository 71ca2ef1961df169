// The float type's slots and float arithmetic. Every result is computed in
// single precision and packed into the object word again.
#include "py/objfloat.h"

#include <cmath>

#include "py/formatfloat.h"
#include "py/objcomplex.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

// The int type's conversions, when it is linked (only int objects need them).
extern const kr_obj_type_t kr_type_int __attribute__((weak));
// Weak, so the float type links without the int type. The address of kr_obj_int_as_float is then
// null, which kr_obj_float_binary_op tests before it takes its int branch.
kr_float_t kr_obj_int_as_float(kr_obj_t self_in) __attribute__((weak));
int kr_obj_int_order_float(kr_obj_t self_in, kr_float_t f) __attribute__((weak));

namespace {

// Bound of the small ints: kr_float_hash converts values in [-2^30, 2^30) directly and works on
// the bits of larger ones.
constexpr kr_float_t TWO_POW_30 = 1073741824.0f;

// Orders the float [a] against the int [b] exactly (a conversion of b to
// float could round it onto a): -1, 0, 1, or 2 when a is NaN.
int compare_with_int(kr_float_t a, kr_int_t b) {
    if (a != a) {
        return 2;
    }
    // Both range tests must come before the cast below, which is undefined for a value that does
    // not fit. The lower one is strict because -2^31 is itself an int.
    if (a >= 2147483648.0f) {
        return 1;
    }
    if (a < -2147483648.0f) {
        return -1;
    }
    kr_int_t t = kr_int_t(a); // exact: a float of this size has no more bits than an int
    // When the truncated value differs from b, it already decides: 16777216.0 against 16777217
    // gives -1, though b as a float would compare equal.
    if (t != b) {
        return t < b ? -1 : 1;
    }
    // Here b equals a without its fraction, so the fraction decides: -2.5 against -2 has t = -2
    // and is less, 2.5 against 2 is greater.
    kr_float_t whole = kr_float_t(t);
    return a < whole ? -1 : a > whole ? 1 : 0;
}

kr_obj_t compare_result(kr_binary_op_t op, int order) {
    // Order 2 means unordered, a NaN on either side: every comparison is then false except !=.
    if (order == 2) {
        return kr_obj_new_bool(op == KR_BINARY_OP_NOT_EQUAL);
    }
    switch (op) {
    case KR_BINARY_OP_LESS:
        return kr_obj_new_bool(order < 0);
    case KR_BINARY_OP_MORE:
        return kr_obj_new_bool(order > 0);
    case KR_BINARY_OP_EQUAL:
        return kr_obj_new_bool(order == 0);
    case KR_BINARY_OP_LESS_EQUAL:
        return kr_obj_new_bool(order <= 0);
    case KR_BINARY_OP_MORE_EQUAL:
        return kr_obj_new_bool(order >= 0);
    case KR_BINARY_OP_NOT_EQUAL:
        return kr_obj_new_bool(order != 0);
    default:
        return KR_OBJ_NULL;
    }
}

// Relies on the enum order: the operators up to MORE_EQUAL form one range, and NOT_EQUAL is tested
// separately.
bool is_comparison(kr_binary_op_t op) { return op <= KR_BINARY_OP_MORE_EQUAL || op == KR_BINARY_OP_NOT_EQUAL; }

int compare_floats(kr_float_t a, kr_float_t b) {
    if (a != a || b != b) {
        return 2;
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

[[noreturn]] void divide_by_zero() { kr_raise_ZeroDivisionError(KR_ERROR_TEXT("float division by zero")); }

void float_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    char buf[32];
    // Two bytes of the buffer are held back for the ".0" that may be appended below. No terminator
    // is needed, since the text is printed by length.
    int len = kr_format_float(kr_obj_float_get(o), buf, sizeof buf - 2, 'g', KR_FLOAT_REPR_PREC, '\0');
    // A float always shows that it is one: 1.0, not 1 (1e+20, inf, nan stay).
    bool shows_float = false;
    for (int i = 0; i < len; ++i) {
        char c = buf[i];
        shows_float = shows_float || c == '.' || c == 'e' || c == 'n';
    }
    if (!shows_float) {
        buf[len++] = '.';
        buf[len++] = '0';
    }
    kr_print_strn(print, buf, size_t(len), 0, ' ', 0);
}

kr_obj_t float_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return kr_obj_new_float(0.0f);
    }
    kr_obj_t x = args[0];
    // A float is returned as it is. Strings are parsed as decimal text, as are the bytes of any
    // object with a readable buffer; the rest goes through the general conversion.
    if (kr_obj_is_float(x)) {
        return x;
    }
    if (kr_obj_is_str(x)) {
        size_t len;
        const char *s = kr_obj_str_get_data(x, &len);
        return kr_parse_num_decimal(s, len, false, false, nullptr);
    }
    kr_buffer_info_t bufinfo;
    if (kr_get_buffer(x, &bufinfo, KR_BUFFER_READ)) {
        return kr_parse_num_decimal(static_cast<const char *>(bufinfo.buf), bufinfo.len, false, false, nullptr);
    }
    return kr_obj_new_float(kr_obj_get_float(x));
}

kr_obj_t float_unary_op(kr_unary_op_t op, kr_obj_t o) {
    kr_float_t f = kr_obj_float_get(o);
    switch (op) {
    case KR_UNARY_OP_POSITIVE:
    case KR_UNARY_OP_FLOAT_MAYBE:
        return o;
    case KR_UNARY_OP_NEGATIVE:
        return kr_obj_new_float(-f);
    case KR_UNARY_OP_ABS:
        return kr_obj_new_float(std::fabs(f));
    case KR_UNARY_OP_BOOL:
        // NaN counts as true, and both 0.0 and -0.0 as false.
        return kr_obj_new_bool(f != 0.0f);
    case KR_UNARY_OP_HASH:
        return kr_obj_new_small_int(kr_float_hash(f));
    default:
        return KR_OBJ_NULL;
    }
}

kr_obj_t float_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    return kr_obj_float_binary_op(op, kr_obj_float_get(lhs), rhs);
}

} // namespace

// NaN and the infinities get fixed values first, because no int corresponds to them and the
// conversions below need a finite value.
kr_int_t kr_float_hash(kr_float_t f) {
    if (f != f) {
        return 0;
    }
    if (std::isinf(f)) {
        return f > 0 ? 314159 : -314159;
    }
    if (f >= -TWO_POW_30 && f < TWO_POW_30) {
        return kr_int_t(f); // truncated, as int(f)
    }
    // The int of f is beyond the small ints: its hash is the low 32 bits of
    // the magnitude (an integer m 2^e with e > 0 here), negated for a
    // negative value.
    uint32_t bits = __builtin_bit_cast(uint32_t, f);
    // Restores the leading 1 bit that the format leaves out. For 2^30, m is 0x800000 and e is 157
    // - 150 = 7, so h is 0x40000000, the value itself.
    uint32_t m = (bits & 0x7fffffu) | 0x800000u;
    int e = int((bits >> 23) & 0xff) - 150;
    // From e = 32 on, the low 32 bits are all zero, and a shift that wide would be undefined.
    uint32_t h = e >= 32 ? 0 : m << e;
    if (bits >> 31) {
        h = 0 - h;
    }
    return kr_int_t(h);
}

void kr_obj_float_divmod(kr_float_t *x, kr_float_t *y) {
    kr_float_t a = *x;
    kr_float_t b = *y;
    // fmod gives a remainder with the sign of a, which the steps below move to the sign of b. For
    // -7 and 2, mod is -1 and div is -3; the correction makes them 1 and -4, and -4 * 2 + 1 is -7
    // again.
    kr_float_t mod = std::fmod(a, b);
    kr_float_t div = (a - mod) / b;
    if (mod == 0.0f) {
        // A zero remainder takes the sign of the divisor, and a zero quotient below that of a / b.
        mod = std::copysign(0.0f, b);
    } else if ((mod < 0.0f) != (b < 0.0f)) {
        mod += b;
        div -= 1.0f;
    }
    kr_float_t floordiv;
    if (div != 0.0f) {
        floordiv = std::floor(div);
        // div should be whole already. If rounding left it just under an integer, floor drops a
        // full step too far: 2.9999 becomes 2 and is raised to 3.
        if (div - floordiv > 0.5f) {
            floordiv += 1.0f; // the division above was a little off
        }
    } else {
        floordiv = std::copysign(0.0f, a / b);
    }
    *x = floordiv;
    *y = mod;
}

kr_obj_t kr_obj_float_binary_op(kr_binary_op_t op, kr_float_t lhs, kr_obj_t rhs) {
    // In-place operators become the plain ones, 13 places further on in the enum, since a float is
    // an immutable value. Both this offset and the 15 of the reverse operators depend on the
    // enum's layout.
    if (op >= KR_BINARY_OP_INPLACE_OR && op <= KR_BINARY_OP_INPLACE_POWER) {
        op = kr_binary_op_t(op + 13);
    }
    kr_float_t r;
    if (kr_obj_is_float(rhs)) {
        r = kr_obj_float_get(rhs);
    } else if (kr_obj_is_small_int(rhs) || kr_obj_is_bool(rhs)) {
        kr_int_t v = kr_obj_is_small_int(rhs) ? kr_obj_small_int_value(rhs) : rhs == kr_const_true;
        // Comparisons leave before the conversion to float, which rounds ints beyond 24 bits and
        // would make unequal values equal.
        if (is_comparison(op)) {
            return compare_result(op, compare_with_int(lhs, v));
        }
        r = kr_float_t(v);
    } else if (&kr_type_int != nullptr && kr_obj_int_as_float != nullptr && kr_obj_is_exact_type(rhs, &kr_type_int)) {
        if (is_comparison(op)) {
            // Exactly: converted, the int could round onto lhs or overflow.
            int order = kr_obj_int_order_float(rhs, lhs);
            // The helper orders the int against the float, so the sign is flipped to put lhs
            // first; 2 stays, as it marks NaN and has no direction.
            return compare_result(op, order == 2 ? 2 : -order);
        }
        r = kr_obj_int_as_float(rhs);
    } else if (kr_obj_is_exact_type(rhs, &kr_type_complex)) {
        // Reverse operators have not been swapped yet at this point, so the complex code receives
        // them as they are.
        return kr_obj_complex_binary_op(op, lhs, 0.0f, rhs);
    } else {
        return KR_OBJ_NULL;
    }
    if (is_comparison(op)) {
        return compare_result(op, compare_floats(lhs, r));
    }
    if (op >= KR_BINARY_OP_REVERSE_OR && op <= KR_BINARY_OP_REVERSE_POWER) {
        // rhs <op> lhs, asked of the float on the right.
        kr_float_t t = lhs;
        lhs = r;
        r = t;
        op = kr_binary_op_t(op - 15);
    }
    switch (op) {
    case KR_BINARY_OP_ADD:
        return kr_obj_new_float(lhs + r);
    case KR_BINARY_OP_SUBTRACT:
        return kr_obj_new_float(lhs - r);
    case KR_BINARY_OP_MULTIPLY:
        return kr_obj_new_float(lhs * r);
    case KR_BINARY_OP_TRUE_DIVIDE:
        // Equality also catches -0.0, so neither zero gets through to the division.
        if (r == 0.0f) {
            divide_by_zero();
        }
        return kr_obj_new_float(lhs / r);
    case KR_BINARY_OP_FLOOR_DIVIDE:
    case KR_BINARY_OP_MODULO:
    case KR_BINARY_OP_DIVMOD: {
        if (r == 0.0f) {
            divide_by_zero();
        }
        kr_float_t q = lhs;
        kr_float_t m = r;
        kr_obj_float_divmod(&q, &m);
        if (op == KR_BINARY_OP_FLOOR_DIVIDE) {
            return kr_obj_new_float(q);
        }
        if (op == KR_BINARY_OP_MODULO) {
            return kr_obj_new_float(m);
        }
        kr_obj_t parts[2] = {kr_obj_new_float(q), kr_obj_new_float(m)};
        return kr_obj_new_tuple(2, parts);
    }
    case KR_BINARY_OP_POWER:
        // An exponent of minus infinity does not raise; it falls through to pow, which gives
        // infinity.
        if (lhs == 0.0f && r < 0.0f && std::isfinite(r)) {
            kr_raise_ZeroDivisionError(KR_ERROR_TEXT("0.0 to a negative power"));
        }
        // A negative base with a fractional exponent has a complex result, as in (-8.0) ** 0.5.
        // The test r == r keeps NaN out, which would otherwise differ from its own floor; infinite
        // exponents equal theirs and go to pow.
        if (lhs < 0.0f && r == r && r != std::floor(r)) {
            kr_float_t re, im;
            kr_complex_power(lhs, 0.0f, r, 0.0f, &re, &im);
            return kr_obj_new_complex(re, im);
        }
        return kr_obj_new_float(std::pow(lhs, r));
    default:
        return KR_OBJ_NULL;
    }
}

// Equality is flagged as not reflexive because NaN differs from itself, and as open to other types
// because floats compare with bools, ints and complex numbers.
constinit const kr_obj_type_t kr_type_float = {
    {&kr_type_type}, KR_TYPE_FLAG_EQ_NOT_REFLEXIVE | KR_TYPE_FLAG_EQ_OTHER_TYPES | KR_TYPE_FLAG_JSON, KR_QSTR_float,
    KR_TYPE_SLOTS(float_make_new, float_print, float_unary_op, float_binary_op)};
