// Generic unary and binary operations and the raise helpers. Small ints are
// handled inline (they never allocate unless a result overflows); every
// other value goes through its type's slots, with the in-place -> plain ->
// reflected fallbacks of binary operators.
#include "py/runtime.h"

#include <cmath>

#include "py/nlr.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime_engine.h"

// ---------------------------------------------------------------------------
// Operator names.
// ---------------------------------------------------------------------------
namespace {

// Indexed directly by the operation's number, so the entries must stand in the order of the enum.
// KR_QSTR_NULL fills the places of operations that have no method name.
constexpr uint16_t unary_op_method_name[] = {
    KR_QSTR___pos__, KR_QSTR___neg__, KR_QSTR___invert__, KR_QSTR_NULL, KR_QSTR___bool__, KR_QSTR___len__,
    KR_QSTR___hash__, KR_QSTR___abs__, KR_QSTR___int__, KR_QSTR___float__, KR_QSTR___complex__, KR_QSTR_NULL,
};
// Catches an operation added without a name, as long as KR_UNARY_OP_SIZEOF stays the last one; it
// does not notice two entries that changed places.
static_assert(sizeof(unary_op_method_name) / sizeof(unary_op_method_name[0]) == KR_UNARY_OP_SIZEOF + 1);

// Filled by enum name instead of by position, so renumbering the operators cannot shift a name.
// The braces zero the array first: an operator not assigned here, such as KR_BINARY_OP_IS or most
// in-place ones, reads as 0, meaning it has no method of its own.
constexpr std::array<uint16_t, KR_BINARY_OP_IS_NOT + 1> make_binary_op_method_names() {
    std::array<uint16_t, KR_BINARY_OP_IS_NOT + 1> n{};
    n[KR_BINARY_OP_LESS] = KR_QSTR___lt__;
    n[KR_BINARY_OP_MORE] = KR_QSTR___gt__;
    n[KR_BINARY_OP_EQUAL] = KR_QSTR___eq__;
    n[KR_BINARY_OP_LESS_EQUAL] = KR_QSTR___le__;
    n[KR_BINARY_OP_MORE_EQUAL] = KR_QSTR___ge__;
    n[KR_BINARY_OP_NOT_EQUAL] = KR_QSTR___ne__;
    n[KR_BINARY_OP_INPLACE_ADD] = KR_QSTR___iadd__;
    n[KR_BINARY_OP_INPLACE_SUBTRACT] = KR_QSTR___isub__;
    n[KR_BINARY_OP_OR] = KR_QSTR___or__;
    n[KR_BINARY_OP_XOR] = KR_QSTR___xor__;
    n[KR_BINARY_OP_AND] = KR_QSTR___and__;
    n[KR_BINARY_OP_LSHIFT] = KR_QSTR___lshift__;
    n[KR_BINARY_OP_RSHIFT] = KR_QSTR___rshift__;
    n[KR_BINARY_OP_ADD] = KR_QSTR___add__;
    n[KR_BINARY_OP_SUBTRACT] = KR_QSTR___sub__;
    n[KR_BINARY_OP_MULTIPLY] = KR_QSTR___mul__;
    n[KR_BINARY_OP_MAT_MULTIPLY] = KR_QSTR___matmul__;
    n[KR_BINARY_OP_FLOOR_DIVIDE] = KR_QSTR___floordiv__;
    n[KR_BINARY_OP_TRUE_DIVIDE] = KR_QSTR___truediv__;
    n[KR_BINARY_OP_MODULO] = KR_QSTR___mod__;
    n[KR_BINARY_OP_POWER] = KR_QSTR___pow__;
    n[KR_BINARY_OP_DIVMOD] = KR_QSTR___divmod__;
    n[KR_BINARY_OP_CONTAINS] = KR_QSTR___contains__;
    n[KR_BINARY_OP_REVERSE_OR] = KR_QSTR___ror__;
    n[KR_BINARY_OP_REVERSE_XOR] = KR_QSTR___rxor__;
    n[KR_BINARY_OP_REVERSE_AND] = KR_QSTR___rand__;
    n[KR_BINARY_OP_REVERSE_LSHIFT] = KR_QSTR___rlshift__;
    n[KR_BINARY_OP_REVERSE_RSHIFT] = KR_QSTR___rrshift__;
    n[KR_BINARY_OP_REVERSE_ADD] = KR_QSTR___radd__;
    n[KR_BINARY_OP_REVERSE_SUBTRACT] = KR_QSTR___rsub__;
    n[KR_BINARY_OP_REVERSE_MULTIPLY] = KR_QSTR___rmul__;
    n[KR_BINARY_OP_REVERSE_MAT_MULTIPLY] = KR_QSTR___rmatmul__;
    n[KR_BINARY_OP_REVERSE_FLOOR_DIVIDE] = KR_QSTR___rfloordiv__;
    n[KR_BINARY_OP_REVERSE_TRUE_DIVIDE] = KR_QSTR___rtruediv__;
    n[KR_BINARY_OP_REVERSE_MODULO] = KR_QSTR___rmod__;
    n[KR_BINARY_OP_REVERSE_POWER] = KR_QSTR___rpow__;
    return n;
}
constexpr std::array<uint16_t, KR_BINARY_OP_IS_NOT + 1> binary_op_method_name = make_binary_op_method_names();

} // namespace

// The bound matches the last table entry; a number beyond it gives 0, the same answer as for an
// operation without a method.
qstr kr_unary_op_method_name(kr_unary_op_t op) { return op <= KR_UNARY_OP_SIZEOF ? unary_op_method_name[op] : 0; }

qstr kr_binary_op_method_name(kr_binary_op_t op) {
    return op <= KR_BINARY_OP_IS_NOT ? binary_op_method_name[op] : 0;
}

// ---------------------------------------------------------------------------
// Unary operations.
// ---------------------------------------------------------------------------
namespace {

// Out of line, so that the word comparisons in kr_unary_op do not pay for the frame this call
// needs.
__attribute__((noinline)) kr_obj_t not_of_object(kr_obj_t arg) { return kr_obj_new_bool(!kr_obj_is_true(arg)); }

// Every operation but `not`.
__attribute__((noinline)) kr_obj_t unary_op_general(kr_unary_op_t op, kr_obj_t arg) {
    // Small ints run from -2^30 to 2^30 - 1. An int serves as its own hash and its own int
    // conversion, so those cases hand back the argument itself.
    if (kr_obj_is_small_int(arg)) {
        kr_int_t v = kr_obj_small_int_value(arg);
        switch (op) {
        case KR_UNARY_OP_POSITIVE:
        case KR_UNARY_OP_HASH:
        case KR_UNARY_OP_INT_MAYBE:
            return arg;
        case KR_UNARY_OP_NEGATIVE:
            return kr_obj_new_int(-v); // -(-2^30) leaves the small-int range
        case KR_UNARY_OP_ABS:
            // Goes through kr_obj_new_int for the same reason as negation: abs(-2^30) is 2^30, one
            // more than the greatest small int.
            return v >= 0 ? arg : kr_obj_new_int(-v);
        case KR_UNARY_OP_INVERT:
            // ~v is -v - 1, which maps the small-int range onto itself (2^30 - 1 becomes -2^30),
            // so no range check is needed.
            return kr_obj_new_small_int(~v);
        case KR_UNARY_OP_BOOL:
            return kr_obj_new_bool(v != 0);
        default:
            break; // handled by int's own slot below
        }
    }
    // An interned string and a heap string of equal text must hash alike, or a lookup would miss
    // one given the other. Both therefore use the 8-bit qstr_compute_hash, read from the pool for
    // a qstr and from the object otherwise.
    if (op == KR_UNARY_OP_HASH) {
        if (kr_obj_is_qstr(arg)) {
            return kr_obj_new_small_int(qstr_hash(kr_obj_qstr_value(arg)));
        }
        if (kr_obj_is_obj(arg) && arg != KR_OBJ_NULL) {
            const kr_obj_type_t *t = kr_obj_get_type(arg);
            if (t == &kr_type_str || t == &kr_type_bytes) {
                kr_obj_str_t *s = kr_obj_to_ptr<kr_obj_str_t>(arg);
                // Zero marks a hash not yet computed. qstr_compute_hash does not return 0, so the
                // value is worked out once and then kept in the object.
                if (s->hash == 0) {
                    s->hash = qstr_compute_hash(s->data, s->len);
                }
                return kr_obj_new_small_int(kr_int_t(s->hash));
            }
        }
    }
    const kr_obj_type_t *type = kr_obj_get_type(arg);
    if (KR_TYPE_HAS_SLOT(type, unary_op)) {
        // A slot answers KR_OBJ_NULL to decline, and the defaults below then decide. For a hash
        // this matters: a type whose slot declines is unhashable, while a type without the slot is
        // hashed by its object word.
        kr_obj_t result = KR_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != KR_OBJ_NULL) {
            return result;
        }
    } else if (op == KR_UNARY_OP_HASH) {
        // Hashed by identity.
        return kr_obj_new_small_int(kr_int_t(arg));
    }
    // Defaults for what the type left unanswered. An object without a truth test counts as true,
    // and the three MAYBE conversions return null so that the caller can choose what to do;
    // everything else raises TypeError.
    switch (op) {
    case KR_UNARY_OP_BOOL:
        return kr_const_true;
    case KR_UNARY_OP_INT_MAYBE:
    case KR_UNARY_OP_FLOAT_MAYBE:
    case KR_UNARY_OP_COMPLEX_MAYBE:
        return KR_OBJ_NULL;
    case KR_UNARY_OP_HASH:
        kr_raise_TypeError_varg(KR_ERROR_TEXT("unhashable type: '%q'"), qstr(type->name));
    default:
        kr_raise_TypeError_varg(KR_ERROR_TEXT("unsupported type for %q: '%q'"), kr_unary_op_method_name(op),
                                qstr(type->name));
    }
}

} // namespace

// `not` is what the interpreter sends here most (flags and None tests): the
// truth of bools, None and small ints is read from their words at once.
kr_obj_t kr_unary_op(kr_unary_op_t op, kr_obj_t arg) {
    if (op != KR_UNARY_OP_NOT) {
        return unary_op_general(op, arg);
    }
    if (arg == kr_const_true) {
        return kr_const_false;
    }
    if (arg == kr_const_false || arg == kr_const_none) {
        return kr_const_true;
    }
    if (kr_obj_is_small_int(arg)) {
        // Compares whole words without decoding: the small int 0 has exactly one representation.
        return kr_obj_new_bool(arg == kr_obj_new_small_int(0));
    }
    return not_of_object(arg);
}

// ---------------------------------------------------------------------------
// Binary operations.
// ---------------------------------------------------------------------------
namespace {

[[noreturn]] void unsupported_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    kr_raise_TypeError_varg(KR_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), kr_binary_op_method_name(op),
                            kr_obj_get_type_qstr(lhs), kr_obj_get_type_qstr(rhs));
}

// The operation on an int object in place of the small int [lhs], for
// results outside the small-int range.
kr_obj_t int_object_path(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    // No other operand is tried after this call, so a null answer becomes the TypeError here. The
    // callers pass their original operands, not a partly computed result.
    kr_obj_t r = kr_obj_int_binary_op(op, lhs, rhs);
    if (r == KR_OBJ_NULL) {
        unsupported_binary_op(op, lhs, rhs);
    }
    return r;
}

// C++ division rounds toward zero, Python's toward minus infinity, so an inexact quotient of
// operands with different signs is lowered by one: -7 / 2 gives -3 with a remainder, hence -4. The
// divisor must not be 0. The result can leave the small-int range: -2^30 by -1 is 2^30.
kr_int_t floor_div(kr_int_t a, kr_int_t b) {
    kr_int_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// The remainder that belongs to floor_div: it takes the sign of the divisor. For -7 and 2, C++
// gives -1, which becomes 1, and -4 * 2 + 1 is -7 again. Its magnitude stays below that of b, so
// it fits a small int.
kr_int_t floor_mod(kr_int_t a, kr_int_t b) {
    kr_int_t r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    return r;
}

[[noreturn]] void divide_by_zero() { kr_raise_ZeroDivisionError(KR_ERROR_TEXT("divide by zero")); }

// The comparison [op] (up to NOT_EQUAL) with its operands swapped: a < b is b > a.
kr_binary_op_t swapped_comparison(kr_binary_op_t op) {
    // Indexed by the operation itself, so the six comparisons must be numbered 0 to 5 in the order
    // less, more, equal, less-equal, more-equal, not-equal. 3 < 2.5 is thus asked as 2.5 > 3.
    constexpr kr_binary_op_t swapped[] = {KR_BINARY_OP_MORE,       KR_BINARY_OP_LESS,       KR_BINARY_OP_EQUAL,
                                          KR_BINARY_OP_MORE_EQUAL, KR_BINARY_OP_LESS_EQUAL, KR_BINARY_OP_NOT_EQUAL};
    return swapped[op];
}

// Both operands must be small ints. Results that can outgrow the range go through kr_obj_new_int,
// kr_obj_new_int_from_ll or the int object path; kr_obj_new_small_int is used only where the value
// is known to fit. Equality is not handled, since kr_binary_op answers it before coming here.
kr_obj_t small_int_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    const kr_int_t a = kr_obj_small_int_value(lhs);
    const kr_int_t b = kr_obj_small_int_value(rhs);
    kr_int_t r;
    switch (op) {
    case KR_BINARY_OP_LESS:
        return kr_obj_new_bool(a < b);
    case KR_BINARY_OP_MORE:
        return kr_obj_new_bool(a > b);
    case KR_BINARY_OP_LESS_EQUAL:
        return kr_obj_new_bool(a <= b);
    case KR_BINARY_OP_MORE_EQUAL:
        return kr_obj_new_bool(a >= b);
    case KR_BINARY_OP_OR:
    case KR_BINARY_OP_INPLACE_OR:
        // Both values are sign-extended from 31 bits, and or, xor and and keep the copies of the
        // sign bit equal, so the result fits without a check.
        return kr_obj_new_small_int(a | b);
    case KR_BINARY_OP_XOR:
    case KR_BINARY_OP_INPLACE_XOR:
        return kr_obj_new_small_int(a ^ b);
    case KR_BINARY_OP_AND:
    case KR_BINARY_OP_INPLACE_AND:
        return kr_obj_new_small_int(a & b);
    case KR_BINARY_OP_LSHIFT:
    case KR_BINARY_OP_INPLACE_LSHIFT:
        if (b < 0) {
            kr_raise_ValueError(KR_ERROR_TEXT("negative shift count"));
        }
        if (b < 32) {
            r = kr_int_t(kr_uint_t(a) << b);
            // Shifting back detects lost bits, and the second test a result that kept its bits but
            // is too large. 3 << 30 comes back as -1 and fails the first; 1 << 30 comes back as 1
            // but fails the second, being 2^30.
            if ((r >> b) == a && kr_small_int_fits(r)) {
                return kr_obj_new_small_int(r);
            }
        }
        return int_object_path(op, lhs, rhs);
    case KR_BINARY_OP_RSHIFT:
    case KR_BINARY_OP_INPLACE_RSHIFT:
        if (b < 0) {
            kr_raise_ValueError(KR_ERROR_TEXT("negative shift count"));
        }
        return kr_obj_new_small_int(a >> (b >= 32 ? 31 : b));
    case KR_BINARY_OP_ADD:
    case KR_BINARY_OP_INPLACE_ADD:
        // The sum of two small ints lies between -2^31 and 2^31 - 2, so it cannot overflow a
        // 32-bit word; kr_obj_new_int takes care of sums beyond the small-int range. The same
        // holds for the difference below.
        return kr_obj_new_int(a + b);
    case KR_BINARY_OP_SUBTRACT:
    case KR_BINARY_OP_INPLACE_SUBTRACT:
        return kr_obj_new_int(a - b);
    case KR_BINARY_OP_MULTIPLY:
    case KR_BINARY_OP_INPLACE_MULTIPLY:
        // Two 31-bit factors: the product fits 62 bits, made an int object at once.
        return kr_obj_new_int_from_ll((long long)a * b);
    case KR_BINARY_OP_FLOOR_DIVIDE:
    case KR_BINARY_OP_INPLACE_FLOOR_DIVIDE:
        if (b == 0) {
            divide_by_zero();
        }
        return kr_obj_new_int(floor_div(a, b));
    case KR_BINARY_OP_MODULO:
    case KR_BINARY_OP_INPLACE_MODULO:
        if (b == 0) {
            divide_by_zero();
        }
        return kr_obj_new_small_int(floor_mod(a, b));
    case KR_BINARY_OP_TRUE_DIVIDE:
    case KR_BINARY_OP_INPLACE_TRUE_DIVIDE:
        if (b == 0) {
            divide_by_zero();
        }
        return kr_obj_new_float(kr_float_t(a) / kr_float_t(b));
    case KR_BINARY_OP_POWER:
    case KR_BINARY_OP_INPLACE_POWER: {
        // A negative exponent gives a float, so 2 ** -1 is 0.5; a zero base has no such value and
        // raises first.
        if (b < 0) {
            if (a == 0) {
                kr_raise_ZeroDivisionError(KR_ERROR_TEXT("0.0 to a negative power"));
            }
            return kr_obj_new_float(powf(kr_float_t(a), kr_float_t(b)));
        }
        kr_int_t base = a;
        kr_int_t exp = b;
        kr_int_t result = 1;
        // Square and multiply, one bit of the exponent per round. For 3 ** 5 the result becomes 3,
        // the base goes 9 then 81, and the last bit gives 3 * 81 = 243. An exponent of 0 skips the
        // loop and leaves 1. Any value outside the small ints abandons the loop, and the int
        // object path starts over from the original operands.
        while (exp > 0) {
            if ((exp & 1) && (__builtin_mul_overflow(result, base, &result) || !kr_small_int_fits(result))) {
                return int_object_path(op, lhs, rhs);
            }
            exp >>= 1;
            // The base is squared only while bits remain. Without that test 40000 ** 1 would take
            // the slow path because of a square, 1600000000, that nobody uses.
            if (exp > 0 && (__builtin_mul_overflow(base, base, &base) || !kr_small_int_fits(base))) {
                return int_object_path(op, lhs, rhs);
            }
        }
        return kr_obj_new_small_int(result);
    }
    case KR_BINARY_OP_DIVMOD: {
        if (b == 0) {
            divide_by_zero();
        }
        // divmod(-7, 2) gives (-4, 1). Only the quotient can leave the small-int range, so only it
        // goes through kr_obj_new_int.
        kr_obj_t parts[2] = {kr_obj_new_int(floor_div(a, b)), kr_obj_new_small_int(floor_mod(a, b))};
        return kr_obj_new_tuple(2, parts);
    }
    default:
        unsupported_binary_op(op, lhs, rhs);
    }
}

// Floor division and modulo of an int object by a small int [b], in double
// words when the int object fits them (as after a small-int product that
// overflowed): no digit arrays, and a small remainder never allocates. Null
// for the int type's own path: wider values, and a zero divisor it reports.
kr_obj_t int_object_div_mod_small(kr_binary_op_t op, kr_obj_t lhs, kr_int_t b) {
    long long a;
    // INT64_MIN is turned away because dividing it by -1 would overflow the double word.
    if (b == 0 || !kr_obj_int_get_ll_maybe(lhs, &a) || a == INT64_MIN) {
        return KR_OBJ_NULL;
    }
    long long q = a / b, r = a % b;
    // Quotient and remainder are floored together, so that q * b + r stays equal to a. For
    // 5000000000 and -3 the division gives -1666666666 and 2, corrected to -1666666667 and -1.
    if (r != 0 && ((r < 0) != (b < 0))) {
        q -= 1;
        r += b;
    }
    if (op == KR_BINARY_OP_MODULO || op == KR_BINARY_OP_INPLACE_MODULO) {
        return kr_obj_new_small_int(kr_int_t(r));
    }
    return kr_obj_new_int_from_ll(q);
}

// These three tests need each family to be one unbroken run in the enum, with its members in the
// same order. binary_op_general relies on this when it steps from one family to the next by adding
// a fixed offset.
bool is_inplace(kr_binary_op_t op) { return op >= KR_BINARY_OP_INPLACE_OR && op <= KR_BINARY_OP_INPLACE_POWER; }
bool is_plain(kr_binary_op_t op) { return op >= KR_BINARY_OP_OR && op <= KR_BINARY_OP_POWER; }
bool is_reflected(kr_binary_op_t op) { return op >= KR_BINARY_OP_REVERSE_OR && op <= KR_BINARY_OP_REVERSE_POWER; }

// The right side is an exception type or a tuple of them; anything else raises TypeError. Items
// are checked one at a time, so a wrong item after a match goes unnoticed, a nested tuple is
// refused, and an empty tuple matches nothing.
bool exception_match(kr_obj_t lhs, kr_obj_t rhs) {
    if (kr_obj_is_exception_type(rhs)) {
        return kr_obj_exception_match(lhs, rhs);
    }
    if (kr_obj_is_exact_type(rhs, &kr_type_tuple)) {
        const kr_obj_tuple_t *t = kr_obj_to_ptr<const kr_obj_tuple_t>(rhs);
        for (size_t i = 0; i < t->len; ++i) {
            if (!kr_obj_is_exception_type(t->items[i])) {
                unsupported_binary_op(KR_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
            }
            if (kr_obj_exception_match(lhs, t->items[i])) {
                return true;
            }
        }
        return false;
    }
    unsupported_binary_op(KR_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
}

// Every operation but == and !=.
__attribute__((noinline)) kr_obj_t binary_op_general(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    switch (op) {
    case KR_BINARY_OP_IS:
        return kr_obj_new_bool(lhs == rhs);
    case KR_BINARY_OP_IS_NOT:
        return kr_obj_new_bool(lhs != rhs);
    case KR_BINARY_OP_NOT_IN:
        // Asks the whole `in` operation again and negates its truth, so both operators share the
        // same fallbacks.
        return kr_obj_new_bool(!kr_obj_is_true(kr_binary_op(KR_BINARY_OP_IN, lhs, rhs)));
    case KR_BINARY_OP_EXCEPTION_MATCH:
        return kr_obj_new_bool(exception_match(lhs, rhs));
    default:
        break;
    }

    if (op == KR_BINARY_OP_IN) {
        // The container answers: it becomes the left operand.
        op = KR_BINARY_OP_CONTAINS;
        // From here on lhs is the container and rhs the value sought. Because the small-int tests
        // hang on the else, the 3 in `3 in x` is not taken for the left operand of arithmetic.
        kr_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    } else if (kr_obj_is_small_int(lhs)) {
        if (kr_obj_is_small_int(rhs)) {
            return small_int_binary_op(op, lhs, rhs);
        }
        kr_obj_t r = KR_OBJ_NULL;
        if (kr_obj_is_float(rhs)) {
            // A comparison is asked of the float with the operands swapped:
            // it orders an int exactly, which a conversion to float would not.
            r = op <= KR_BINARY_OP_NOT_EQUAL
                    ? kr_obj_float_binary_op(swapped_comparison(op), kr_obj_float_get(rhs), lhs)
                    : kr_obj_float_binary_op(op, kr_float_t(kr_obj_small_int_value(lhs)), rhs);
            if (r == KR_OBJ_NULL) {
                unsupported_binary_op(op, lhs, rhs);
            }
            return r;
        }
        if (kr_obj_is_exact_type(rhs, &kr_type_complex)) {
            // The small int enters as a complex number with imaginary part 0. As with floats
            // above, a refusal raises at once and the loop below is not reached.
            r = kr_obj_complex_binary_op(op, kr_float_t(kr_obj_small_int_value(lhs)), 0.0f, rhs);
            if (r == KR_OBJ_NULL) {
                unsupported_binary_op(op, lhs, rhs);
            }
            return r;
        }
    }

    // Only an exact int takes this shortcut; an instance of a subclass goes to the loop, where its
    // own type is asked. A null result also falls through to the loop.
    if (kr_obj_is_small_int(rhs) && (op == KR_BINARY_OP_MODULO || op == KR_BINARY_OP_INPLACE_MODULO ||
                                     op == KR_BINARY_OP_FLOOR_DIVIDE || op == KR_BINARY_OP_INPLACE_FLOOR_DIVIDE) &&
        kr_obj_is_exact_type(lhs, &kr_type_int)) {
        kr_obj_t r = int_object_div_mod_small(op, lhs, kr_obj_small_int_value(rhs));
        if (r != KR_OBJ_NULL) {
            return r;
        }
    }

    // Each pass asks the type of the current left operand. If it has no slot or declines, an
    // in-place operation is retried as the plain one, 13 further on in the enum, and a plain one
    // as its reflected form, 15 further on, with the operands swapped. So a += b can try __iadd__
    // and __add__ of a, then __radd__ of b. An operation outside those two ranges ends the loop.
    for (;;) {
        const kr_obj_type_t *type = kr_obj_get_type(lhs);
        if (KR_TYPE_HAS_SLOT(type, binary_op)) {
            kr_obj_t r = KR_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
            if (r != KR_OBJ_NULL) {
                return r;
            }
        }
        if (is_inplace(op)) {
            op = kr_binary_op_t(op + 13);
        } else if (is_plain(op)) {
            op = kr_binary_op_t(op + 15);
            kr_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
        } else {
            break;
        }
    }
    // Undoes the last step, so that the error names the plain operator and lists the operands in
    // their written order: a failed 1 + x is reported as __add__ with the int first.
    if (is_reflected(op)) {
        op = kr_binary_op_t(op - 15);
        kr_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    if (op == KR_BINARY_OP_CONTAINS) {
        // Search by iteration; lhs is the container.
        kr_obj_iter_buf_t iter_buf;
        kr_obj_t iter = kr_getiter(lhs, &iter_buf);
        // Stops at the first item equal to the value and does not touch the rest, so part of an
        // iterator may be left unread. An empty container gives false.
        for (kr_obj_t item; (item = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION;) {
            if (kr_obj_equal(item, rhs)) {
                return kr_const_true;
            }
        }
        return kr_const_false;
    }
    if (op == KR_BINARY_OP_CONTAINS) {
        // Reported with the operands as the user wrote them (value in container).
        kr_raise_TypeError_varg(KR_ERROR_TEXT("'%q' object isn't iterable"), kr_obj_get_type_qstr(lhs));
    }
    unsupported_binary_op(op, lhs, rhs);
}

// A float's arithmetic the interpreter does not do inline (**, //, %): its
// type's operation straight, as the general path would ask it first; an
// operand it does not take goes on to that path.
__attribute__((noinline)) kr_obj_t binary_op_float_first(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    // The in-place and plain runs are adjacent, so one range test covers both. When the float
    // operation declines, the general path starts with the unchanged operands and still tries the
    // reflected form.
    if (op >= KR_BINARY_OP_INPLACE_OR && op <= KR_BINARY_OP_POWER) {
        if (kr_obj_t r = kr_obj_float_binary_op(op, kr_obj_float_get(lhs), rhs); r != KR_OBJ_NULL) {
            return r;
        }
    }
    return binary_op_general(op, lhs, rhs);
}

} // namespace

// Equality, the shifts of small ints and float powers are most of what
// reaches here from the interpreter (its inline paths take the other
// small-int and float arithmetic and comparisons): they are done at once,
// without the general operation's frame. A shift with a negative count or a
// result beyond the small ints is left to it.
kr_obj_t kr_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    if (op == KR_BINARY_OP_EQUAL || op == KR_BINARY_OP_NOT_EQUAL) {
        return kr_obj_equal_not_equal(op, lhs, rhs);
    }
    // One test for two operands: the tag is the lowest bit, and it survives the `and` only if both
    // words have it.
    if (kr_obj_is_small_int(lhs & rhs)) {
        // Worked on the words: a small int v is the word 2v + 1.
        const kr_int_t b = kr_obj_small_int_value(rhs);
        if ((op == KR_BINARY_OP_RSHIFT || op == KR_BINARY_OP_INPLACE_RSHIFT) && b >= 0) {
            // (2v + 1) >> (b + 1) is v >> b; counts of 30 or more leave the sign.
            const int c = b >= 30 ? 31 : int(b) + 1;
            // For -5 >> 1 the word is -9; shifted by 2 it is -3, the wanted result, and tagging it
            // again gives the word -5.
            return kr_obj_t(((kr_int_t(lhs) >> c) << 1) | 1);
        }
        if ((op == KR_BINARY_OP_LSHIFT || op == KR_BINARY_OP_INPLACE_LSHIFT) && b >= 0 && b < 32) {
            // 2v << b without a lost bit is 2(v << b), which then fits a small int.
            const kr_int_t twice = kr_int_t(lhs - 1);
            const kr_int_t r = kr_int_t(kr_uint_t(twice) << b);
            // For 5 << 2 the doubled value 10 becomes 40, shifts back to 10, and is tagged as 41,
            // the word of 20. For 2^29 << 1 the doubled value 2^30 wraps to -2^31, which does not
            // shift back, so the general operation makes an int object.
            if ((r >> b) == twice) {
                return kr_obj_t(r) | 1;
            }
        }
        return binary_op_general(op, lhs, rhs);
    }
    if (kr_obj_is_float(lhs)) {
        return binary_op_float_first(op, lhs, rhs);
    }
    return binary_op_general(op, lhs, rhs);
}

// ---------------------------------------------------------------------------
// Raise helpers.
// ---------------------------------------------------------------------------
void kr_raise_obj(kr_obj_t exc) { nlr_jump(kr_obj_to_ptr(exc)); }

void kr_raise_type(const kr_obj_type_t *exc_type) { kr_raise_obj(kr_obj_new_exception(exc_type)); }

void kr_raise_type_arg(const kr_obj_type_t *exc_type, kr_obj_t arg) {
    kr_raise_obj(kr_obj_new_exception_args(exc_type, 1, &arg));
}

// Control leaves through kr_raise_obj and does not come back, so the null case needs no return
// before the next statement. A null message gives an exception without arguments.
void kr_raise_msg(const kr_obj_type_t *exc_type, kr_rom_error_text_t msg) {
    if (msg == nullptr) {
        kr_raise_type(exc_type);
    }
    kr_raise_obj(kr_obj_new_exception_msg(exc_type, msg));
}

void kr_raise_msg_vlist(const kr_obj_type_t *exc_type, kr_rom_error_text_t fmt, va_list args) {
    kr_raise_obj(kr_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void kr_raise_msg_varg(const kr_obj_type_t *exc_type, kr_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The exception is built first and raised last, because va_end has to run before the jump
    // leaves this function.
    kr_obj_t exc = kr_obj_new_exception_msg_vlist(exc_type, fmt, args);
    va_end(args);
    kr_raise_obj(exc);
}

void kr_raise_msg_str(const kr_obj_type_t *exc_type, const char *text) {
    if (text == nullptr) {
        kr_raise_type(exc_type);
    }
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    kr_raise_msg_varg(exc_type, KR_ERROR_TEXT("%s"), text);
}

void kr_raise_ValueError(kr_rom_error_text_t msg) { kr_raise_msg(&kr_type_ValueError, msg); }
void kr_raise_TypeError(kr_rom_error_text_t msg) { kr_raise_msg(&kr_type_TypeError, msg); }
void kr_raise_AttributeError(kr_rom_error_text_t msg) { kr_raise_msg(&kr_type_AttributeError, msg); }
void kr_raise_RuntimeError(kr_rom_error_text_t msg) { kr_raise_msg(&kr_type_RuntimeError, msg); }
void kr_raise_IndexError(kr_rom_error_text_t msg) { kr_raise_msg(&kr_type_IndexError, msg); }
void kr_raise_NotImplementedError(kr_rom_error_text_t msg) { kr_raise_msg(&kr_type_NotImplementedError, msg); }
void kr_raise_ZeroDivisionError(kr_rom_error_text_t msg) { kr_raise_msg(&kr_type_ZeroDivisionError, msg); }
void kr_raise_OSError_msg(kr_rom_error_text_t msg) { kr_raise_msg(&kr_type_OSError, msg); }

// A variadic function cannot pass its arguments on to another one through `...`, so each of these
// helpers gets its own body, with the same order of steps as kr_raise_msg_varg.
#define KR_DEFINE_RAISE_VARG(name, type)                     \
    void name(kr_rom_error_text_t fmt, ...) {                \
        va_list args;                                        \
        va_start(args, fmt);                                 \
        kr_obj_t exc = kr_obj_new_exception_msg_vlist(type, fmt, args); \
        va_end(args);                                        \
        kr_raise_obj(exc);                                   \
    }
KR_DEFINE_RAISE_VARG(kr_raise_ValueError_varg, &kr_type_ValueError)
KR_DEFINE_RAISE_VARG(kr_raise_TypeError_varg, &kr_type_TypeError)
KR_DEFINE_RAISE_VARG(kr_raise_RuntimeError_varg, &kr_type_RuntimeError)
KR_DEFINE_RAISE_VARG(kr_raise_IndexError_varg, &kr_type_IndexError)
KR_DEFINE_RAISE_VARG(kr_raise_NotImplementedError_varg, &kr_type_NotImplementedError)
KR_DEFINE_RAISE_VARG(kr_raise_OverflowError_varg, &kr_type_OverflowError)
#undef KR_DEFINE_RAISE_VARG

void kr_raise_StopIteration(kr_obj_t arg) {
    // Null means that no value was given, which differs from None: None is an object and becomes
    // the exception's argument.
    if (arg == KR_OBJ_NULL) {
        kr_raise_type(&kr_type_StopIteration);
    }
    kr_raise_type_arg(&kr_type_StopIteration, arg);
}

void kr_raise_OSError(int errno_) { kr_raise_type_arg(&kr_type_OSError, kr_obj_new_small_int(errno_)); }

void kr_raise_OSError_errno_str(int errno_, kr_obj_t str) {
    // The error number must come first and the text second, as Python code reads them from the
    // arguments of an OSError.
    kr_obj_t args[2] = {kr_obj_new_small_int(errno_), str};
    kr_raise_obj(kr_obj_new_exception_args(&kr_type_OSError, 2, args));
}

void kr_raise_TypeError_int_conversion(kr_obj_t arg) {
    kr_raise_TypeError_varg(KR_ERROR_TEXT("can't convert %q to %q"), kr_obj_get_type_qstr(arg), qstr(KR_QSTR_int));
}

void kr_raise_MemoryError_emergency() {
    // Uses the one exception object held in the interpreter state, so raising it takes no memory
    // for a new object. A further emergency initialises the same object again, so whoever still
    // holds the earlier exception sees it change.
    kr_obj_exception_t *exc = &kr_state_ctx.vm.kr_emergency_exception_obj;
    kr_obj_exception_initialize0(exc, &kr_type_MemoryError);
    kr_raise_obj(kr_obj_from_ptr(exc));
}
