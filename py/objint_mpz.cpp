// Int objects over mpz: construction, conversions, text and the arithmetic
// path of every operation that involves a value beyond the small-int range.
// Small-int operands are widened to 2-digit mpz values on the stack.
#include <cmath>
#include <cstring>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/objint.h"
#include "py/objint_float_order.h"
#include "py/runtime.h"

kr_obj_t kr_obj_float_binary_op(kr_binary_op_t op, kr_float_t lhs, kr_obj_t rhs) __attribute__((weak));
kr_obj_t kr_obj_complex_binary_op(kr_binary_op_t op, kr_float_t lhs_real, kr_float_t lhs_imag, kr_obj_t rhs)
    __attribute__((weak));
kr_obj_t kr_obj_new_tuple(size_t n, const kr_obj_t *items) __attribute__((weak));
// Types an int operand may meet; any of them may be absent from a program.
extern const kr_obj_type_t kr_type_complex __attribute__((weak));
extern const kr_obj_type_t kr_type_bytes __attribute__((weak));
extern const kr_obj_type_t kr_type_tuple __attribute__((weak));
extern const kr_obj_type_t kr_type_list __attribute__((weak));

namespace {

kr_obj_int_t *new_int_obj() { return kr_obj_new_int_mpz(); }

// The object as a handle, or the small int of its value (the object is
// then released at once: nothing else refers to it yet).
kr_obj_t normalise(kr_obj_int_t *o) {
    kr_int_t v;
    mpz_t *z = &o->mpz;
    if (mpz_as_int_checked(z, &v) && kr_small_int_fits(v)) {
        mpz_deinit(z);
        m_free(o);
        return kr_obj_new_small_int(v);
    }
    if (z->fixed_dig) {
        // Digits within the object's block: the room the operation needed
        // may exceed the value by whole blocks, given back in place. Not a
        // single one (a sum or product one digit short of its room): that
        // costs a reallocation for 16 bytes, and leaves a one-block hole
        // after the value that the next large allocation has to pass.
        const size_t keep = z->len < 2 ? 2 : z->len;
        const size_t want = sizeof(kr_obj_int_t) + keep * sizeof(mpz_dig_t);
        const size_t have = sizeof(kr_obj_int_t) + z->alloc * sizeof(mpz_dig_t);
        if ((want + GC_BYTES_PER_BLOCK - 1) / GC_BYTES_PER_BLOCK + 1 < (have + GC_BYTES_PER_BLOCK - 1) / GC_BYTES_PER_BLOCK &&
            m_realloc_maybe(o, want, false) != nullptr) {
            z->alloc = static_cast<uint32_t>(keep);
        }
    }
    return kr_obj_from_ptr(o);
}

// An int operand as an mpz: the object's own, or [tmp] over [dig].
const mpz_t *as_mpz(kr_obj_t x, mpz_t *tmp, mpz_dig_t *dig) {
    if (kr_obj_is_small_int(x)) {
        mpz_init_fixed_from_int(tmp, dig, MPZ_NUM_DIG_FOR_INT, kr_obj_small_int_value(x));
        return tmp;
    }
    return &kr_obj_to_ptr<kr_obj_int_t>(x)->mpz;
}

bool is_int_obj(kr_obj_t x) { return kr_obj_is_exact_type(x, &kr_type_int); }

// The operations below reach an int object's digits through &obj->mpz, a
// pointer into the object, and the collector keeps an allocation alive only
// through a pointer to its start. A public function that allocates while it
// uses an operand's mpz is a wrapper that keeps the operand handles live (in
// a callee-saved register or on the stack, both scanned) until the work is
// done.
inline void keep_alive(kr_obj_t o) { __asm__ volatile("" : : "r"(o) : "memory"); }

[[noreturn]] void raise_float_overflow() {
    kr_raise_OverflowError_varg(KR_ERROR_TEXT("int too large to convert to float"));
}

// a / b for mpz values, b non-zero: both are scaled to at most 2^100 so
// that neither overflows single precision before the quotient is taken.
kr_float_t true_divide(const mpz_t *a, const mpz_t *b) {
    size_t abits = mpz_bit_length(a), bbits = mpz_bit_length(b);
    if (abits <= 100 && bbits <= 100) {
        return mpz_as_float(a) / mpz_as_float(b);
    }
    mpz_t sa, sb;
    mpz_init_zero(&sa);
    mpz_init_zero(&sb);
    size_t ashift = abits > 60 ? abits - 60 : 0;
    size_t bshift = bbits > 60 ? bbits - 60 : 0;
    mpz_abs_inpl(&sa, a);
    mpz_abs_inpl(&sb, b);
    mpz_shr_inpl(&sa, &sa, ashift);
    mpz_shr_inpl(&sb, &sb, bshift);
    // Each scaled value keeps 60 bits: far more than the 24 of a float.
    float q = (mpz_as_float(&sa) / mpz_as_float(&sb));
    long e = long(ashift) - long(bshift);
    mpz_deinit(&sa);
    mpz_deinit(&sb);
    if (e > 300) {
        q = HUGE_VALF;
    } else if (e < -300) {
        q = 0.0f;
    } else {
        q = ldexpf(q, int(e));
    }
    if (std::isinf(q)) {
        kr_raise_OverflowError_varg(KR_ERROR_TEXT("integer division result too large for a float"));
    }
    return (a->neg != b->neg) ? -q : q;
}

// An int compared with a float, exactly enough: a value beyond the float
// range is larger in magnitude than every finite float.
kr_obj_t compare_with_float(kr_binary_op_t op, const mpz_t *z, kr_float_t f) {
    const int order = mpz_order_float(z, f); // 2: f is NaN, unordered
    switch (op) {
    case KR_BINARY_OP_LESS:
        return kr_obj_new_bool(order == -1);
    case KR_BINARY_OP_MORE:
        return kr_obj_new_bool(order == 1);
    case KR_BINARY_OP_EQUAL:
        return kr_obj_new_bool(order == 0);
    case KR_BINARY_OP_LESS_EQUAL:
        return kr_obj_new_bool(order == -1 || order == 0);
    case KR_BINARY_OP_MORE_EQUAL:
        return kr_obj_new_bool(order == 0 || order == 1);
    default:
        return KR_OBJ_NULL;
    }
}

// Where one result is built: in an object with room for what its operation
// may need or, when that is at most two digits, on the stack first, so that
// a result in the small-int range (most of them) never touches the heap.
struct result_slot {
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t tmp;
    kr_obj_int_t *obj = nullptr;

    mpz_t *open(size_t room) {
        if (room <= MPZ_NUM_DIG_FOR_INT) {
            mpz_init_fixed_from_int(&tmp, dig, MPZ_NUM_DIG_FOR_INT, 0);
            return &tmp;
        }
        obj = kr_obj_new_int_mpz_room(room);
        return &obj->mpz;
    }
    kr_obj_t close() {
        if (obj != nullptr) {
            return normalise(obj);
        }
        kr_int_t v;
        if (mpz_as_int_checked(&tmp, &v) && kr_small_int_fits(v)) {
            return kr_obj_new_small_int(v);
        }
        kr_obj_int_t *o = kr_obj_new_int_mpz_room(tmp.len);
        mpz_set(&o->mpz, &tmp);
        return kr_obj_from_ptr(o);
    }
};

bool is_comparison(kr_binary_op_t op) { return op <= KR_BINARY_OP_MORE_EQUAL && op != KR_BINARY_OP_IN; }

// The last few products beyond a few digits, by the handles multiplied: a
// product written twice in a few lines of a program (a condition and the
// statement it guards) is then worked out once. Ints never change, and
// while the heap's free epoch stays where it was when an entry was made no
// allocation has ended, so the handles still name the same values and the
// product object is still there. 56 bytes of static storage; nothing here
// keeps an object alive.
struct product_memo_t {
    uint32_t epoch;
    unsigned next; // the entry to replace
    struct {
        kr_obj_t lhs, rhs, product; // KR_OBJ_NULL: empty
    } entry[4];
};
constinit product_memo_t product_memo = {};

// Products with fewer digits than this are not remembered: they cost
// about what looking them up does.
constexpr size_t PRODUCT_MEMO_MIN_DIGITS = 8;

kr_obj_t product_memo_find(kr_obj_t lhs, kr_obj_t rhs) {
    if (product_memo.epoch != gc_free_epoch) {
        return KR_OBJ_NULL;
    }
    for (const auto &e : product_memo.entry) {
        if ((e.lhs == lhs && e.rhs == rhs) || (e.lhs == rhs && e.rhs == lhs)) {
            return e.product;
        }
    }
    return KR_OBJ_NULL;
}

void product_memo_keep(kr_obj_t lhs, kr_obj_t rhs, kr_obj_t product) {
    if (product_memo.epoch != gc_free_epoch) {
        product_memo = {};
        product_memo.epoch = gc_free_epoch;
    }
    auto &e = product_memo.entry[product_memo.next];
    product_memo.next = (product_memo.next + 1) % 4;
    e.lhs = lhs;
    e.rhs = rhs;
    e.product = product;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction.
// ---------------------------------------------------------------------------

kr_obj_t kr_obj_new_int(kr_int_t value) {
    if (kr_small_int_fits(value)) {
        return kr_obj_new_small_int(value);
    }
    return kr_obj_new_int_from_ll(value);
}

kr_obj_t kr_obj_new_int_from_uint(kr_uint_t value) {
    if (value <= kr_uint_t(KR_SMALL_INT_MAX)) {
        return kr_obj_new_small_int(kr_int_t(value));
    }
    return kr_obj_new_int_from_ull(value);
}

kr_obj_t kr_obj_new_int_from_ll(long long value) {
    if (value >= KR_SMALL_INT_MIN && value <= KR_SMALL_INT_MAX) {
        return kr_obj_new_small_int(kr_int_t(value));
    }
    kr_obj_int_t *o = kr_obj_new_int_mpz_room(MPZ_NUM_DIG_FOR_LL);
    mpz_set_from_ll(&o->mpz, value, true);
    return kr_obj_from_ptr(o);
}

kr_obj_t kr_obj_new_int_from_ull(unsigned long long value) {
    if (value <= (unsigned long long)KR_SMALL_INT_MAX) {
        return kr_obj_new_small_int(kr_int_t(value));
    }
    kr_obj_int_t *o = kr_obj_new_int_mpz_room(MPZ_NUM_DIG_FOR_LL);
    mpz_set_from_ll(&o->mpz, static_cast<long long>(value), false);
    return kr_obj_from_ptr(o);
}

kr_obj_t kr_obj_new_int_from_float(kr_float_t value) {
    if (std::isnan(value)) {
        kr_raise_ValueError_varg(KR_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    if (std::isinf(value)) {
        kr_raise_OverflowError_varg(KR_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    if (value >= -1073741824.0f && value < 1073741824.0f) {
        // Truncation into the small range: |value| < 2^30, or exactly -2^30.
        kr_int_t v = kr_int_t(value);
        if (kr_small_int_fits(v)) {
            return kr_obj_new_small_int(v);
        }
    }
    kr_obj_int_t *o = new_int_obj();
    mpz_set_from_float(&o->mpz, value);
    return normalise(o);
}

kr_obj_t kr_obj_new_int_from_str_len(const char **text, size_t len, bool neg, unsigned base) {
    kr_obj_int_t *o = new_int_obj();
    size_t used = mpz_set_from_str(&o->mpz, *text, len, neg, base);
    *text += used;
    return normalise(o);
}

kr_obj_t kr_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf, bool is_signed) {
    // A small accumulator while the value stays small.
    if (len <= 3 && !is_signed) {
        kr_int_t v = 0;
        for (size_t i = 0; i < len; ++i) {
            v = (v << 8) | buf[big_endian ? i : len - 1 - i];
        }
        return kr_obj_new_small_int(v);
    }
    kr_obj_int_t *o = new_int_obj();
    mpz_set_from_bytes(&o->mpz, big_endian, len, buf);
    if (is_signed && len > 0 && (buf[big_endian ? 0 : len - 1] & 0x80)) {
        // The bytes are the two's complement: subtract 2^(8 len).
        mpz_t top;
        mpz_init_zero(&top);
        mpz_set_from_int(&top, 1);
        mpz_shl_inpl(&top, &top, 8 * len);
        mpz_sub_inpl(&o->mpz, &o->mpz, &top);
        mpz_deinit(&top);
    }
    return normalise(o);
}

namespace {

bool to_bytes(kr_obj_t self, bool big_endian, size_t len, byte *buf, bool is_signed) {
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t tmp;
    const mpz_t *z = as_mpz(self, &tmp, dig);
    size_t bits = mpz_bit_length(z);
    bool fits;
    if (!is_signed) {
        fits = !z->neg && bits <= 8 * len;
    } else if (!z->neg) {
        fits = bits < 8 * len || (len == 0 && bits == 0);
    } else {
        // -2^(8 len - 1) <= z: |z| - 1 has at most 8 len - 1 bits.
        mpz_t m1;
        mpz_init_zero(&m1);
        mpz_not_inpl(&m1, z); // -z - 1 = |z| - 1
        fits = len > 0 && mpz_bit_length(&m1) < 8 * len;
        mpz_deinit(&m1);
    }
    if (!fits) {
        return false;
    }
    mpz_as_bytes(z, big_endian, len, buf);
    return true;
}

} // namespace

bool kr_obj_int_to_bytes_impl(kr_obj_t self, bool big_endian, size_t len, byte *buf, bool is_signed) {
    bool fits = to_bytes(self, big_endian, len, buf, is_signed);
    keep_alive(self);
    return fits;
}

// ---------------------------------------------------------------------------
// Conversions.
// ---------------------------------------------------------------------------

kr_int_t kr_obj_int_get_checked(kr_obj_t self_in) {
    if (kr_obj_is_small_int(self_in)) {
        return kr_obj_small_int_value(self_in);
    }
    kr_int_t v;
    if (!is_int_obj(self_in) || !mpz_as_int_checked(&kr_obj_to_ptr<kr_obj_int_t>(self_in)->mpz, &v)) {
        kr_raise_OverflowError_varg(KR_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return v;
}

kr_int_t kr_obj_int_get_truncated(kr_obj_t self_in) {
    if (kr_obj_is_small_int(self_in)) {
        return kr_obj_small_int_value(self_in);
    }
    return kr_int_t(mpz_as_uint_truncated(&kr_obj_to_ptr<kr_obj_int_t>(self_in)->mpz));
}

bool kr_obj_int_get_ll_maybe(kr_obj_t self_in, long long *value) {
    if (kr_obj_is_small_int(self_in)) {
        *value = kr_obj_small_int_value(self_in);
        return true;
    }
    return is_int_obj(self_in) && mpz_as_ll_checked(&kr_obj_to_ptr<kr_obj_int_t>(self_in)->mpz, value);
}

kr_float_t kr_obj_int_as_float(kr_obj_t self_in) {
    if (kr_obj_is_small_int(self_in)) {
        return kr_float_t(kr_obj_small_int_value(self_in));
    }
    kr_float_t f = mpz_as_float(&kr_obj_to_ptr<kr_obj_int_t>(self_in)->mpz);
    if (std::isinf(f)) {
        raise_float_overflow();
    }
    return f;
}

int kr_obj_int_sign(kr_obj_t self_in) {
    if (kr_obj_is_small_int(self_in)) {
        kr_int_t v = kr_obj_small_int_value(self_in);
        return v < 0 ? -1 : v > 0 ? 1 : 0;
    }
    const mpz_t *z = &kr_obj_to_ptr<kr_obj_int_t>(self_in)->mpz;
    return z->neg ? -1 : z->len != 0 ? 1 : 0;
}

size_t kr_obj_int_bit_length(kr_obj_t self_in) {
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t tmp;
    return mpz_bit_length(as_mpz(self_in, &tmp, dig));
}

namespace {

// A small int's text written backwards from the end of the caller's buffer
// (or of an allocated one when that is too small), NUL-terminated; returns
// where the text starts.
char *formatted_small(char **buf, size_t *buf_size, size_t *fmt_size, kr_int_t v, unsigned base, const char *prefix,
                      char base_char, char comma) {
    size_t needed = kr_int_format_size(32, base, prefix, comma);
    if (*buf_size < needed) {
        *buf = static_cast<char *>(m_malloc_without_collect(needed));
        *buf_size = needed;
    }
    char *end = *buf + *buf_size - 1;
    char *p = end;
    *p = '\0';
    const unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    kr_uint_t mag = v < 0 ? 0u - kr_uint_t(v) : kr_uint_t(v);
    do {
        if (comma != 0 && in_group == group) {
            *--p = comma;
            in_group = 0;
        }
        unsigned d = unsigned(mag % base);
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char + (d - 10));
        mag /= base;
        ++in_group;
    } while (mag != 0);
    if (prefix != nullptr) {
        for (size_t j = strlen(prefix); j-- > 0;) {
            *--p = prefix[j];
        }
    }
    if (v < 0) {
        *--p = '-';
    }
    *fmt_size = size_t(end - p);
    return p;
}

char *formatted(char **buf, size_t *buf_size, size_t *fmt_size, kr_obj_t x, int base, const char *prefix,
                char base_char, char comma) {
    if (kr_obj_is_small_int(x)) {
        return formatted_small(buf, buf_size, fmt_size, kr_obj_small_int_value(x), unsigned(base), prefix, base_char,
                               comma);
    }
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t tmp;
    const mpz_t *z = as_mpz(x, &tmp, dig);
    size_t needed = mpz_as_str_size(z, unsigned(base), prefix, comma);
    if (*buf_size < needed) {
        *buf = static_cast<char *>(m_malloc_without_collect(needed));
        *buf_size = needed;
    }
    *fmt_size = mpz_as_str_inpl(z, unsigned(base), prefix, base_char, comma, *buf);
    return *buf;
}

} // namespace

char *kr_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, kr_obj_t x, int base,
                           const char *prefix, char base_char, char comma) {
    if (!kr_obj_is_small_int(x) && !is_int_obj(x)) {
        x = kr_obj_new_small_int(kr_obj_get_int(x)); // bool and other int-convertible values
    }
    char *text = formatted(buf, buf_size, fmt_size, x, base, prefix, base_char, comma);
    keep_alive(x);
    return text;
}

// ---------------------------------------------------------------------------
// Operations.
// ---------------------------------------------------------------------------

namespace {

kr_obj_t binary_op(kr_binary_op_t op, kr_obj_t lhs_in, kr_obj_t rhs_in) {
    mpz_dig_t ldig[MPZ_NUM_DIG_FOR_INT], rdig[MPZ_NUM_DIG_FOR_INT];
    mpz_t ltmp, rtmp;
    const mpz_t *zl = as_mpz(lhs_in, &ltmp, ldig);
    const mpz_t *zr;
    if (kr_obj_is_small_int(rhs_in) || is_int_obj(rhs_in)) {
        zr = as_mpz(rhs_in, &rtmp, rdig);
    } else if (kr_obj_is_float(rhs_in)) {
        if (is_comparison(op)) {
            return compare_with_float(op, zl, kr_obj_float_get(rhs_in));
        }
        if (kr_obj_float_binary_op == nullptr) {
            return KR_OBJ_NULL;
        }
        return kr_obj_float_binary_op(op, kr_obj_int_as_float(lhs_in), rhs_in);
    } else if (&kr_type_complex != nullptr && kr_obj_is_exact_type(rhs_in, &kr_type_complex)) {
        if (kr_obj_complex_binary_op == nullptr) {
            return KR_OBJ_NULL;
        }
        return kr_obj_complex_binary_op(op, kr_obj_int_as_float(lhs_in), 0.0f, rhs_in);
    } else if (kr_obj_is_bool(rhs_in)) {
        return binary_op(op, lhs_in, kr_obj_new_small_int(rhs_in == kr_const_true));
    } else {
        if ((op == KR_BINARY_OP_MULTIPLY || op == KR_BINARY_OP_INPLACE_MULTIPLY) &&
            (kr_obj_is_str(rhs_in) || kr_obj_is_exact_type(rhs_in, &kr_type_bytes) ||
             kr_obj_is_exact_type(rhs_in, &kr_type_tuple) || kr_obj_is_exact_type(rhs_in, &kr_type_list))) {
            // Sequence repetition: the sequence's own operation.
            return kr_binary_op(KR_BINARY_OP_MULTIPLY, rhs_in, lhs_in);
        }
        return KR_OBJ_NULL;
    }

    switch (op) {
    case KR_BINARY_OP_LESS:
        return kr_obj_new_bool(mpz_cmp(zl, zr) < 0);
    case KR_BINARY_OP_MORE:
        return kr_obj_new_bool(mpz_cmp(zl, zr) > 0);
    case KR_BINARY_OP_EQUAL:
        return kr_obj_new_bool(mpz_cmp(zl, zr) == 0);
    case KR_BINARY_OP_LESS_EQUAL:
        return kr_obj_new_bool(mpz_cmp(zl, zr) <= 0);
    case KR_BINARY_OP_MORE_EQUAL:
        return kr_obj_new_bool(mpz_cmp(zl, zr) >= 0);
    case KR_BINARY_OP_TRUE_DIVIDE:
    case KR_BINARY_OP_INPLACE_TRUE_DIVIDE:
        if (mpz_is_zero(zr)) {
            kr_raise_ZeroDivisionError(KR_ERROR_TEXT("divide by zero"));
        }
        return kr_obj_new_float(true_divide(zl, zr));
    case KR_BINARY_OP_DIVMOD: {
        if (kr_obj_new_tuple == nullptr) {
            return KR_OBJ_NULL;
        }
        if (mpz_is_zero(zr)) {
            kr_raise_ZeroDivisionError(KR_ERROR_TEXT("divide by zero"));
        }
        result_slot quo, rem;
        mpz_divmod_inpl(quo.open(mpz_div_quo_room(zl, zr, true)), rem.open(mpz_div_rem_room(zl, zr, true)), zl, zr);
        kr_obj_t parts[2] = {quo.close(), rem.close()};
        return kr_obj_new_tuple(2, parts);
    }
    default:
        break;
    }

    const size_t llen = zl->len, rlen = zr->len, wider = llen > rlen ? llen : rlen;
    result_slot res;
    switch (op) {
    case KR_BINARY_OP_OR:
    case KR_BINARY_OP_INPLACE_OR:
        // A negative result may carry one digit past the wider operand.
        mpz_or_inpl(res.open(wider + (zl->neg || zr->neg)), zl, zr);
        break;
    case KR_BINARY_OP_XOR:
    case KR_BINARY_OP_INPLACE_XOR:
        mpz_xor_inpl(res.open(wider + (zl->neg || zr->neg)), zl, zr);
        break;
    case KR_BINARY_OP_AND:
    case KR_BINARY_OP_INPLACE_AND:
        // No wider than a non-negative operand (masking keeps the mask's
        // size); two negatives as wide as the wider, plus the carry.
        mpz_and_inpl(res.open(!zl->neg && !zr->neg ? (llen < rlen ? llen : rlen)
                              : zl->neg && zr->neg ? wider + 1
                                                   : (zl->neg ? rlen : llen) + 1),
                     zl, zr);
        break;
    case KR_BINARY_OP_LSHIFT:
    case KR_BINARY_OP_INPLACE_LSHIFT:
    case KR_BINARY_OP_RSHIFT:
    case KR_BINARY_OP_INPLACE_RSHIFT: {
        bool left = op == KR_BINARY_OP_LSHIFT || op == KR_BINARY_OP_INPLACE_LSHIFT;
        if (zr->neg) {
            kr_raise_ValueError(KR_ERROR_TEXT("negative shift count"));
        }
        kr_int_t n;
        if (!mpz_as_int_checked(zr, &n)) {
            if (left && !mpz_is_zero(zl)) {
                kr_raise_OverflowError_varg(KR_ERROR_TEXT("shift count too large"));
            }
            // Everything shifted out (or zero shifted): 0, or -1 when negative.
            n = kr_int_t(1) << 30;
        }
        const size_t whole = size_t(n) / MPZ_DIG_SIZE;
        if (llen == 0) {
            return kr_obj_new_small_int(0);
        }
        if (left) {
            mpz_shl_inpl(res.open(llen + whole + 1), zl, size_t(n));
        } else {
            mpz_shr_inpl(res.open(whole < llen ? llen - whole + 1 : 2), zl, size_t(n));
        }
        break;
    }
    case KR_BINARY_OP_ADD:
    case KR_BINARY_OP_INPLACE_ADD:
        mpz_add_inpl(res.open(wider + 1), zl, zr);
        break;
    case KR_BINARY_OP_SUBTRACT:
    case KR_BINARY_OP_INPLACE_SUBTRACT:
        mpz_sub_inpl(res.open(wider + 1), zl, zr);
        break;
    case KR_BINARY_OP_MULTIPLY:
    case KR_BINARY_OP_INPLACE_MULTIPLY: {
        if (llen + rlen < PRODUCT_MEMO_MIN_DIGITS) {
            mpz_mul_inpl(res.open(llen + rlen), zl, zr);
            break;
        }
        const kr_obj_t known = product_memo_find(lhs_in, rhs_in);
        if (known != KR_OBJ_NULL) {
            return known;
        }
        mpz_mul_inpl(res.open(llen + rlen), zl, zr);
        const kr_obj_t product = res.close();
        product_memo_keep(lhs_in, rhs_in, product);
        return product;
    }
    case KR_BINARY_OP_FLOOR_DIVIDE:
    case KR_BINARY_OP_INPLACE_FLOOR_DIVIDE:
        if (mpz_is_zero(zr)) {
            kr_raise_ZeroDivisionError(KR_ERROR_TEXT("divide by zero"));
        }
        mpz_divmod_inpl(res.open(mpz_div_quo_room(zl, zr, false)), nullptr, zl, zr);
        break;
    case KR_BINARY_OP_MODULO:
    case KR_BINARY_OP_INPLACE_MODULO:
        if (mpz_is_zero(zr)) {
            kr_raise_ZeroDivisionError(KR_ERROR_TEXT("divide by zero"));
        }
        mpz_divmod_inpl(nullptr, res.open(mpz_div_rem_room(zl, zr, false)), zl, zr);
        break;
    case KR_BINARY_OP_POWER:
    case KR_BINARY_OP_INPLACE_POWER: {
        if (zr->neg) {
            // A negative exponent gives a float.
            if (mpz_is_zero(zl)) {
                kr_raise_ZeroDivisionError(KR_ERROR_TEXT("0.0 to a negative power"));
            }
            kr_float_t base = mpz_as_float(zl), exp = mpz_as_float(zr);
            if (kr_obj_float_binary_op != nullptr && !std::isinf(base)) {
                return kr_obj_float_binary_op(op, base, kr_obj_new_float(exp));
            }
            return kr_obj_new_float(powf(base, exp));
        }
        kr_obj_int_t *o = new_int_obj();
        mpz_pow_inpl(&o->mpz, zl, zr);
        return normalise(o);
    }
    default:
        return KR_OBJ_NULL;
    }
    return res.close();
}

kr_obj_t pow3(kr_obj_t base, kr_obj_t exp, kr_obj_t mod) {
    mpz_dig_t bdig[MPZ_NUM_DIG_FOR_INT], edig[MPZ_NUM_DIG_FOR_INT], mdig[MPZ_NUM_DIG_FOR_INT];
    mpz_t btmp, etmp, mtmp;
    const mpz_t *zb = as_mpz(base, &btmp, bdig);
    const mpz_t *ze = as_mpz(exp, &etmp, edig);
    const mpz_t *zm = as_mpz(mod, &mtmp, mdig);
    if (ze->neg) {
        kr_raise_ValueError(KR_ERROR_TEXT("pow() 2nd argument cannot be negative when 3rd is given"));
    }
    kr_obj_int_t *res = new_int_obj();
    mpz_pow3_inpl(&res->mpz, zb, ze, zm);
    return normalise(res);
}

} // namespace

kr_obj_t kr_obj_int_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    kr_obj_t r = binary_op(op, lhs, rhs);
    keep_alive(lhs);
    keep_alive(rhs);
    return r;
}

kr_obj_t kr_obj_int_pow3(kr_obj_t base, kr_obj_t exp, kr_obj_t mod) {
    if (!kr_obj_is_int(base) || !kr_obj_is_int(exp) || !kr_obj_is_int(mod)) {
        kr_raise_TypeError(KR_ERROR_TEXT("pow() with 3 arguments requires integers"));
    }
    kr_obj_t r = pow3(base, exp, mod);
    keep_alive(base);
    keep_alive(exp);
    keep_alive(mod);
    return r;
}
