// Text to numbers. Decimal text is converted exactly: the digits are kept in
// a big integer (up to 120 significant digits, which is more than any
// single-precision rounding boundary needs) and scaled by the power of ten in
// integer arithmetic, so the result is the correctly rounded float whatever
// the board's float library does.
#include "py/parsenum.h"

#include <cstring>

#include "py/float_bignum.h"
#include "py/lexer.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/runtime.h"


// The arbitrary-precision ints, where the program links them (the board
// does; some unit tests of the compiler work with small ints alone).
kr_obj_t kr_obj_new_int(kr_int_t value) __attribute__((weak));
kr_obj_t kr_obj_new_int_from_str_len(const char **text, size_t len, bool neg, unsigned base) __attribute__((weak));

namespace {

constexpr int MAX_SIG_DIGITS = 120;
constexpr int MAX_EXPONENT = 107374180; // exponent digits stop accumulating here
constexpr int QUOTIENT_BITS = 27;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the [len] bytes at [p] start with the lower-case [word], in any case.
bool starts_with_word(const char *p, size_t len, const char *word) {
    size_t n = strlen(word);
    if (len < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (char(p[i] | 0x20) != word[i]) {
            return false;
        }
    }
    return true;
}

int digit_value(char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    c = char(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 99;
}

// Raises ValueError with [fmt] (which quotes the text), or for a literal in
// source code (a lexer is given) SyntaxError [literal_msg] at the token.
[[noreturn]] void raise_bad_text(kr_lexer_t *lex, kr_rom_error_text_t literal_msg, kr_rom_error_text_t fmt, int base,
                                 const char *str, size_t len) {
    if (lex != nullptr) {
        kr_obj_t exc = kr_obj_new_exception_msg(&kr_type_SyntaxError, literal_msg);
        kr_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, KR_QSTR_NULL);
        kr_raise_obj(exc);
    }
    int shown = len > 50 ? 50 : int(len);
    if (base >= 0) {
        kr_raise_msg_varg(&kr_type_ValueError, fmt, base, shown, str);
    }
    kr_raise_msg_varg(&kr_type_ValueError, fmt, shown, str);
}

// Rounds (q + a little when [sticky]) x 2^e2 to single precision. q must
// carry at least 26 significant bits whenever [sticky] is set.
kr_float_t make_float(uint32_t q, int e2, bool sticky) {
    if (q == 0) {
        return 0.0f;
    }
    int bits = 32 - __builtin_clz(q);
    int exp = bits - 1 + e2; // of the leading bit
    if (exp > 127) {
        return __builtin_inff();
    }
    // Bits of q to drop: down to 24 significant bits, or down to the weight
    // 2^-149 of the smallest subnormal.
    int drop = exp < -126 ? -149 - e2 : bits - 24;
    uint32_t m;
    if (drop <= 0) {
        m = q << -drop;
    } else if (drop > bits + 1) {
        m = 0; // below a quarter of the smallest subnormal
    } else {
        uint32_t half = uint32_t(1) << (drop - 1);
        uint32_t rest = drop >= 32 ? q : q & ((uint32_t(1) << drop) - 1);
        m = drop >= 32 ? 0 : q >> drop;
        if (rest > half || (rest == half && (sticky || (m & 1) != 0))) {
            ++m;
        }
    }
    if (exp < -126) {
        // Subnormal: the bits are the significand itself; rounding up to
        // 2^23 gives the smallest normal number, which is also right.
        return __builtin_bit_cast(kr_float_t, m);
    }
    if (m == (uint32_t(1) << 24)) {
        m >>= 1;
        ++exp;
        if (exp > 127) {
            return __builtin_inff();
        }
    }
    return __builtin_bit_cast(kr_float_t, uint32_t(exp + 127) << 23 | (m & 0x7fffff));
}

constexpr kr_float_t POW10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// State of the digit accumulation: value = sig x 10^exp10 (+ a little when
// inexact). Zeros are not multiplied in until a later non-zero digit needs
// them, so trailing zeros cost no significand room.
struct decimal_acc_t {
    kr_float_bignum_t sig;
    int n_sig;        // decimal digits in sig
    int exp10;
    bool inexact;

    // Adds digit [d] of weight 10^[digit_exp], below every digit so far.
    void add(int d, int digit_exp) {
        if (d == 0) {
            return; // implied by exp10 until a non-zero digit follows
        }
        int shift = exp10 - digit_exp; // zeros between the last kept digit and d, plus one
        if (n_sig == 0) {
            kr_float_bignum_set(&sig, uint32_t(d));
            n_sig = 1;
            exp10 = digit_exp;
            return;
        }
        if (n_sig + shift > MAX_SIG_DIGITS) {
            inexact = true;
            return;
        }
        for (; shift > 4; shift -= 4) {
            kr_float_bignum_mul_add(&sig, 10000, 0);
        }
        static constexpr uint32_t small_pow10[] = {1, 10, 100, 1000, 10000};
        kr_float_bignum_mul_add(&sig, small_pow10[shift], uint32_t(d));
        n_sig += exp10 - digit_exp;
        exp10 = digit_exp;
    }
};

} // namespace

kr_float_t kr_decimal_exp(const kr_float_bignum_t *significand, int exp10, bool inexact) {
    if (kr_float_bignum_is_zero(significand)) {
        return 0.0f;
    }
    int bl = kr_float_bignum_bit_length(significand);
    if (!inexact && bl <= 24 && exp10 >= -10 && exp10 <= 10) {
        // Both operands are exact floats, so one IEEE operation rounds correctly.
        kr_float_t s = kr_float_t(kr_float_bignum_bits(significand, 0, 24));
        return exp10 >= 0 ? s * POW10[exp10] : s / POW10[-exp10];
    }
    // Out of range either way: value >= 2^(bl-1) * 8^exp10 or < 2^bl / 8^-exp10.
    if (exp10 > 0 && (exp10 > 200 || bl - 1 + 3 * exp10 > 128)) {
        return __builtin_inff();
    }
    if (exp10 < 0 && (exp10 < -400 || bl + 3 * exp10 <= -150)) {
        return 0.0f;
    }
    kr_float_bignum_t n = *significand;
    uint32_t q;
    int e2;
    bool sticky = inexact;
    if (exp10 >= 0) {
        kr_float_bignum_mul_pow5(&n, unsigned(exp10));
        kr_float_bignum_shl(&n, unsigned(exp10));
        int len = kr_float_bignum_bit_length(&n);
        if (len <= QUOTIENT_BITS) {
            q = kr_float_bignum_bits(&n, 0, QUOTIENT_BITS);
            e2 = 0;
        } else {
            q = kr_float_bignum_bits(&n, len - QUOTIENT_BITS, QUOTIENT_BITS);
            sticky = sticky || kr_float_bignum_any_below(&n, len - QUOTIENT_BITS);
            e2 = len - QUOTIENT_BITS;
        }
    } else {
        // value = sig / (5^p 2^p): long division of sig 2^k by 5^p with k
        // chosen for a quotient of 26 or 27 bits.
        int p = -exp10;
        kr_float_bignum_t d;
        kr_float_bignum_set(&d, 1);
        kr_float_bignum_mul_pow5(&d, unsigned(p));
        int k = kr_float_bignum_bit_length(&d) + (QUOTIENT_BITS - 1) - bl;
        if (k >= 0) {
            kr_float_bignum_shl(&n, unsigned(k));
        } else {
            kr_float_bignum_shl(&d, unsigned(-k));
        }
        kr_float_bignum_shl(&d, QUOTIENT_BITS - 1);
        q = 0;
        for (int i = QUOTIENT_BITS - 1; i >= 0; --i) {
            if (kr_float_bignum_cmp(&n, &d) >= 0) {
                kr_float_bignum_sub(&n, &d);
                q |= uint32_t(1) << i;
            }
            kr_float_bignum_shr1(&d);
        }
        sticky = sticky || !kr_float_bignum_is_zero(&n);
        e2 = -k - p;
    }
    return make_float(q, e2, sticky);
}

kr_float_t kr_decimal_exp_u32(uint32_t significand, int exp10) {
    kr_float_bignum_t s;
    kr_float_bignum_set(&s, significand);
    return kr_decimal_exp(&s, exp10, false);
}

bool kr_parse_float_internal(const char **p_in, const char *top, kr_float_t *value) {
    enum { PARSE_DEC_IN_INTG, PARSE_DEC_IN_FRAC, PARSE_DEC_IN_EXP } state = PARSE_DEC_IN_INTG;
    const char *p = *p_in;
    decimal_acc_t acc;
    acc.sig.len = 0;
    acc.n_sig = 0;
    acc.exp10 = 0;
    acc.inexact = false;
    int frac_digits = 0; // fraction digits seen
    bool any_digit = false;
    bool exp_neg = false;
    int exp_val = 0;
    // The weight of an integer digit is the number of integer digits after
    // it, so the integer part is scanned twice: to count, then to add.
    const char *int_start = p;
    int n_int = 0;
    while (p < top) {
        char c = *p;
        if (is_digit(c)) {
            ++n_int;
            ++p;
        } else if (c == '_' && p > int_start && is_digit(p[-1]) && p + 1 < top && is_digit(p[1])) {
            ++p;
        } else {
            break;
        }
    }
    if (n_int > 0) {
        any_digit = true;
        int int_exp = n_int;
        for (const char *q = int_start; q < p; ++q) {
            if (*q != '_') {
                --int_exp;
                acc.add(*q - '0', int_exp);
            }
        }
    }
    while (p < top) {
        char c = *p;
        if (state == PARSE_DEC_IN_INTG && c == '.') {
            state = PARSE_DEC_IN_FRAC;
            ++p;
        } else if (state == PARSE_DEC_IN_FRAC && is_digit(c)) {
            any_digit = true;
            ++frac_digits;
            acc.add(c - '0', -frac_digits);
            ++p;
        } else if (state == PARSE_DEC_IN_FRAC && c == '_' && is_digit(p[-1]) && p + 1 < top && is_digit(p[1])) {
            ++p;
        } else if (state != PARSE_DEC_IN_EXP && (c | 0x20) == 'e' && any_digit) {
            // An exponent needs at least one digit, after an optional sign.
            const char *q = p + 1;
            if (q < top && (*q == '+' || *q == '-')) {
                exp_neg = *q == '-';
                ++q;
            }
            if (q >= top || !is_digit(*q)) {
                break;
            }
            state = PARSE_DEC_IN_EXP;
            p = q;
        } else if (state == PARSE_DEC_IN_EXP && is_digit(c)) {
            if (exp_val <= MAX_EXPONENT) {
                exp_val = exp_val * 10 + (c - '0');
            }
            ++p;
        } else if (state == PARSE_DEC_IN_EXP && c == '_' && is_digit(p[-1]) && p + 1 < top && is_digit(p[1])) {
            ++p;
        } else {
            break;
        }
    }
    if (!any_digit) {
        return false;
    }
    *p_in = p;
    if (acc.n_sig == 0) {
        *value = 0.0f;
        return true;
    }
    int e = exp_neg ? -exp_val : exp_val;
    // acc.exp10 is at most the text length, far below the clamp.
    *value = kr_decimal_exp(&acc.sig, acc.exp10 + e, acc.inexact);
    return true;
}

kr_obj_t kr_parse_num_integer(const char *str, size_t len, kr_int_t base, kr_lexer_t *lex) {
    const char *p = str;
    const char *top = str + len;
    if (base != 0 && (base < 2 || base > 36)) {
        kr_raise_ValueError(KR_ERROR_TEXT("int() arg 2 must be >= 2 and <= 36"));
    }
    kr_int_t reported_base = base;
    while (p < top && is_space(*p)) {
        ++p;
    }
    bool neg = false;
    if (p < top && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    size_t prefix = kr_parse_num_base(p, size_t(top - p), &base);
    p += prefix;
    bool zeros_only = base == 1;
    if (zeros_only) {
        base = 10;
    }
    const char *digits = p;
    kr_uint_t value = 0;
    bool overflow = false;
    size_t n_digits = 0;
    while (p < top) {
        char c = *p;
        if (c == '_') {
            // Between two digits, or straight after a base prefix.
            bool after_ok = p > digits ? digit_value(p[-1]) < base : prefix != 0;
            if (!after_ok || p + 1 >= top || digit_value(p[1]) >= base) {
                break;
            }
            ++p;
            continue;
        }
        int d = digit_value(c);
        if (d >= base || (zeros_only && d != 0)) {
            break;
        }
        if (__builtin_mul_overflow(value, kr_uint_t(base), &value) ||
            __builtin_add_overflow(value, kr_uint_t(d), &value)) {
            overflow = true;
        }
        ++n_digits;
        ++p;
    }
    const char *digits_end = p;
    while (p < top && is_space(*p)) {
        ++p;
    }
    if (n_digits == 0 || p != top) {
        raise_bad_text(lex, KR_ERROR_TEXT("invalid integer literal"),
                       KR_ERROR_TEXT("invalid literal for int() with base %d: '%.*s'"), int(reported_base), str, len);
    }
    if (!overflow && value <= kr_uint_t(KR_SMALL_INT_MAX) + (neg ? 1 : 0)) {
        kr_int_t v = neg ? -kr_int_t(value) : kr_int_t(value);
        return kr_obj_new_small_int(v);
    }
    if (!overflow && value <= kr_uint_t(INT32_MAX) && kr_obj_new_int != nullptr) {
        return kr_obj_new_int(neg ? -kr_int_t(value) : kr_int_t(value));
    }
    if (kr_obj_new_int_from_str_len == nullptr) {
        kr_raise_OverflowError_varg(KR_ERROR_TEXT("small int overflow"));
    }
    // The digits are checked above; the big-integer parser reads them again
    // (skipping the separators between them).
    const char *q = digits;
    return kr_obj_new_int_from_str_len(&q, size_t(digits_end - digits), neg, unsigned(base));
}

kr_obj_t kr_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, kr_lexer_t *lex) {
    enum { REAL_IMAG_STATE_START = 0, REAL_IMAG_STATE_HAVE_REAL = 1, REAL_IMAG_STATE_HAVE_IMAG = 2 };
    const char *p = str;
    const char *top = str + len;
    int state = REAL_IMAG_STATE_START;
    kr_float_t real = 0.0f;
    kr_float_t imag = 0.0f;
    while (p < top && is_space(*p)) {
        ++p;
    }
    for (;;) {
        bool neg = false;
        if (p < top && (*p == '+' || *p == '-')) {
            neg = *p == '-';
            ++p;
        }
        kr_float_t v;
        size_t left = size_t(top - p);
        if (starts_with_word(p, left, "inf")) {
            p += starts_with_word(p, left, "infinity") ? 8 : 3;
            v = __builtin_inff();
        } else if (starts_with_word(p, left, "nan")) {
            p += 3;
            v = __builtin_nanf("");
        } else if (!kr_parse_float_internal(&p, top, &v)) {
            if (!(allow_imag && p < top && (*p | 0x20) == 'j')) {
                goto bad;
            }
            v = 1.0f; // a lone j
        }
        if (neg) {
            v = -v;
        }
        if (allow_imag && p < top && (*p | 0x20) == 'j') {
            ++p;
            if (state & REAL_IMAG_STATE_HAVE_IMAG) {
                goto bad;
            }
            imag = v;
            state |= REAL_IMAG_STATE_HAVE_IMAG;
        } else {
            if (state & REAL_IMAG_STATE_HAVE_REAL) {
                goto bad; // two real parts
            }
            real = v;
            state |= REAL_IMAG_STATE_HAVE_REAL;
        }
        if (force_complex && state == REAL_IMAG_STATE_HAVE_REAL && p < top && (*p == '+' || *p == '-')) {
            continue; // the imaginary part follows directly
        }
        break;
    }
    while (p < top && is_space(*p)) {
        ++p;
    }
    if (p != top) {
        goto bad;
    }
    if (force_complex || (state & REAL_IMAG_STATE_HAVE_IMAG)) {
        return kr_obj_new_complex(real, imag);
    }
    return kr_obj_new_float(real);
bad:
    if (force_complex) {
        raise_bad_text(lex, KR_ERROR_TEXT("invalid decimal literal"),
                       KR_ERROR_TEXT("complex() arg is a malformed string: '%.*s'"), -1, str, len);
    }
    raise_bad_text(lex, KR_ERROR_TEXT("invalid decimal literal"),
                   KR_ERROR_TEXT("could not convert string to float: '%.*s'"), -1, str, len);
}
