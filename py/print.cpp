// The padding engine and the number printers shared by printf, format() and
// the % operator.
#include "py/print.h"

#include <cstring>

#include <zephyr/sys/printk.h>

#include "py/fatal.h"
#include "py/malloc.h"
#include "py/runtime.h"

// Integers beyond the small range come with the integer type; until a
// program links it, only small integers (and bools) exist.
extern const kr_obj_type_t kr_type_int __attribute__((weak));
char *kr_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, kr_obj_t x, int base,
                           const char *prefix, char base_char, char comma) __attribute__((weak));
int kr_obj_int_sign(kr_obj_t x) __attribute__((weak));

// The console output of the serial layer. Until a program links it (the
// unit tests of the core do not), console text goes to the kernel console.
void kr_hal_stdout_tx_strn_cooked(const char *str, size_t len) __attribute__((weak));

namespace {

void plat_print_strn(void *data, const char *str, size_t len) {
    if (kr_hal_stdout_tx_strn_cooked != nullptr) {
        kr_hal_stdout_tx_strn_cooked(str, len);
    } else {
        printk("%.*s", static_cast<int>(len), str);
    }
}

constexpr char SPACES[] = "                ";
constexpr char ZEROS[] = "0000000000000000";
constexpr int RUN = 16;

// Writes [n] padding characters. Spaces and plain zeros go out in runs of up
// to 16; zeros with a separator continue a cyclic pattern such as "000,"
// from [phase]; any other fill goes out one character at a time.
void write_padding(const kr_print_t *print, int n, char fill, const char *pattern, int group, int phase) {
    if (n <= 0) {
        return;
    }
    if (pattern != nullptr) {
        // A rotation of the group repeated keeps the cycle going.
        while (n > 0) {
            int chunk = n < group ? n : group;
            print->print_strn(print->data, pattern + phase, static_cast<size_t>(chunk));
            n -= chunk;
        }
        return;
    }
    const char *run = fill == '0' ? ZEROS : fill == ' ' ? SPACES : nullptr;
    if (run == nullptr) {
        for (; n > 0; --n) {
            print->print_strn(print->data, &fill, 1);
        }
        return;
    }
    while (n > 0) {
        int chunk = n < RUN ? n : RUN;
        print->print_strn(print->data, run, static_cast<size_t>(chunk));
        n -= chunk;
    }
}

// Digits of a machine-word integer with optional prefix and grouping, written
// backwards from the end of [buf]; returns the start. Grouping is by 3 in
// base 10 and by 4 otherwise.
const char *format_word_int(char *buf, size_t size, kr_int_t value, unsigned base, const char *prefix,
                            int base_char, char sep) {
    char *p = buf + size;
    bool negative = value < 0;
    kr_uint_t mag = negative ? kr_uint_t(0) - kr_uint_t(value) : kr_uint_t(value);
    int group = base == 10 ? 3 : 4;
    int in_group = 0;
    do {
        if (sep != 0 && in_group == group) {
            *--p = sep;
            in_group = 0;
        }
        unsigned d = static_cast<unsigned>(mag % base);
        mag /= base;
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char + (d - 10));
        ++in_group;
    } while (mag != 0);
    if (prefix != nullptr) {
        size_t n = strlen(prefix);
        p -= n;
        memcpy(p, prefix, n);
    }
    if (negative) {
        *--p = '-';
    }
    return p;
}

// ---- float text, until the float type's own formatter is linked in. The
// digits come from the exact decimal expansion of the float (integer
// arithmetic only: no double-precision library on the board), rounded half
// up, at most 9 of them significant and zeros after that.

constexpr int FLOAT_SIG_DIGITS = 9;

// Decimal digits of a float: value = 0.d[0]d[1]... x 10^point, digits past n
// are zeros. Zero has no digits.
struct decimal_t {
    char d[120]; // 2^-149 x (2^24 - 1) has 112 digits
    int n;
    int point;

    char at(int i) const { return i >= 0 && i < n ? d[i] : '0'; }

    // Keeps [keep] significant digits, rounding half up on the exact value.
    void round_to(int keep) {
        if (keep >= n) {
            return;
        }
        if (keep < 0) {
            n = 0;
            return;
        }
        bool up = d[keep] >= '5';
        n = keep;
        if (!up) {
            return;
        }
        int i = keep - 1;
        while (i >= 0 && d[i] == '9') {
            d[i--] = '0';
        }
        if (i >= 0) {
            ++d[i];
            return;
        }
        // All nines: the value becomes 1 followed by zeros, one place up.
        d[0] = '1';
        n = 1;
        ++point;
    }
};

// |f| = m x 2^e exactly; as an integer m x 2^e (e >= 0) or m x 5^-e with
// -e decimals (e < 0), in 16-bit limbs so that every step fits 32 bits.
void exact_decimal(float f, decimal_t *out) {
    uint32_t bits = __builtin_bit_cast(uint32_t, f) & 0x7fffffffu;
    int biased = static_cast<int>(bits >> 23);
    uint32_t m = bits & 0x7fffffu;
    if (biased == 0) {
        biased = 1; // subnormal
    } else {
        m |= 0x800000u;
    }
    out->n = 0;
    out->point = 1;
    if (m == 0) {
        return;
    }
    int e = biased - 150;
    uint16_t limb[24] = {static_cast<uint16_t>(m & 0xffff), static_cast<uint16_t>(m >> 16)};
    int nl = 2;
    auto multiply = [&](uint32_t factor) { // factor < 2^15
        uint32_t carry = 0;
        for (int i = 0; i < nl; ++i) {
            uint32_t v = limb[i] * factor + carry;
            limb[i] = static_cast<uint16_t>(v & 0xffff);
            carry = v >> 16;
        }
        if (carry != 0) {
            limb[nl++] = static_cast<uint16_t>(carry);
        }
    };
    int decimals = 0;
    for (int left = e; left > 0; left -= 14) {
        multiply(1u << (left < 14 ? left : 14));
    }
    for (int left = -e; left > 0; left -= 6) {
        int k = left < 6 ? left : 6;
        uint32_t p = 1;
        for (int i = 0; i < k; ++i) {
            p *= 5;
        }
        multiply(p);
        decimals += k;
    }
    // Digits come least significant first; reversed in place afterwards.
    char *rev = out->d;
    int t = 0;
    while (nl > 0) {
        uint32_t rem = 0;
        for (int i = nl - 1; i >= 0; --i) {
            uint32_t cur = (rem << 16) | limb[i];
            limb[i] = static_cast<uint16_t>(cur / 10);
            rem = cur % 10;
        }
        rev[t++] = static_cast<char>('0' + rem);
        while (nl > 0 && limb[nl - 1] == 0) {
            --nl;
        }
    }
    for (int i = 0, j = t - 1; i < j; ++i, --j) {
        char c = rev[i];
        rev[i] = rev[j];
        rev[j] = c;
    }
    out->n = t;
    out->point = t - decimals;
}

struct text_out_t {
    char *buf;
    size_t size;
    size_t len;
    void put(char c) {
        if (len + 1 < size) {
            buf[len++] = c;
        }
    }
    void put(const char *s, int n) {
        for (int i = 0; i < n; ++i) {
            put(s[i]);
        }
    }
};

void put_fixed(text_out_t &out, const decimal_t &v, int prec) {
    if (v.point <= 0) {
        out.put('0');
    }
    for (int i = 0; i < v.point; ++i) {
        out.put(v.at(i));
    }
    if (prec > 0) {
        out.put('.');
        for (int i = v.point; i < v.point + prec; ++i) {
            out.put(v.at(i));
        }
    }
}

void put_exponent_form(text_out_t &out, const decimal_t &v, int prec, bool upper) {
    out.put(v.at(0));
    if (prec > 0) {
        out.put('.');
        for (int i = 1; i <= prec; ++i) {
            out.put(v.at(i));
        }
    }
    int exp = v.n == 0 ? 0 : v.point - 1;
    out.put(upper ? 'E' : 'e');
    out.put(exp < 0 ? '-' : '+');
    unsigned e = static_cast<unsigned>(exp < 0 ? -exp : exp);
    if (e >= 100) {
        out.put(static_cast<char>('0' + e / 100));
    }
    out.put(static_cast<char>('0' + e / 10 % 10));
    out.put(static_cast<char>('0' + e % 10));
}

// Drops trailing zeros of the fraction that starts after [from] (and the
// point itself when nothing is left), up to [end].
void strip_fraction_zeros(text_out_t &out, size_t from, size_t end) {
    char *dot = static_cast<char *>(memchr(out.buf + from, '.', end - from));
    if (dot == nullptr) {
        return;
    }
    size_t cut = end;
    while (cut > from && out.buf[cut - 1] == '0') {
        --cut;
    }
    if (out.buf + cut - 1 == dot) {
        --cut;
    }
    memmove(out.buf + cut, out.buf + end, out.len - end);
    out.len -= end - cut;
}

int format_float(float f, char *buf, size_t size, char fmt, int prec, char sign) {
    text_out_t out = {buf, size, 0};
    bool upper = fmt >= 'A' && fmt <= 'Z';
    char kind = static_cast<char>(upper ? fmt + ('a' - 'A') : fmt);
    uint32_t bits = __builtin_bit_cast(uint32_t, f);
    bool is_nan = (bits & 0x7fffffffu) > 0x7f800000u;
    if (!is_nan && (bits >> 31) != 0) {
        out.put('-');
    } else if (sign != 0) {
        out.put(sign);
    }
    if ((bits & 0x7f800000u) == 0x7f800000u) {
        out.put(is_nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"), 3);
        buf[out.len] = '\0';
        return static_cast<int>(out.len);
    }
    if (prec < 0) {
        prec = 6;
    }
    // Keep every form inside the buffer: the sign, "d.", the digits and "e+dd".
    int room = static_cast<int>(size) - 8;
    if (prec > room) {
        prec = room;
    }
    decimal_t v;
    exact_decimal(f, &v);
    if (kind == 'f' && v.point + prec + 3 >= static_cast<int>(size)) {
        kind = 'g'; // the fixed form would not fit the buffer
    }
    size_t body = out.len;
    if (kind == 'f') {
        int keep = v.point + prec;
        v.round_to(keep < FLOAT_SIG_DIGITS ? keep : FLOAT_SIG_DIGITS);
        put_fixed(out, v, prec);
    } else if (kind == 'e') {
        v.round_to(prec + 1 < FLOAT_SIG_DIGITS ? prec + 1 : FLOAT_SIG_DIGITS);
        put_exponent_form(out, v, prec, upper);
    } else {
        int p = prec == 0 ? 1 : prec;
        v.round_to(p < FLOAT_SIG_DIGITS ? p : FLOAT_SIG_DIGITS);
        int exp = v.n == 0 ? 0 : v.point - 1;
        if (exp >= -4 && exp < p) {
            put_fixed(out, v, p - 1 - exp);
            strip_fraction_zeros(out, body, out.len);
        } else {
            put_exponent_form(out, v, p - 1, upper);
            char *e = static_cast<char *>(memchr(out.buf + body, upper ? 'E' : 'e', out.len - body));
            strip_fraction_zeros(out, body, static_cast<size_t>(e - out.buf));
        }
    }
    buf[out.len] = '\0';
    return static_cast<int>(out.len);
}

} // namespace

const kr_print_t kr_plat_print = {nullptr, plat_print_strn};

int kr_print_str(const kr_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len != 0) {
        print->print_strn(print->data, str, len);
    }
    return static_cast<int>(len);
}

namespace {

// The padding engine. [group] is the length of one digit group with its
// separator (4 for "000,", 5 for "0000_"), or 0: zero padding then
// continues the grouping of the digits it stands in front of.
int pad_field(const kr_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width,
              int group) {
    int pad = width - static_cast<int>(len);
    if (fill == '\0') {
        fill = ' ';
    }
    const char *pattern = nullptr;
    int phase = 0;
    char sep_pattern[10];
    if (group != 0 && pad > 0) {
        if (width % group == 0) {
            // A field never starts with a separator.
            ++width;
            ++pad;
        }
        char sep = kr_print_sep_of(flags);
        for (int i = 0; i < 2 * group; ++i) {
            sep_pattern[i] = i % group == group - 1 ? sep : '0';
        }
        pattern = sep_pattern;
        phase = group - 1 - width % group;
    }
    int left = 0;
    int right = 0;
    if (pad > 0) {
        if (flags & PRINT_FLAG_CENTER_ADJUST) {
            left = pad / 2;
            right = pad - left;
        } else if (flags & PRINT_FLAG_LEFT_ADJUST) {
            right = pad;
        } else {
            left = pad;
        }
    }
    write_padding(print, left, fill, pattern, group, phase);
    if (len != 0) {
        print->print_strn(print->data, str, len);
    }
    write_padding(print, right, fill, pattern, group, phase);
    return static_cast<int>(len) + left + right;
}

// Separators belong only in zeros that stand right in front of the digits:
// spread around them (left or centre adjusted) they would be noise.
bool groups_padding(unsigned flags, char fill) {
    return fill == '0' && kr_print_sep_of(flags) != 0 &&
           !(flags & (PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_CENTER_ADJUST));
}

} // namespace

int kr_print_strn(const kr_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width) {
    int group = 0;
    if (groups_padding(flags, fill)) {
        group = kr_print_sep_of(flags) == '_' ? 5 : 4;
    }
    return pad_field(print, str, len, flags, fill, width, group);
}

int kr_print_kr_int(const kr_print_t *print, kr_obj_t x, unsigned base, int base_char, unsigned flags,
                    char fill, int width, int prec) {
    if (base != 2 && base != 8 && base != 10 && base != 16) {
        kr_internal_fault();
    }
    // A big integer is formatted by its type; anything else is converted
    // to a machine word (so True prints as 1; other types raise TypeError).
    bool big = kr_obj_is_obj(x) && &kr_type_int != nullptr && kr_obj_int_formatted != nullptr &&
               kr_obj_int_sign != nullptr && kr_obj_is_exact_type(x, &kr_type_int);
    kr_int_t value = 0;
    bool negative;
    if (big) {
        negative = kr_obj_int_sign(x) < 0;
    } else {
        value = kr_obj_get_int(x);
        negative = value < 0;
    }

    // Zero fill makes the precision a minimum width, which counts the sign
    // and the prefix as well as the digits (fixed below, once they are known).
    int min_digits = 0;
    if (!(flags & (PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_CENTER_ADJUST)) && fill == '0') {
        min_digits = prec;
        prec = 0;
    }

    char prefix_buf[4];
    char *pp = prefix_buf;
    if (!negative) {
        if (flags & PRINT_FLAG_SHOW_SIGN) {
            *pp++ = '+';
        } else if (flags & PRINT_FLAG_SPACE_SIGN) {
            *pp++ = ' ';
        }
    }
    if (flags & PRINT_FLAG_SHOW_PREFIX) {
        if (base == 2) {
            *pp++ = '0';
            *pp++ = static_cast<char>(base_char + 1);
        } else if (base == 8) {
            *pp++ = '0';
            if (flags & PRINT_FLAG_OCTAL_LETTER) {
                *pp++ = static_cast<char>(base_char + 14);
            }
        } else if (base == 16) {
            *pp++ = '0';
            *pp++ = static_cast<char>(base_char + 23);
        }
    }
    *pp = '\0';
    int prefix_len = static_cast<int>(pp - prefix_buf);
    if (min_digits + negative + prefix_len > width) {
        width = min_digits + negative + prefix_len;
    }

    if (prec > 1) {
        flags |= PRINT_FLAG_PAD_AFTER_SIGN;
    }
    // With the padding after the sign, sign and prefix go out as fields of
    // their own; otherwise they lead the digits. A machine word needs at
    // most 32 binary digits, 7 separators, a prefix and a sign.
    char stack_buf[48];
    char *buf = stack_buf;
    size_t buf_size = sizeof stack_buf;
    const char *prefix = (flags & PRINT_FLAG_PAD_AFTER_SIGN) ? nullptr : prefix_buf;
    char sep = kr_print_sep_of(flags);
    const char *str;
    int fmt_len;
    if (big) {
        size_t fmt_size = 0;
        str = kr_obj_int_formatted(&buf, &buf_size, &fmt_size, x, static_cast<int>(base), prefix,
                                   static_cast<char>(base_char), sep);
        fmt_len = static_cast<int>(fmt_size);
    } else {
        str = format_word_int(stack_buf, sizeof stack_buf, value, base, prefix, base_char, sep);
        fmt_len = static_cast<int>(stack_buf + sizeof stack_buf - str);
    }
    char sign = '\0';
    if (prefix == nullptr && *str == '-') {
        sign = *str++;
        --fmt_len;
    }

    int spaces_before = 0;
    int spaces_after = 0;
    if (prec > 1) {
        int number = fmt_len > prec ? fmt_len : prec;
        if (flags & PRINT_FLAG_PAD_AFTER_SIGN) {
            number += (sign != '\0') + prefix_len;
        }
        if (number < width) {
            if (flags & PRINT_FLAG_LEFT_ADJUST) {
                spaces_after = width - number;
            } else {
                spaces_before = width - number;
            }
        }
        fill = '0';
        flags &= ~PRINT_FLAG_LEFT_ADJUST;
    }

    int written = 0;
    if (spaces_before != 0) {
        written += kr_print_strn(print, "", 0, 0, ' ', spaces_before);
    }
    if (flags & PRINT_FLAG_PAD_AFTER_SIGN) {
        if (sign != '\0') {
            written += kr_print_strn(print, &sign, 1, 0, 0, 0);
            --width;
        }
        if (prefix_len != 0) {
            written += kr_print_strn(print, prefix_buf, static_cast<size_t>(prefix_len), 0, 0, 0);
            width -= prefix_len;
        }
    }
    // Zero padding continues the digit groups (3 digits in base 10, 4 in the
    // others) only when it goes between the sign and the digits, as with
    // '=' alignment or the '0' option.
    int group = 0;
    if ((flags & PRINT_FLAG_PAD_AFTER_SIGN) && groups_padding(flags, fill)) {
        group = base == 10 ? 4 : 5;
    }
    written += pad_field(print, str, static_cast<size_t>(fmt_len), flags, fill, prec > 1 ? prec : width, group);
    if (spaces_after != 0) {
        written += kr_print_strn(print, "", 0, 0, ' ', spaces_after);
    }
    if (buf != stack_buf) {
        m_free(buf); // the integer type's text did not fit the stack
    }
    return written;
}

int kr_print_float(const kr_print_t *print, float f, char fmt, unsigned flags, char fill, int width, int prec) {
    char buf[32];
    char sign = '\0';
    if (flags & PRINT_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PRINT_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    // Room is kept for ".0" and '%'.
    int len = format_float(f, buf, sizeof buf - 3, fmt, prec, sign);
    // Upper-case forms count too: "1E+20" and "INF" need no ".0" either.
    if ((flags & PRINT_FLAG_ALWAYS_DECIMAL) && strpbrk(buf, ".eEnN") == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
    }
    if (flags & PRINT_FLAG_ADD_PERCENT) {
        buf[len++] = '%';
    }
    const char *s = buf;
    int written = 0;
    if ((flags & PRINT_FLAG_PAD_AFTER_SIGN) && len > 0 && buf[0] < '0') {
        written += kr_print_strn(print, buf, 1, 0, 0, 1);
        ++s;
        --len;
        --width;
    }
    return written + kr_print_strn(print, s, static_cast<size_t>(len), flags, fill, width);
}
