// The padding engine and the number printers shared by printf, format() and
// the % operator.
#include "py/print.h"

#include <cstring>

#include <zephyr/sys/printk.h>

#include "py/fatal.h"
#include "py/runtime.h"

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

// ---- float text (used until the full float formatter of the float type is
// linked in: correct rounding to at most 9 significant digits, then zeros).

constexpr int FLOAT_SIG_DIGITS = 9;

double pow10_of(int e) {
    double r = 1.0;
    double b = 10.0;
    unsigned n = static_cast<unsigned>(e < 0 ? -e : e);
    while (n != 0) {
        if (n & 1) {
            r *= b;
        }
        b *= b;
        n >>= 1;
    }
    return e < 0 ? 1.0 / r : r;
}

// Position of the leading digit: 10^top <= v < 10^(top+1), v > 0.
int decimal_top(double v) {
    int top = 0;
    while (v >= 10.0) {
        v /= 10.0;
        ++top;
    }
    while (v < 1.0) {
        v *= 10.0;
        --top;
    }
    return top;
}

// Digits of v rounded (half up) at decimal position [low], at most 9 of
// them significant; returns the digit count written into [out] (no NUL).
int digits_at(double v, int low, char *out, int room) {
    int n = 0;
    if (v == 0.0) {
        do {
            out[n++] = '0';
        } while (n < room && n < 1 - low);
        return n;
    }
    int top = decimal_top(v);
    int low_eff = top - low + 1 > FLOAT_SIG_DIGITS ? top - FLOAT_SIG_DIGITS + 1 : low;
    double scaled = low_eff < 0 ? v * pow10_of(-low_eff) : v / pow10_of(low_eff);
    uint64_t m = static_cast<uint64_t>(scaled + 0.5);
    char tmp[24];
    int t = 0;
    do {
        tmp[t++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    while (t > 0 && n < room) {
        out[n++] = tmp[--t];
    }
    for (int z = low_eff - low; z > 0 && n < room; --z) {
        out[n++] = '0';
    }
    return n;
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

void put_fixed(text_out_t &out, double v, int prec) {
    char d[48];
    int n = digits_at(v, -prec, d, sizeof d);
    if (n <= prec) {
        out.put('0');
        if (prec > 0) {
            out.put('.');
            for (int i = n; i < prec; ++i) {
                out.put('0');
            }
            out.put(d, n);
        }
        return;
    }
    out.put(d, n - prec);
    if (prec > 0) {
        out.put('.');
        out.put(d + n - prec, prec);
    }
}

// Significant digits for the exponent form with [prec] digits after the
// point; sets [exp] to the exponent after rounding.
int exp_digits(double v, int prec, char *d, int room, int *exp) {
    int top = v == 0.0 ? 0 : decimal_top(v);
    int n = digits_at(v, top - prec, d, room);
    if (n > prec + 1) { // rounding carried into a new leading digit
        ++top;
        n = digits_at(v, top - prec, d, room);
    }
    *exp = top;
    return n;
}

void put_exponent(text_out_t &out, int exp, bool upper) {
    out.put(upper ? 'E' : 'e');
    out.put(exp < 0 ? '-' : '+');
    unsigned e = static_cast<unsigned>(exp < 0 ? -exp : exp);
    if (e >= 100) {
        out.put(static_cast<char>('0' + e / 100));
    }
    out.put(static_cast<char>('0' + e / 10 % 10));
    out.put(static_cast<char>('0' + e % 10));
}

void strip_trailing_zeros(text_out_t &out, size_t from) {
    char *dot = static_cast<char *>(memchr(out.buf + from, '.', out.len - from));
    if (dot == nullptr) {
        return;
    }
    while (out.len > from && out.buf[out.len - 1] == '0') {
        --out.len;
    }
    if (out.buf + out.len - 1 == dot) {
        --out.len;
    }
}

int format_float(float f, char *buf, size_t size, char fmt, int prec, char sign) {
    text_out_t out = {buf, size, 0};
    bool upper = fmt >= 'A' && fmt <= 'Z';
    char kind = static_cast<char>(upper ? fmt + ('a' - 'A') : fmt);
    bool is_nan = f != f;
    if (!is_nan && __builtin_signbit(f)) {
        out.put('-');
    } else if (sign != 0) {
        out.put(sign);
    }
    if (is_nan || f - f != f - f) {
        out.put(is_nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"), 3);
        buf[out.len] = '\0';
        return static_cast<int>(out.len);
    }
    double v = __builtin_fabs(static_cast<double>(f));
    if (prec < 0) {
        prec = 6;
    }
    if (kind == 'f' && (v == 0.0 ? 1 : decimal_top(v) + 1) + prec + 3 >= static_cast<int>(size)) {
        kind = 'g'; // the fixed form would not fit the buffer
    }
    size_t body = out.len;
    char d[48];
    if (kind == 'f') {
        put_fixed(out, v, prec);
    } else if (kind == 'e') {
        int exp;
        int n = exp_digits(v, prec, d, sizeof d, &exp);
        out.put(d[0]);
        if (n > 1) {
            out.put('.');
            out.put(d + 1, n - 1);
        }
        put_exponent(out, exp, upper);
    } else {
        int p = prec == 0 ? 1 : prec;
        int exp;
        exp_digits(v, p - 1, d, sizeof d, &exp);
        if (exp >= -4 && exp < p) {
            put_fixed(out, v, p - 1 - exp);
            strip_trailing_zeros(out, body);
        } else {
            int n = exp_digits(v, p - 1, d, sizeof d, &exp);
            out.put(d[0]);
            if (n > 1) {
                out.put('.');
                out.put(d + 1, n - 1);
            }
            strip_trailing_zeros(out, body);
            put_exponent(out, exp, upper);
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

int kr_print_strn(const kr_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width) {
    int pad = width - static_cast<int>(len);
    if (fill == '\0') {
        fill = ' ';
    }
    const char *pattern = nullptr;
    int group = 0;
    int phase = 0;
    char sep = kr_print_sep_of(flags);
    char sep_pattern[10];
    if (fill == '0' && sep != 0 && pad > 0) {
        group = sep == '_' ? 5 : 4;
        if (width % group == 0) {
            // A field never starts with a separator.
            ++width;
            ++pad;
        }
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

int kr_print_kr_int(const kr_print_t *print, kr_obj_t x, unsigned base, int base_char, unsigned flags,
                    char fill, int width, int prec) {
    if (base != 2 && base != 8 && base != 10 && base != 16) {
        kr_internal_fault();
    }
    kr_int_t value = kr_obj_get_int(x);

    if (!(flags & (PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_CENTER_ADJUST)) && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }

    char prefix_buf[4];
    char *pp = prefix_buf;
    if (value >= 0) {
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

    if (prec > 1) {
        flags |= PRINT_FLAG_PAD_AFTER_SIGN;
    }
    // 32 binary digits, 7 separators, a prefix and a sign.
    char buf[48];
    char sep = kr_print_sep_of(flags);
    const char *str;
    char sign = '\0';
    if (flags & PRINT_FLAG_PAD_AFTER_SIGN) {
        str = format_word_int(buf, sizeof buf, value, base, nullptr, base_char, sep);
        if (*str == '-') {
            sign = *str++;
        }
    } else {
        str = format_word_int(buf, sizeof buf, value, base, prefix_buf, base_char, sep);
    }
    int fmt_len = static_cast<int>(buf + sizeof buf - str);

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
    written += kr_print_strn(print, str, static_cast<size_t>(fmt_len), flags, fill, prec > 1 ? prec : width);
    if (spaces_after != 0) {
        written += kr_print_strn(print, "", 0, 0, ' ', spaces_after);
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
