// Print sinks and the formatted printer. A sink is a data pointer and a
// function that writes a run of bytes to it; all text output of the runtime
// (object printing, exceptions, the console) goes through one. The padding
// engine here is shared with Python's own format() and % operator.
#pragma once
#include <cstdarg>
#include <cstddef>

#include "py/obj.h"
#include "supervisor/shared/translate/translate.h"

typedef void (*kr_print_strn_t)(void *data, const char *str, size_t len);

struct kr_print_t {
    void *data;               // passed back to print_strn
    kr_print_strn_t print_strn;
};

// The console, with newlines sent as CR LF.
extern const kr_print_t kr_plat_print;
// Whatever sys.stdout is, through the stream protocol (defined with the
// console streams).
extern const kr_print_t kr_sys_stdout_print;

// Format flags of kr_print_strn, kr_print_kr_int, kr_print_float and the
// string formatting of str.format and %.
constexpr unsigned PRINT_FLAG_LEFT_ADJUST = 0x001;     // pad on the right
constexpr unsigned PRINT_FLAG_SHOW_SIGN = 0x002;       // '+' before non-negative numbers
constexpr unsigned PRINT_FLAG_SPACE_SIGN = 0x004;      // ' ' before non-negative numbers
constexpr unsigned PRINT_FLAG_SHOW_PREFIX = 0x008;     // 0b, 0o / 0, 0x before an integer
constexpr unsigned PRINT_FLAG_PAD_AFTER_SIGN = 0x010;  // sign and prefix go before the padding
constexpr unsigned PRINT_FLAG_CENTER_ADJUST = 0x020;   // pad on both sides
constexpr unsigned PRINT_FLAG_ADD_PERCENT = 0x040;     // append '%' to a float
constexpr unsigned PRINT_FLAG_OCTAL_LETTER = 0x080;    // octal prefix 0o rather than 0
constexpr unsigned PRINT_FLAG_ALWAYS_DECIMAL = 0x100;  // a float without '.', 'e', 'n' gets ".0"
constexpr unsigned PRINT_FLAG_SEP_SHIFT = 9;           // bits 9-16: thousands separator or 0

constexpr unsigned kr_print_flag_sep(char sep) {
    return static_cast<unsigned>(static_cast<unsigned char>(sep)) << PRINT_FLAG_SEP_SHIFT;
}
constexpr char kr_print_sep_of(unsigned flags) {
    return static_cast<char>((flags >> PRINT_FLAG_SEP_SHIFT) & 0xff);
}

// Writes a NUL-terminated string; returns its length.
int kr_print_str(const kr_print_t *print, const char *str);

// Writes [str, str+len) padded to [width] with [fill] (' ' when NUL): on the
// left, on the right with PRINT_FLAG_LEFT_ADJUST, split (odd one right) with
// PRINT_FLAG_CENTER_ADJUST. Right-aligned zero padding with a separator in
// the flags continues the digit grouping, in groups of 3 digits for ',' and
// 4 for '_' (kr_print_kr_int groups by the base instead). Returns the
// characters written.
int kr_print_strn(const kr_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width);

// Formats the Python integer [x] (a bool or other int-convertible value is
// converted first) in base 2, 8, 10 or 16; [base_char] is 'a' or 'A' for the
// digits above 9 and the prefix letter. [prec] is a minimum digit count.
int kr_print_kr_int(const kr_print_t *print, kr_obj_t x, unsigned base, int base_char, unsigned flags,
                    char fill, int width, int prec);

// What kr_print_kr_int asks of the integer type for values beyond the
// small-integer range: the text of [x] in [base] with an optional [prefix],
// [base_char] for digits above 9 and the grouping character [comma] (or 0).
// Uses *buf (of *buf_size bytes) when it is large enough, else allocates a
// new buffer and stores it and its size there; *fmt_size receives the text
// length. Defined with the integer objects.
char *kr_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, kr_obj_t x, int base,
                           const char *prefix, char base_char, char comma);

// Formats [f] with the directive [fmt] (e, f, g, E, F, G) and precision
// [prec] (negative: the default).
int kr_print_float(const kr_print_t *print, float f, char fmt, unsigned flags, char fill, int width,
                   int prec);

// printf with the runtime's directives: %b (bool), %c, %d, %u, %x, %X, %p,
// %P, %q (interned string), %s, %S (compressed message), %e %f %g %E %F %G
// (double, printed in single precision), %%; flags - + space 0, a decimal
// width, a precision (digits or *), and one ignored 'l'. Returns the
// characters written.
int kr_printf(const kr_print_t *print, const char *fmt, ...);
int kr_vprintf(const kr_print_t *print, const char *fmt, va_list args);

// As kr_printf with a compressed format string.
int kr_cprintf(const kr_print_t *print, kr_rom_error_text_t fmt, ...);
int kr_vcprintf(const kr_print_t *print, kr_rom_error_text_t fmt, va_list args);
