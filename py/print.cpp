// The padding engine and the number printers shared by printf, format() and
// the % operator.
#include "py/print.h"

#include <cstring>

#include <zephyr/sys/printk.h>

#include "py/fatal.h"
#include "py/formatfloat.h"
#include "py/malloc.h"
#include "py/print_small_int.h"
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

// "00" to "99": decimal digits are produced two at a time, so a number takes
// half as many divisions (each a library call on the board, which has no
// divide instruction).
constexpr char DIGIT_PAIRS[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// "0000" to "1111": binary digits four at a time.
constexpr char BINARY_FOURS[] = "0000000100100011010001010110011110001001101010111100110111101111";

// The digits of [mag] in [base] (2, 8, 10 or 16), written backwards so that
// they end at [end]; returns where they start. Digits above 9 count from
// [base_char]. The power-of-two bases need only shifts.
[[gnu::always_inline]] inline char *word_digits(char *end, kr_uint_t mag, unsigned base, int base_char) {
    char *p = end;
    if (base == 10) {
        while (mag >= 100) {
            kr_uint_t q = mag / 100;
            const char *pair = &DIGIT_PAIRS[2 * (mag - q * 100)];
            p -= 2;
            p[0] = pair[0];
            p[1] = pair[1];
            mag = q;
        }
        if (mag >= 10) {
            p -= 2;
            p[0] = DIGIT_PAIRS[2 * mag];
            p[1] = DIGIT_PAIRS[2 * mag + 1];
        } else {
            *--p = static_cast<char>('0' + mag);
        }
        return p;
    }
    if (base == 2) {
        // Four binary digits at a time; the leading ones one by one, so that
        // nothing is written before the first digit.
        while (mag >= 16) {
            const char *four = &BINARY_FOURS[4 * (mag & 15)];
            p -= 4;
            p[0] = four[0];
            p[1] = four[1];
            p[2] = four[2];
            p[3] = four[3];
            mag >>= 4;
        }
        do {
            *--p = static_cast<char>('0' + (mag & 1));
            mag >>= 1;
        } while (mag != 0);
        return p;
    }
    const unsigned shift = base == 16 ? 4 : base == 8 ? 3 : 1;
    const kr_uint_t mask = base - 1;
    char own[16];
    const char *letters = base_char == 'a' ? "0123456789abcdef" : base_char == 'A' ? "0123456789ABCDEF" : own;
    if (letters == own) {
        for (int i = 0; i < 16; ++i) {
            own[i] = static_cast<char>(i < 10 ? '0' + i : base_char + (i - 10));
        }
    }
    do {
        *--p = letters[mag & mask];
        mag >>= shift;
    } while (mag != 0);
    return p;
}

// Spreads the [n] digits at [p] downwards so that [sep] stands between
// groups of [group] counted from the last digit; the text keeps its end.
// Returns the new start ([p] less the separators).
char *group_digits(char *p, size_t n, char sep, unsigned group) {
    size_t seps = (n - 1) / group;
    char *d = p - seps;
    char *start = d;
    // Moving down and forwards never overwrites a digit not yet moved. The
    // first group is the short one.
    size_t in_group = (n - 1) % group + 1;
    for (size_t left = n; left > 0; --left) {
        *d++ = *p++;
        if (--in_group == 0 && left > 1) {
            *d++ = sep;
            in_group = group;
        }
    }
    return start;
}

// Digits of a machine-word integer with optional prefix and grouping, written
// backwards from the end of [buf]; returns the start. Grouping is by 3 in
// base 10 and by 4 otherwise.
const char *format_word_int(char *buf, size_t size, kr_int_t value, unsigned base, const char *prefix,
                            int base_char, char sep) {
    char *end = buf + size;
    bool negative = value < 0;
    kr_uint_t mag = negative ? kr_uint_t(0) - kr_uint_t(value) : kr_uint_t(value);
    char *p = word_digits(end, mag, base, base_char);
    if (sep != 0) {
        p = group_digits(p, size_t(end - p), sep, base == 10 ? 3 : 4);
    }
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
    if (pad <= 0) {
        if (len != 0) {
            print->print_strn(print->data, str, len);
        }
        return static_cast<int>(len);
    }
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
    if (width <= 0 || static_cast<size_t>(width) <= len) {
        // Nothing to pad: most calls.
        if (len != 0) {
            print->print_strn(print->data, str, len);
        }
        return static_cast<int>(len);
    }
    int group = 0;
    if (groups_padding(flags, fill)) {
        group = kr_print_sep_of(flags) == '_' ? 5 : 4;
    }
    return pad_field(print, str, len, flags, fill, width, group);
}

namespace {

constexpr int FIELD_MAX = KR_PRINT_SMALL_INT_FIELD_MAX;

// Powers of ten below 2**32: a decimal digit count without dividing.
constexpr kr_uint_t TENS[] = {10u,      100u,      1000u,      10000u,     100000u,
                              1000000u, 10000000u, 100000000u, 1000000000u};

// The number of digits of [mag] in [base] (at least 1).
int digit_count(kr_uint_t mag, unsigned base) {
    int n = 1;
    if (base == 10) {
        while (n < 10 && mag >= TENS[n - 1]) {
            ++n;
        }
        return n;
    }
    const unsigned shift = base == 16 ? 4 : base == 8 ? 3 : 1;
    while ((mag >>= shift) != 0) {
        ++n;
    }
    return n;
}

} // namespace

int kr_print_small_int_field(char *out, kr_int_t value, unsigned base, int base_char, unsigned flags, char fill,
                             int width) {
    constexpr unsigned LEADS = PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN | PRINT_FLAG_SHOW_PREFIX;
    const kr_uint_t mag = value < 0 ? kr_uint_t(0) - kr_uint_t(value) : kr_uint_t(value);
    const char sep = kr_print_sep_of(flags);
    if (width <= 0 && (flags & LEADS) == 0 && sep == 0) {
        // The plain number, as in most fields: any '-' and its digits.
        int n = digit_count(mag, base) + (value < 0);
        char *p = word_digits(out + n, mag, base, base_char);
        if (value < 0) {
            p[-1] = '-';
        }
        return n;
    }
    const bool after_sign = (flags & PRINT_FLAG_PAD_AFTER_SIGN) != 0;
    if (fill == '\0') {
        fill = ' ';
    }
    if (width > FIELD_MAX ||
        (after_sign && ((flags & (PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_CENTER_ADJUST)) || (sep != 0 && fill == '0')))) {
        return -1;
    }
    // The sign and the prefix lead the digits.
    char lead[4];
    int lead_len = 0;
    if (value < 0) {
        lead[lead_len++] = '-';
    } else if (flags & PRINT_FLAG_SHOW_SIGN) {
        lead[lead_len++] = '+';
    } else if (flags & PRINT_FLAG_SPACE_SIGN) {
        lead[lead_len++] = ' ';
    }
    if ((flags & PRINT_FLAG_SHOW_PREFIX) && base != 10) {
        lead[lead_len++] = '0';
        if (base == 2) {
            lead[lead_len++] = static_cast<char>(base_char + 1);
        } else if (base == 16) {
            lead[lead_len++] = static_cast<char>(base_char + 23);
        } else if (flags & PRINT_FLAG_OCTAL_LETTER) {
            lead[lead_len++] = static_cast<char>(base_char + 14);
        }
    }
    // At most 32 binary digits and 7 separators.
    const int n = digit_count(mag, base);
    const unsigned group = base == 10 ? 3 : 4;
    const int digits_len = sep != 0 ? n + (n - 1) / int(group) : n;
    const int pad = width - lead_len - digits_len;
    int left = 0, middle = 0, right = 0;
    if (pad > 0) {
        if (after_sign) {
            middle = pad;
        } else if (flags & PRINT_FLAG_CENTER_ADJUST) {
            left = pad / 2;
            right = pad - left;
        } else if (flags & PRINT_FLAG_LEFT_ADJUST) {
            right = pad;
        } else {
            left = pad;
        }
    }
    // Padded, the field is at most FIELD_MAX wide; unpadded, the lead and
    // the digits fit it.
    char *p = out;
    for (int i = 0; i < left; ++i) {
        *p++ = fill;
    }
    for (int i = 0; i < lead_len; ++i) {
        *p++ = lead[i];
    }
    for (int i = 0; i < middle; ++i) {
        *p++ = fill;
    }
    char *end = p + digits_len;
    char *digits = word_digits(end, mag, base, base_char);
    if (sep != 0) {
        group_digits(digits, size_t(n), sep, group); // spread down to p, keeping the end
    }
    for (int i = 0; i < right; ++i) {
        end[i] = fill;
    }
    return int(end - out) + right;
}

int kr_print_kr_int(const kr_print_t *print, kr_obj_t x, unsigned base, int base_char, unsigned flags,
                    char fill, int width, int prec) {
    if (base != 2 && base != 8 && base != 10 && base != 16) {
        kr_internal_fault();
    }
    // Without a minimum digit count, prec changes nothing for a small int.
    if (kr_obj_is_small_int(x) && prec <= 1) {
        char field[FIELD_MAX];
        int n = kr_print_small_int_field(field, kr_obj_small_int_value(x), base, base_char, flags, fill, width);
        if (n >= 0) {
            print->print_strn(print->data, field, size_t(n));
            return n;
        }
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
    int len = kr_format_float(f, buf, sizeof buf - 3, fmt, prec, sign);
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

char *kr_print_decimal_digits(char *end, kr_uint_t mag) { return word_digits(end, mag, 10, 'a'); }
