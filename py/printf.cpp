// The formatted printer of the runtime's own fixed format strings. It needs
// no heap: integers are converted in a 16-byte stack buffer and compressed
// texts are decoded onto the stack.
#include <cstring>

#include "py/print.h"
#include "py/qstr.h"
#include "py/fatal.h"
#include "py/runtime.h"

namespace {

// Digits of [v] in [base], backwards into the 16-byte [buf]; returns the start.
char *unsigned_digits(char (&buf)[16], kr_uint_t v, unsigned base, char letter) {
    // Digits are stored from the end of [buf] towards its start, because the remainder gives the
    // lowest digit first. No terminator is written, so the caller gets the length from the end of
    // the buffer. The 16 bytes suit bases 10 and 16; a full 32-bit value in base 2 would not fit.
    char *p = buf + sizeof buf;
    // The test comes after the body so that 0 still produces one digit, "0".
    do {
        unsigned d = static_cast<unsigned>(v % base);
        v /= base;
        *--p = static_cast<char>(d < 10 ? '0' + d : letter + (d - 10));
    } while (v != 0);
    return p;
}

// Takes the sign apart from the magnitude; a [sign] of NUL means that none is printed.
int print_int(const kr_print_t *print, kr_uint_t magnitude, char sign, unsigned base, char letter,
              unsigned flags, char fill, int width) {
    char buf[16];
    char *digits = unsigned_digits(buf, magnitude, base, letter);
    size_t len = static_cast<size_t>(buf + sizeof buf - digits);
    if (sign == '\0') {
        return kr_print_strn(print, digits, len, flags, fill, width);
    }
    // Padding has to go between sign and digits here, so the sign is written alone in a field of 1
    // and the digits fill the rest. With "%05d" and -42 that is "-", then "42" zero-padded to 4,
    // giving "-0042"; padding them as one text would put the zeros before the '-'.
    if (flags & PRINT_FLAG_PAD_AFTER_SIGN) {
        int n = kr_print_strn(print, &sign, 1, flags, fill, 1);
        return n + kr_print_strn(print, digits, len, flags, fill, width - 1);
    }
    // There is always room: a 32-bit value has at most 10 decimal digits.
    *--digits = sign;
    return kr_print_strn(print, digits, len + 1, flags, fill, width);
}

// Applies a text precision: a negative [prec] means no limit, and one beyond the text has no
// effect. A length of 5 becomes 2 with precision 2, and stays 5 with -1 or 9.
size_t cut_to(size_t len, int prec) {
    return prec >= 0 && static_cast<size_t>(prec) < len ? static_cast<size_t>(prec) : len;
}

// A compressed text decoded into a stack buffer of its own length.
int print_compressed(const kr_print_t *print, kr_rom_error_text_t text, unsigned flags, char fill, int width,
                     int prec) {
    // Rounds the size up to a multiple of 8, for example 13 to 16. The text may therefore be
    // shorter than the buffer, so its length is taken with strlen below.
    size_t size = (decompress_length(text) + 7u) & ~size_t(7);
    char buf[size];
    decompress(text, buf);
    size_t len = cut_to(strlen(buf), prec);
    return kr_print_strn(print, buf, len, flags, fill, width);
}

} // namespace

// Alternates between copying a run of plain text and handling one directive, until the terminator.
// Arguments are fetched strictly in format order, so each directive must take exactly the type its
// caller passed, or all later ones are misread.
int kr_vprintf(const kr_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *plain = fmt;
        while (*fmt != '\0' && *fmt != '%') {
            ++fmt;
        }
        if (fmt > plain) {
            print->print_strn(print->data, plain, static_cast<size_t>(fmt - plain));
            chrs += static_cast<int>(fmt - plain);
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt; // the '%'

        unsigned flags = 0;
        char fill = ' ';
        // Flags may come in any order and may repeat. A leading '0' is taken here and never
        // reaches the width: "%05d" gives the zero flag and width 5.
        for (;; ++fmt) {
            if (*fmt == '-') {
                flags |= PRINT_FLAG_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= PRINT_FLAG_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= PRINT_FLAG_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= PRINT_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        if (flags & PRINT_FLAG_LEFT_ADJUST) {
            // Zeros after a left-adjusted number would change its value, so
            // '-' wins over '0' (as in C).
            fill = ' ';
            flags &= ~PRINT_FLAG_PAD_AFTER_SIGN;
        }
        int width = 0;
        for (; *fmt >= '0' && *fmt <= '9'; ++fmt) {
            width = width * 10 + (*fmt - '0');
        }
        // -1 stands for no precision given, which cut_to reads as no limit. Integer directives
        // accept a precision but do not use it.
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                prec = va_arg(args, int);
            } else {
                prec = 0;
                for (; *fmt >= '0' && *fmt <= '9'; ++fmt) {
                    prec = prec * 10 + (*fmt - '0');
                }
            }
            // A negative '*' argument counts as 0, so "%.*s" with -1 prints no characters of the
            // string rather than all of it.
            if (prec < 0) {
                prec = 0;
            }
        }
        // The 'l' is only skipped: the argument is still fetched as an int or unsigned, which
        // relies on long having the same size.
        if (*fmt == 'l') {
            ++fmt;
        }
        char directive = *fmt;
        // Must be tested before the increment below, which would step over the terminator and let
        // the loop read past the format.
        if (directive == '\0') {
            break; // a '%' at the very end ends the output
        }
        ++fmt;

        switch (directive) {
            case '%':
                print->print_strn(print->data, "%", 1);
                chrs += 1;
                break;
            case 'b':
                if (va_arg(args, int) != 0) {
                    chrs += kr_print_strn(print, "true", 4, flags, fill, width);
                } else {
                    chrs += kr_print_strn(print, "false", 5, flags, fill, width);
                }
                break;
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                chrs += kr_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 'd': {
                int v = va_arg(args, int);
                char sign = '\0';
                // A minus takes precedence, then '+' over ' ' when both flags are given.
                if (v < 0) {
                    sign = '-';
                } else if (flags & PRINT_FLAG_SHOW_SIGN) {
                    sign = '+';
                } else if (flags & PRINT_FLAG_SPACE_SIGN) {
                    sign = ' ';
                }
                // The magnitude in unsigned arithmetic, so INT_MIN prints too.
                kr_uint_t mag = v < 0 ? kr_uint_t(0) - kr_uint_t(v) : kr_uint_t(v);
                chrs += print_int(print, mag, sign, 10, 'a', flags, fill, width);
                break;
            }
            case 'u':
                chrs += print_int(print, va_arg(args, unsigned), '\0', 10, 'a', flags, fill, width);
                break;
            case 'x':
            case 'X':
                chrs += print_int(print, va_arg(args, unsigned), '\0', 16, directive == 'x' ? 'a' : 'A',
                                  flags, fill, width);
                break;
            case 'p':
            case 'P': {
                kr_uint_t v = reinterpret_cast<kr_uint_t>(va_arg(args, void *));
                chrs += kr_print_strn(print, "0x", 2, flags, fill, width);
                chrs += print_int(print, v, '\0', 16, directive == 'p' ? 'a' : 'A', flags, fill, width);
                break;
            }
            case 'q': {
                qstr q = va_arg(args, qstr);
                size_t len;
                // The length comes from the qstr itself, so no terminator is searched for.
                const char *text = reinterpret_cast<const char *>(qstr_data(q, &len));
                chrs += kr_print_strn(print, text, cut_to(len, prec), flags, fill, width);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                if (s == nullptr) {
                    s = "(null)";
                }
                // strlen runs before the cut, so the string must be NUL-terminated even when a
                // precision is given. The null text is cut as well: "%.3s" prints "(nu".
                chrs += kr_print_strn(print, s, cut_to(strlen(s), prec), flags, fill, width);
                break;
            }
            case 'S':
                chrs += print_compressed(print, va_arg(args, kr_rom_error_text_t), flags, fill, width, prec);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                // A float passed through "..." arrives as a double, so it has to be fetched as one
                // and narrowed afterwards.
                float f = static_cast<float>(va_arg(args, double));
                chrs += kr_print_float(print, f, directive, flags, fill, width, prec);
                break;
            }
            default:
                // Formats are fixed texts of the firmware, never user input.
                kr_internal_fault();
        }
    }
    return chrs;
}

int kr_printf(const kr_print_t *print, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = kr_vprintf(print, fmt, args);
    va_end(args);
    return n;
}

// Decodes the whole format first, then runs it as an ordinary one. The buffer stays on the stack
// during the printing, and each %S inside adds its own on top while it is printed.
int kr_vcprintf(const kr_print_t *print, kr_rom_error_text_t fmt, va_list args) {
    size_t size = (decompress_length(fmt) + 7u) & ~size_t(7);
    char buf[size];
    decompress(fmt, buf);
    return kr_vprintf(print, buf, args);
}

int kr_cprintf(const kr_print_t *print, kr_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = kr_vcprintf(print, fmt, args);
    va_end(args);
    return n;
}
