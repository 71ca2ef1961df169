// The interpreter pieces the parser tests need: a heap of their own and the
// machine-stack bounds, plus small stand-ins for the number, string, tuple
// and arithmetic services that the parser builds and folds constants with.
// The stand-ins are weak definitions: wherever the real facility is linked
// into the test program, it takes their place.
//
// Stand-in values: small ints and floats in the word; a "big" int is a
// record holding a 64-bit value (arithmetic beyond 64 bits raises
// OverflowError, which the parser treats like any failing fold); str, bytes,
// tuple and complex records have the layouts of the real ones (py/objstr.h,
// py/objtuple.h, py/objcomplex.h).
#pragma once
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <pthread.h>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// A strong definition elsewhere in the program wins at link time without a duplicate-symbol error.
// Several sources that include this header may each emit the weak copy, and the linker keeps one.
#define PARSE_TEST_WEAK __attribute__((weak))

// Construction sets the stack bounds, then the heap, then the interned strings, and destruction
// undoes the last two in reverse. Instances share heap_area and kr_state_ctx, so two must not be
// alive at once.
struct ParseTestEnv {
    static constexpr size_t HEAP_SIZE = 16 * 1024 * 1024;
    alignas(16) static inline byte heap_area[HEAP_SIZE];

    ParseTestEnv() {
        pthread_attr_t attr;
        void *addr = nullptr;
        size_t size = 0;
        // pthread reports the lowest address of the stack, and the stack grows down, so the top is
        // addr + size. The limit keeps 64 KiB in reserve: an 8 MiB stack gives 8388608 - 65536 =
        // 8323072 bytes.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
        kr_state_ctx.thread.stack_top = static_cast<char *>(addr) + size;
        kr_state_ctx.thread.stack_limit = size - 64 * 1024;
        gc_init(heap_area, heap_area + HEAP_SIZE);
        qstr_init();
    }
    ~ParseTestEnv() {
        qstr_reset();
        gc_deinit();
    }
    // Starts over with a heap of [size] bytes (a board-sized heap makes
    // running out of memory quick).
    void restart_with_heap(size_t size) {
        // The old heap is torn down completely before its memory is handed out again, so objects
        // and interned strings from before the call must not be used afterwards. The size must not
        // exceed HEAP_SIZE. The stack bounds stay as the constructor set them.
        qstr_reset();
        gc_deinit();
        gc_init(heap_area, heap_area + size);
        qstr_init();
    }
};

namespace parse_test_standins {

// As in the other records here, base comes first, so a pointer to the record can also be read as a
// pointer to its type header.
struct big_int_t {
    kr_obj_base_t base;
    int64_t value;
};
struct str_t {
    kr_obj_base_t base;
    size_t hash;
    size_t len;
    const byte *data;
};
// The items follow the header in the same allocation, so the block must be sized as the header
// plus n items, as kr_obj_new_tuple does.
struct tuple_t {
    kr_obj_base_t base;
    size_t len;
    kr_obj_t items[];
};
struct complex_t {
    kr_obj_base_t base;
    kr_float_t real;
    kr_float_t imag;
};

[[noreturn]] inline void raise(const kr_obj_type_t *type) {
    kr_raise_obj(kr_obj_new_exception(type));
}

inline void print_float(const kr_print_t *print, kr_float_t f) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.8g", double(f));
    // Text that would read as an int gets ".0", so 3 prints as "3.0". The set ".en" leaves "2.5",
    // "1e+20", "inf" and "nan" as they are.
    if (!strpbrk(buf, ".en")) {
        strcat(buf, ".0");
    }
    kr_print_str(print, buf);
}

} // namespace parse_test_standins

// ---- int --------------------------------------------------------------------------

inline int64_t standin_int_value(kr_obj_t o) {
    // The object is not type-checked: anything that is not a small int is read as a big_int_t, so
    // callers must know they hold an int.
    return kr_obj_is_small_int(o) ? kr_obj_small_int_value(o) : kr_obj_to_ptr<parse_test_standins::big_int_t>(o)->value;
}
inline void standin_int_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t) {
    char buf[32];
    snprintf(buf, sizeof buf, "%" PRId64, standin_int_value(o));
    kr_print_str(print, buf);
}
// Declared ahead because the type table below takes the addresses of both operators, while their
// bodies need the table or helpers that come later.
kr_obj_t kr_obj_int_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs);
inline kr_obj_t standin_int_unary_op(kr_unary_op_t op, kr_obj_t o);
// A const object at namespace scope has internal linkage by default. The extern gives this table
// external linkage, so that a strong definition can replace it and the whole program compares
// against one address.
PARSE_TEST_WEAK extern constinit const kr_obj_type_t kr_type_int = {
    {nullptr}, KR_TYPE_FLAG_JSON, KR_QSTR_int,
    KR_TYPE_SLOTS(standin_int_print, standin_int_unary_op, kr_obj_int_binary_op)};

inline kr_obj_t standin_new_int64(int64_t v) {
    // Values that fit the word never get a record, so a result that shrinks back into range, such
    // as the difference of two equal big ints, is a small int again.
    if (v >= KR_SMALL_INT_MIN && v <= KR_SMALL_INT_MAX) {
        return kr_obj_new_small_int(kr_int_t(v));
    }
    auto *o = static_cast<parse_test_standins::big_int_t *>(
        kr_obj_malloc_helper(sizeof(parse_test_standins::big_int_t), &kr_type_int));
    o->value = v;
    return kr_obj_from_ptr(o);
}
PARSE_TEST_WEAK kr_obj_t kr_obj_new_int(kr_int_t value) { return standin_new_int64(value); }

inline kr_obj_t standin_int_unary_op(kr_unary_op_t op, kr_obj_t o) {
    int64_t v = standin_int_value(o);
    switch (op) {
        case KR_UNARY_OP_POSITIVE: return o;
        case KR_UNARY_OP_NEGATIVE: return standin_new_int64(-v);
        case KR_UNARY_OP_INVERT: return standin_new_int64(~v);
        case KR_UNARY_OP_BOOL: return kr_obj_new_bool(v != 0);
        // A null result says that the operator is not supported, as distinct from raising an
        // error. The other operator functions here follow the same rule.
        default: return KR_OBJ_NULL;
    }
}

// ---- float and complex ------------------------------------------------------------

inline void standin_float_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t) {
    parse_test_standins::print_float(print, kr_obj_float_get(o));
}
inline kr_obj_t standin_float_unary_op(kr_unary_op_t op, kr_obj_t o) {
    switch (op) {
        case KR_UNARY_OP_POSITIVE: return o;
        case KR_UNARY_OP_NEGATIVE: return kr_obj_new_float(-kr_obj_float_get(o));
        case KR_UNARY_OP_BOOL: return kr_obj_new_bool(kr_obj_float_get(o) != 0);
        default: return KR_OBJ_NULL;
    }
}
kr_obj_t kr_obj_float_binary_op(kr_binary_op_t op, kr_float_t lhs, kr_obj_t rhs);
inline kr_obj_t standin_float_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    // Only the left side is unwrapped. The right side stays an object because it may be a float,
    // an int or something unsupported, which the callee sorts out.
    return kr_obj_float_binary_op(op, kr_obj_float_get(lhs), rhs);
}
PARSE_TEST_WEAK extern constinit const kr_obj_type_t kr_type_float = {
    {nullptr}, 0x080c, KR_QSTR_float,
    KR_TYPE_SLOTS(standin_float_print, standin_float_unary_op, standin_float_binary_op)};

inline void standin_complex_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t) {
    auto *c = kr_obj_to_ptr<parse_test_standins::complex_t>(o);
    // A zero real part is left out along with the parentheses: 0 and 2 print as "2j", while 1 and
    // 2 print as "(1.0+2j)". The imaginary part skips print_float and so gets no ".0".
    if (c->real != 0) {
        kr_print_str(print, "(");
        parse_test_standins::print_float(print, c->real);
        kr_print_str(print, "+");
    }
    char buf[40];
    snprintf(buf, sizeof buf, "%.8g", double(c->imag));
    kr_print_str(print, buf);
    kr_print_str(print, c->real != 0 ? "j)" : "j");
}
PARSE_TEST_WEAK extern constinit const kr_obj_type_t kr_type_complex = {
    {nullptr}, 0x000c, KR_QSTR_complex, KR_TYPE_SLOTS(standin_complex_print)};

inline kr_obj_t standin_new_complex(kr_float_t real, kr_float_t imag) {
    auto *c = static_cast<parse_test_standins::complex_t *>(
        kr_obj_malloc_helper(sizeof(parse_test_standins::complex_t), &kr_type_complex));
    c->real = real;
    c->imag = imag;
    return kr_obj_from_ptr(c);
}

// ---- str and bytes ----------------------------------------------------------------

inline void standin_str_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t) {
    size_t len;
    const byte *data;
    // An interned string is not a pointer to a record, so this test has to come before anything is
    // dereferenced.
    if (kr_obj_is_qstr(o)) {
        data = qstr_data(kr_obj_qstr_value(o), &len);
    } else {
        auto *s = kr_obj_to_ptr<parse_test_standins::str_t>(o);
        if (s->base.type == &kr_type_bytes) {
            kr_print_str(print, "b");
        }
        data = s->data;
        len = s->len;
    }
    kr_print_str(print, "'");
    // The text is written by length and without escaping, so zero bytes do not cut it short.
    print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
    kr_print_str(print, "'");
}
inline kr_obj_t standin_str_unary_op(kr_unary_op_t op, kr_obj_t o) {
    if (op != KR_UNARY_OP_LEN) {
        return KR_OBJ_NULL;
    }
    // One function serves str and bytes because both use the str_t layout; the length counts
    // bytes, not characters.
    size_t len = kr_obj_is_qstr(o) ? qstr_len(kr_obj_qstr_value(o)) : kr_obj_to_ptr<parse_test_standins::str_t>(o)->len;
    return kr_obj_new_small_int(kr_int_t(len));
}
PARSE_TEST_WEAK extern constinit const kr_obj_type_t kr_type_str = {
    {nullptr}, KR_TYPE_FLAG_JSON, KR_QSTR_str, KR_TYPE_SLOTS(standin_str_print, standin_str_unary_op)};
PARSE_TEST_WEAK extern constinit const kr_obj_type_t kr_type_bytes = {
    {nullptr}, 0, KR_QSTR_bytes, KR_TYPE_SLOTS(standin_str_print, standin_str_unary_op)};

inline kr_obj_t standin_new_str_like(const kr_obj_type_t *type, const byte *data, size_t len) {
    auto *s = static_cast<parse_test_standins::str_t *>(
        kr_obj_malloc_helper(sizeof(parse_test_standins::str_t), type));
    // The bytes are copied into a block of their own, so the caller may reuse its buffer once this
    // returns.
    byte *copy = static_cast<byte *>(m_malloc_without_collect(len + 1));
    memcpy(copy, data, len);
    s->len = len;
    s->data = copy;
    return kr_obj_from_ptr(s);
}
PARSE_TEST_WEAK kr_obj_t kr_obj_new_str(const char *data, size_t len) {
    return standin_new_str_like(&kr_type_str, reinterpret_cast<const byte *>(data), len);
}
PARSE_TEST_WEAK kr_obj_t kr_obj_new_bytes(const byte *data, size_t len) {
    return standin_new_str_like(&kr_type_bytes, data, len);
}

// ---- tuple ------------------------------------------------------------------------

inline void standin_tuple_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    auto *t = kr_obj_to_ptr<parse_test_standins::tuple_t>(o);
    kr_print_str(print, "(");
    for (size_t i = 0; i < t->len; ++i) {
        if (i > 0) {
            kr_print_str(print, ", ");
        }
        // Items print in repr form whatever kind was asked for the tuple itself, and nested tuples
        // come back through this function.
        kr_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    // A single item needs the trailing comma, as in "(1,)", to differ from a parenthesised value;
    // an empty tuple prints "()".
    kr_print_str(print, t->len == 1 ? ",)" : ")");
}
inline kr_obj_t standin_tuple_unary_op(kr_unary_op_t op, kr_obj_t o) {
    return op == KR_UNARY_OP_LEN
               ? kr_obj_new_small_int(kr_int_t(kr_obj_to_ptr<parse_test_standins::tuple_t>(o)->len))
               : KR_OBJ_NULL;
}
inline kr_obj_t standin_tuple_getiter(kr_obj_t, kr_obj_iter_buf_t *) { return KR_OBJ_NULL; }
PARSE_TEST_WEAK extern constinit const kr_obj_type_t kr_type_tuple = {
    {nullptr}, KR_TYPE_FLAG_JSON, KR_QSTR_tuple,
    KR_TYPE_SLOTS(standin_tuple_print, standin_tuple_unary_op, standin_tuple_getiter)};

// Every empty tuple made here is this one object. It lies outside the collected heap, so it stays
// valid when the heap is restarted.
inline parse_test_standins::tuple_t standin_empty_tuple = {{&kr_type_tuple}, 0};

PARSE_TEST_WEAK kr_obj_t kr_obj_new_tuple(size_t n, const kr_obj_t *items) {
    if (n == 0) {
        return kr_obj_from_ptr(&standin_empty_tuple);
    }
    auto *t = static_cast<parse_test_standins::tuple_t *>(
        kr_obj_malloc_helper(sizeof(parse_test_standins::tuple_t) + n * sizeof(kr_obj_t), &kr_type_tuple));
    t->len = n;
    // With null items the tuple has its length but its slots are not filled here; the caller must
    // store them.
    if (items != nullptr) {
        memcpy(t->items, items, n * sizeof(kr_obj_t));
    }
    return kr_obj_from_ptr(t);
}

// ---- Arithmetic beyond small ints ------------------------------------------------------

inline int64_t standin_floor_div(int64_t a, int64_t b) {
    // C++ division truncates toward zero while Python's rounds down, so an inexact quotient with
    // operands of unlike sign drops by one: -7 / 2 gives -3 with remainder -1, hence -4, while -8
    // / 2 stays -4. The caller must rule out b == 0.
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

PARSE_TEST_WEAK kr_obj_t kr_obj_float_binary_op(kr_binary_op_t op, kr_float_t lhs, kr_obj_t rhs) {
    using parse_test_standins::raise;
    // The arithmetic runs in double and is narrowed to kr_float_t only when the result object is
    // made.
    double a = lhs, b;
    if (kr_obj_is_float(rhs)) {
        b = kr_obj_float_get(rhs);
    } else if (kr_obj_is_int(rhs)) {
        b = double(standin_int_value(rhs));
    } else {
        return KR_OBJ_NULL;
    }
    switch (op) {
        case KR_BINARY_OP_ADD: return kr_obj_new_float(kr_float_t(a + b));
        case KR_BINARY_OP_SUBTRACT: return kr_obj_new_float(kr_float_t(a - b));
        case KR_BINARY_OP_MULTIPLY: return kr_obj_new_float(kr_float_t(a * b));
        case KR_BINARY_OP_TRUE_DIVIDE:
            // C++ would quietly yield an infinity or a NaN here, so the zero divisor is tested
            // first to raise as Python does.
            if (b == 0) {
                raise(&kr_type_ZeroDivisionError);
            }
            return kr_obj_new_float(kr_float_t(a / b));
        case KR_BINARY_OP_POWER:
            // A negative base with a fractional exponent has no real result. The answer is the
            // fixed complex 1j whatever the operands, so only its type carries meaning.
            if (a < 0 && b != std::floor(b)) {
                return standin_new_complex(0, 1);
            }
            return kr_obj_new_float(kr_float_t(std::pow(a, b)));
        default: return KR_OBJ_NULL;
    }
}

// Ints of up to 64 bits; anything larger raises OverflowError.
PARSE_TEST_WEAK kr_obj_t kr_obj_int_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    using parse_test_standins::raise;
    // A mixed expression such as 1 + 2.5 is handed to the float operator. This must come before
    // the int test below, which would turn the float away as unsupported.
    if (kr_obj_is_float(rhs)) {
        return kr_obj_float_binary_op(op, kr_float_t(standin_int_value(lhs)), rhs);
    }
    if (!kr_obj_is_int(rhs)) {
        return KR_OBJ_NULL;
    }
    int64_t a = standin_int_value(lhs), b = standin_int_value(rhs), r = 0;
    bool overflow = false;
    switch (op) {
        case KR_BINARY_OP_OR: r = a | b; break;
        case KR_BINARY_OP_XOR: r = a ^ b; break;
        case KR_BINARY_OP_AND: r = a & b; break;
        case KR_BINARY_OP_LSHIFT:
            if (b < 0) {
                raise(&kr_type_ValueError);
            }
            // The count is tested first, so the shifts run only with a count below 62. Shifting
            // back then shows lost bits: 3 << 61 returns to 3 and is accepted, but 5 << 61 comes
            // back as -3 and counts as overflow.
            overflow = b >= 62 || (a << b) >> b != a;
            r = overflow ? 0 : a << b;
            break;
        case KR_BINARY_OP_RSHIFT:
            if (b < 0) {
                raise(&kr_type_ValueError);
            }
            // Shifting a 64-bit value by 64 or more is undefined in C++. A shift of 63 already
            // leaves just the sign, 0 or -1, so longer counts are capped there: -5 >> 100 gives
            // -1.
            r = a >> (b > 63 ? 63 : b);
            break;
        case KR_BINARY_OP_ADD: overflow = __builtin_add_overflow(a, b, &r); break;
        case KR_BINARY_OP_SUBTRACT: overflow = __builtin_sub_overflow(a, b, &r); break;
        case KR_BINARY_OP_MULTIPLY: overflow = __builtin_mul_overflow(a, b, &r); break;
        case KR_BINARY_OP_FLOOR_DIVIDE:
        case KR_BINARY_OP_MODULO:
            if (b == 0) {
                raise(&kr_type_ZeroDivisionError);
            }
            r = standin_floor_div(a, b);
            if (op == KR_BINARY_OP_MODULO) {
                // Taking the remainder from the floored quotient gives it the divisor's sign: for
                // -7 % 2 the quotient is -4, and -7 - (-4 * 2) is 1.
                r = a - r * b;
            }
            break;
        case KR_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                raise(&kr_type_ZeroDivisionError);
            }
            // True division yields a float even when it is exact, so 6 / 2 is 3.0.
            return kr_obj_new_float(kr_float_t(double(a) / double(b)));
        case KR_BINARY_OP_POWER:
            // A negative exponent leaves the ints: 2 ** -1 becomes the float 0.5.
            if (b < 0) {
                return kr_obj_new_float(kr_float_t(std::pow(double(a), double(b))));
            }
            r = 1;
            // Repeated multiplication starting from 1, so an exponent of 0 gives 1. It stops at
            // the first overflow: 2 ** 62 fits, while 2 ** 63 fails on its last step.
            for (int64_t i = 0; i < b && !overflow; ++i) {
                overflow = __builtin_mul_overflow(r, a, &r);
            }
            break;
        default: return KR_OBJ_NULL;
    }
    // The overflow builtins store a wrapped value in r, so the flag has to be checked before r
    // becomes an object.
    if (overflow) {
        raise(&kr_type_OverflowError);
    }
    return standin_new_int64(r);
}

// ---- Number literals ---------------------------------------------------------------------

[[noreturn]] inline void standin_literal_error(kr_lexer_t *lex) {
    kr_obj_t exc = kr_obj_new_exception(&kr_type_SyntaxError);
    // The error carries the line of the current token and no block name. compile_test::compile
    // reads such an entry back as the line and an empty block.
    kr_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, KR_QSTR_NULL);
    kr_raise_obj(exc);
}

PARSE_TEST_WEAK kr_obj_t kr_parse_num_integer(const char *str, size_t len, kr_int_t base, kr_lexer_t *lex) {
    size_t skip = kr_parse_num_base(str, len, &base);
    // A base of 1 coming back marks a literal that may hold only zeros: "00" is then 0 and "01" is
    // a syntax error. The base becomes 10 so that the digit loop works as usual.
    bool zeros_only = base == 1;
    if (zeros_only) {
        base = 10;
    }
    int64_t v = 0;
    size_t digits = 0;
    for (size_t i = skip; i < len; ++i) {
        char c = str[i];
        if (c == '_') {
            continue;
        }
        // Setting bit 0x20 folds letters to lower case, so 'F' and 'f' both give 15. Any other
        // character becomes 99, which is above every base these digits can express and so fails
        // the check below.
        int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? (c | 0x20) - 'a' + 10 : 99;
        if (d >= base || (zeros_only && d != 0)) {
            standin_literal_error(lex);
        }
        v = v * base + d;
        ++digits;
    }
    // Underscores are skipped without being counted, so a literal with nothing but a prefix or
    // underscores ends up here instead of passing as 0.
    if (digits == 0) {
        standin_literal_error(lex);
    }
    return standin_new_int64(v);
}

PARSE_TEST_WEAK kr_obj_t kr_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                                              kr_lexer_t *lex) {
    char buf[64];
    if (len >= sizeof buf) {
        standin_literal_error(lex);
    }
    // strtod needs a terminated string, but str comes with a length only. The copy also lets the
    // imaginary suffix be cut off; the length check above keeps room for the terminator.
    memcpy(buf, str, len);
    buf[len] = 0;
    // When allow_imag is false the 'j' stays in the text, strtod stops at it, and the literal is
    // rejected below.
    bool imag = len > 0 && allow_imag && (buf[len - 1] | 0x20) == 'j';
    if (imag) {
        buf[len - 1] = 0;
    }
    char *end;
    double d = strtod(buf, &end);
    // Both tests are needed: leftover text such as the "x" in "1.5x" shows in *end, while empty
    // text or a lone "j" leaves *end at 0 and is caught only by end == buf.
    if (*end != 0 || end == buf) {
        standin_literal_error(lex);
    }
    return imag ? standin_new_complex(0, kr_float_t(d)) : kr_obj_new_float(kr_float_t(d));
}

// ---- The errno module --------------------------------------------------------------------

// An errno module that knows ENOENT (2) and nothing else, through its attr
// slot, so that the runtime's attribute lookup works on it too.
struct kr_obj_module_t {
    kr_obj_base_t base;
};
inline void standin_errno_attr(kr_obj_t, qstr attr, kr_obj_t *dest) {
    // A null dest[0] on entry marks a load, which is how kr_load_method_maybe calls this. For an
    // unknown name dest is left alone, and so still null.
    if (dest[0] == KR_OBJ_NULL && strcmp(qstr_str(attr), "ENOENT") == 0) {
        dest[0] = kr_obj_new_small_int(2);
    }
}
inline constinit const kr_obj_type_t standin_errno_module_type = {
    {nullptr}, 0, KR_QSTR_errno, KR_TYPE_SLOTS(standin_errno_attr)};
PARSE_TEST_WEAK extern const kr_obj_module_t kr_module_errno = {{&standin_errno_module_type}};

PARSE_TEST_WEAK void kr_load_method_maybe(kr_obj_t base, qstr attr, kr_obj_t *dest) {
    // Both entries are cleared first because the attr slot writes only on success. A null dest[0]
    // afterwards means that the attribute was not found, or that the type has no attr slot;
    // nothing is raised here.
    dest[0] = dest[1] = KR_OBJ_NULL;
    const kr_obj_type_t *type = kr_obj_get_type(base);
    if (KR_TYPE_HAS_SLOT(type, attr)) {
        KR_TYPE_GET_SLOT(type, attr)(base, attr, dest);
    }
}
