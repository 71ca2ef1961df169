// Text formatting: the % operator of str and bytes, str.format and the
// format() builtin with the format-spec mini-language. Padding and number
// text come from the printer (py/print.h); this file parses the templates
// and specs and picks the printer's flags.
#include <cstdint>
#include <cstring>

#include "py/malloc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/formatfloat.h"
#include "py/print.h"
#include "py/print_small_int.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text of one formatting call. It is built in machine-stack storage
// while it fits and moves to a heap builder when it outgrows it, so that a
// result string is allocated once, at its final size, and a result that is
// an interned string not at all.
constexpr size_t TEXT_STACK = 128;

struct text_out_t {
    vstr_t *v;    // the text so far: `own`, or a builder given by the caller
    bool spill;   // `own` is over `stack` and may still move to the heap
    bool foreign; // holds text of a type's printer, UTF-8 not known valid
    vstr_t own;
    char stack[TEXT_STACK];
};

void text_init(text_out_t *o) {
    o->own = {sizeof o->stack, 0, o->stack, true}; // a fixed builder over `stack`
    o->v = &o->own;
    o->spill = true;
    o->foreign = false;
}

// Over a builder of the caller's, which grows (or refuses to) by its rules.
void text_init_over(text_out_t *o, vstr_t *v) {
    o->v = v;
    o->spill = false;
    o->foreign = false;
}

[[gnu::noinline]] void text_grow(text_out_t *o, size_t n) {
    vstr_t *v = o->v;
    if (!o->spill) {
        vstr_ensure_extra(v, n);
        return;
    }
    // Leaving the stack: some room to go on, a quarter more but at most a
    // kilobyte, so that a large text does not ask for much beyond itself.
    if (n > SIZE_MAX / 2 - v->len) {
        m_malloc_fail(n);
    }
    size_t need = v->len + n;
    size_t more = need / 4 < 1024 ? need / 4 : 1024;
    vstr_t heap;
    vstr_init(&heap, need + more + 16);
    memcpy(heap.buf, v->buf, v->len);
    heap.len = v->len;
    o->own = heap;
    o->spill = false;
}

inline void text_add(text_out_t *o, const char *s, size_t n) {
    vstr_t *v = o->v;
    if (n > v->alloc - v->len) {
        text_grow(o, n);
        v = o->v;
    }
    char *d = v->buf + v->len;
    v->len += n;
    if (n <= 8) {
        // Most pieces are a few bytes: cheaper than a call.
        for (size_t i = 0; i < n; ++i) {
            d[i] = s[i];
        }
        return;
    }
    memcpy(d, s, n);
}

inline void text_add_byte(text_out_t *o, char c) {
    vstr_t *v = o->v;
    if (v->alloc == v->len) {
        text_grow(o, 1);
        v = o->v;
    }
    v->buf[v->len++] = c;
}

// Room for [n] more bytes, counted in; returns the first of them.
char *text_reserve(text_out_t *o, size_t n) {
    vstr_t *v = o->v;
    if (n > v->alloc - v->len) {
        text_grow(o, n);
        v = o->v;
    }
    char *p = v->buf + v->len;
    v->len += n;
    return p;
}

void text_print_strn(void *data, const char *s, size_t n) { text_add(static_cast<text_out_t *>(data), s, n); }

kr_print_t text_print(text_out_t *o) { return {o, text_print_strn}; }

// Writes the field of the int [x] as kr_print_kr_int does (no minimum digit
// count), composed straight in the room of the text being built when [x] is
// small and the text has room for any such field at hand.
[[gnu::always_inline]] inline void print_int(const kr_print_t *print, kr_obj_t x, unsigned base, int base_char,
                                             unsigned flags, char fill, int width) {
    if (kr_obj_is_small_int(x) && print->print_strn == text_print_strn) {
        vstr_t *v = static_cast<text_out_t *>(print->data)->v;
        if (v->alloc - v->len >= size_t(KR_PRINT_SMALL_INT_FIELD_MAX)) {
            int n = kr_print_small_int_field(v->buf + v->len, kr_obj_small_int_value(x), base, base_char, flags,
                                             fill, width);
            if (n >= 0) {
                v->len += size_t(n);
                return;
            }
        }
    }
    kr_print_kr_int(print, x, base, base_char, flags, fill, width, 0);
}

// True when the repr of the text [d, d+n) is the text between single
// quotes: printable ASCII without quotes or backslashes, as most names and
// words are.
bool repr_is_quoted_text(const char *d, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        byte c = byte(d[i]);
        if (c < 0x20 || c > 0x7e || c == '\'' || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

// Writes the str or repr form of [arg]: strs, small ints and the reprs of
// plain texts directly, anything else through its type's printer.
void print_value(text_out_t *out, kr_obj_t arg, kr_print_kind_t kind) {
    kr_print_t print = text_print(out);
    if (kr_obj_is_str(arg)) {
        size_t n;
        const char *d = kr_obj_str_get_data(arg, &n);
        if (kind == PRINT_STR) {
            text_add(out, d, n);
            kr_obj_str_keep_alive(arg); // its text was read while the result grew
            return;
        }
        if (repr_is_quoted_text(d, n)) {
            text_add_byte(out, '\'');
            text_add(out, d, n);
            text_add_byte(out, '\'');
            kr_obj_str_keep_alive(arg);
            return;
        }
    } else if (kr_obj_is_small_int(arg)) {
        print_int(&print, arg, 10, 'a', 0, ' ', 0); // its str and its repr
        return;
    }
    // Numbers print ASCII and a str's repr escapes or copies whole
    // characters; other printers' text is checked when the result is made.
    if (!kr_obj_is_str(arg) && !kr_obj_is_int(arg) && !kr_obj_is_bool(arg) && !kr_obj_is_float(arg)) {
        out->foreign = true;
    }
    kr_obj_print_helper(&print, arg, kind);
}

// The finished text as a str (or bytes); `own` copies out of the stack.
// A str template's text, pieces of strs cut at characters, padding and
// number digits are valid UTF-8: only a type printer's text is checked.
kr_obj_t text_finish(text_out_t *o, bool is_bytes) {
    if (is_bytes) {
        return kr_obj_new_bytes_from_vstr(o->v);
    }
    return o->foreign ? kr_obj_new_str_from_vstr(o->v) : kr_obj_new_str_from_valid_vstr(o->v);
}

// Writes [s, s+len) (UTF-8 when [is_text]) padded to [width] characters:
// the printer pads by bytes, so the width is widened by the bytes that are
// not characters of their own.
void print_text_padded(const kr_print_t *print, const char *s, size_t len, bool is_text, unsigned flags, char fill,
                       int width, int prec) {
    if (is_text) {
        // A text has no more characters than bytes, so a precision of at
        // least its byte length cuts nothing; characters are counted only
        // when there is a width to pad to.
        const byte *b = reinterpret_cast<const byte *>(s);
        if (prec >= 0 && size_t(prec) < len) {
            len = size_t(str_index_to_ptr(&kr_type_str, b, len, kr_obj_new_small_int(prec), true) - b);
        }
        if (width > 0 && len > 1) {
            size_t chars = 0;
            if (len <= 16) {
                for (size_t i = 0; i < len; ++i) {
                    chars += (b[i] & 0xc0) != 0x80;
                }
            } else {
                chars = utf8_charlen(b, len);
            }
            width += int(len - chars);
        }
    } else if (prec >= 0 && size_t(prec) < len) {
        len = size_t(prec);
    }
    if (print->print_strn == text_print_strn) {
        // Straight into a result being built.
        text_out_t *o = static_cast<text_out_t *>(print->data);
        if (width <= 0 || size_t(width) <= len) {
            text_add(o, s, len);
            return;
        }
        size_t pad = size_t(width) - len;
        size_t left = (flags & PRINT_FLAG_CENTER_ADJUST) ? pad / 2 : (flags & PRINT_FLAG_LEFT_ADJUST) ? 0 : pad;
        char *p = text_reserve(o, size_t(width));
        memset(p, fill == '\0' ? ' ' : fill, size_t(width));
        memcpy(p + left, s, len);
        return;
    }
    kr_print_strn(print, s, len, flags, fill, width);
}

inline bool is_number(kr_obj_t o) { return kr_obj_is_int(o) || kr_obj_is_bool(o) || kr_obj_is_float(o); }

inline bool is_class_instance(kr_obj_t o) {
    return kr_obj_is_obj(o) && (kr_obj_get_type(o)->flags & KR_TYPE_FLAG_PY_CLASS) != 0;
}

// The int, float or str an instance of a Python class derived from one of
// them carries (what formatting reads, as the native type's own __format__
// would), or [o] itself.
[[gnu::noinline]] kr_obj_t native_value(kr_obj_t o) {
    if (is_class_instance(o)) {
        for (const kr_obj_type_t *t : {&kr_type_int, &kr_type_float, &kr_type_str}) {
            if (kr_obj_t n = kr_obj_cast_to_native_base(o, t); n != KR_OBJ_NULL) {
                return n;
            }
        }
    }
    return o;
}

// Zero padding of [n] characters in front of grouped float digits whose
// leading group has [lead] digits: the padding goes on with the groups of
// three, so the separator [sep] stands at every fourth place.
void write_grouped_zeros(const kr_print_t *print, int n, int lead, char sep) {
    char chunk[16];
    while (n > 0) {
        int k = n < int(sizeof chunk) ? n : int(sizeof chunk);
        // Place i (counted leftwards from the digits) is a separator when
        // lead + i is a multiple of 4.
        for (int j = 0; j < k; ++j) {
            chunk[j] = (lead + n - j) % 4 == 0 ? sep : '0';
        }
        print->print_strn(print->data, chunk, size_t(k));
        n -= k;
    }
}

// Writes a float's text [buf] (with 3 bytes of room after [len]) with the
// '%' suffix, sign-aware zero padding and alignment, as kr_print_float does.
// The separator in [flags] has grouped the text's digits already: zero
// padding after the sign continues their groups of three, any other
// padding is plain.
void emit_float_text(const kr_print_t *print, char *buf, int len, unsigned flags, char fill, int width) {
    if (flags & PRINT_FLAG_ADD_PERCENT) {
        buf[len++] = '%';
    }
    const char sep = kr_print_sep_of(flags);
    flags &= ~kr_print_flag_sep(char(0xff));
    const char *t = buf;
    if ((flags & PRINT_FLAG_PAD_AFTER_SIGN) && len > 0 && buf[0] < '0') {
        kr_print_strn(print, buf, 1, 0, 0, 1);
        ++t;
        --len;
        --width;
    }
    if (sep != 0 && fill == '0' && (flags & PRINT_FLAG_PAD_AFTER_SIGN) && width > len && is_digit(t[0])) {
        int lead = 0;
        while (lead < len && is_digit(t[lead])) {
            ++lead;
        }
        int pad = width - len;
        if ((lead + pad) % 4 == 0) {
            ++pad; // a field never starts with a separator
        }
        write_grouped_zeros(print, pad, lead, sep);
        print->print_strn(print->data, t, size_t(len));
        return;
    }
    kr_print_strn(print, t, size_t(len), flags, fill, width);
}

// Puts [sep] between the groups of three of the leading digits of the
// float text [buf] of [len] bytes (after any sign); [buf] has room for the
// separators. Returns the new length.
int group_float_digits(char *buf, int len, char sep) {
    int start = len > 0 && buf[0] < '0' ? 1 : 0;
    int end = start;
    while (end < len && is_digit(buf[end])) {
        ++end;
    }
    int n = end - start;
    if (n <= 3) {
        return len;
    }
    int seps = (n - 1) / 3;
    memmove(buf + end + seps, buf + end, size_t(len - end + 1));
    char *to = buf + end + seps;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && i % 3 == 0) {
            *--to = sep;
        }
        *--to = buf[end - 1 - i];
    }
    return len + seps;
}

// With [alt] ('#') a finite number always shows its point, and 'g' keeps
// its trailing zeros.
enum class float_form : uint8_t {
    plain,   // as kr_print_float
    general, // no type but a precision: 'g', with '.0' after a whole number
             // when the precision leaves room, else the exponent form
};

// Inserts [c] at [at] in the text of [len] bytes; returns the new length.
int insert_char(char *buf, int len, int at, char c) {
    memmove(buf + at + 1, buf + at, size_t(len - at + 1));
    buf[at] = c;
    return len + 1;
}

void print_float(const kr_print_t *print, kr_float_t v, char type, unsigned flags, char fill, int width, int prec,
                 float_form form, bool alt) {
    const char sep = kr_print_sep_of(flags);
    if (form == float_form::plain && !alt && sep == 0) {
        kr_print_float(print, v, type, flags, fill, width, prec);
        return;
    }
    char sign = (flags & PRINT_FLAG_SHOW_SIGN) ? '+' : (flags & PRINT_FLAG_SPACE_SIGN) ? ' ' : '\0';
    // The text is at most 35 bytes; room is kept for the point, zeros,
    // separators and '%'.
    char buf[64];
    int len = kr_format_float(v, buf, 36, type, prec, sign);
    if (strpbrk(buf, "0123456789") == nullptr) {
        emit_float_text(print, buf, len, flags, fill, width); // inf, nan
        return;
    }
    if ((flags & PRINT_FLAG_ALWAYS_DECIMAL) && strpbrk(buf, ".eE") == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
        buf[len] = 0;
    }
    bool is_g = type == 'g' || type == 'G';
    int p = prec < 0 ? 6 : prec == 0 ? 1 : prec;
    if (form == float_form::general && strpbrk(buf, ".eE") == nullptr) {
        int digits = 0;
        for (const char *c = buf; *c != 0; ++c) {
            digits += *c >= '0' && *c <= '9';
        }
        if (digits < p) {
            buf[len++] = '.';
            buf[len++] = '0';
            buf[len] = 0;
        } else {
            len = kr_format_float(v, buf, 36, type == 'G' ? 'E' : 'e', p - 1, sign);
            if (!alt) {
                // Trailing zeros of the mantissa go, and then its point.
                char *e = strpbrk(buf, "eE");
                char *m = e;
                if (memchr(buf, '.', size_t(e - buf)) != nullptr) {
                    while (m[-1] == '0') {
                        --m;
                    }
                    if (m[-1] == '.') {
                        --m;
                    }
                }
                memmove(m, e, strlen(e) + 1);
                len -= int(e - m);
            }
        }
    }
    if (alt) {
        char *e = strpbrk(buf, "eE");
        int at = e == nullptr ? len : int(e - buf);
        if (memchr(buf, '.', size_t(at)) == nullptr) {
            len = insert_char(buf, len, at++, '.');
        }
        if (is_g) {
            // Significant digits: from the first non-zero one; every digit
            // of a zero counts.
            int sig = 0, all = 0;
            bool started = false;
            for (int i = 0; i < at; ++i) {
                bool digit = buf[i] >= '0' && buf[i] <= '9';
                started = started || (digit && buf[i] != '0');
                sig += started && digit;
                all += digit;
            }
            if (!started) {
                sig = all;
            }
            for (; sig < p && len < 44; ++sig) {
                len = insert_char(buf, len, at++, '0');
            }
        }
    }
    if (sep != 0) {
        len = group_float_digits(buf, len, sep);
    }
    emit_float_text(print, buf, len, flags, fill, width);
}

// ---------------------------------------------------------------------------
// The % operator.
// ---------------------------------------------------------------------------

struct modulo_args_t {
    const kr_obj_t *items;
    size_t n;
    size_t next;
    kr_obj_t dict; // null when not a dict
};

kr_obj_t take_arg(modulo_args_t *a) {
    if (a->next >= a->n) {
        kr_raise_TypeError(KR_ERROR_TEXT("not enough arguments for format string"));
    }
    return a->items[a->next++];
}

// One more decimal digit of a width or precision, refused past what any
// heap could hold.
int digit_step(int v, char c) {
    if (v > 10000000) {
        kr_raise_ValueError(KR_ERROR_TEXT("width too big"));
    }
    return v * 10 + (c - '0');
}

int star_value(modulo_args_t *a) {
    kr_obj_t w = take_arg(a);
    if (!kr_obj_is_int(w)) {
        kr_raise_TypeError(KR_ERROR_TEXT("* wants int"));
    }
    kr_int_t v = kr_obj_get_int(w);
    if (v > 100000000 || v < -100000000) {
        kr_raise_ValueError(KR_ERROR_TEXT("width too big"));
    }
    return int(v);
}

} // namespace

kr_obj_t kr_obj_str_modulo(kr_obj_t pattern, kr_obj_t args_in) {
    const kr_obj_type_t *type = kr_obj_str_type_of(pattern);
    bool is_bytes = type == &kr_type_bytes;
    size_t plen;
    const char *s = kr_obj_str_get_data(pattern, &plen);
    const char *top = s + plen, *start = s;

    modulo_args_t a = {&args_in, 1, 0, KR_OBJ_NULL};
    if (kr_obj_is_type(args_in, &kr_type_tuple)) {
        kr_obj_t *items;
        kr_obj_get_array(args_in, &a.n, &items);
        a.items = items;
    } else if (kr_obj_is_type(args_in, &kr_type_dict) ||
               (kr_obj_is_obj(args_in) && kr_obj_is_subclass_fast(kr_obj_from_ptr(kr_obj_get_type(args_in)),
                                                                 kr_obj_from_ptr(&kr_type_dict)))) {
        a.dict = args_in; // any dict, of a subclass too, names the arguments
    }

    text_out_t out;
    text_init(&out);
    kr_print_t print = text_print(&out);
    while (s < top) {
        if (*s != '%') {
            const char *run = s;
            while (s < top && *s != '%') {
                ++s;
            }
            text_add(&out, run, size_t(s - run));
            continue;
        }
        const char *conv_start = s++;
        if (s < top && *s == '%') {
            text_add_byte(&out, '%');
            ++s;
            continue;
        }
        kr_obj_t arg = KR_OBJ_NULL;
        if (s < top && *s == '(') {
            if (a.dict == KR_OBJ_NULL) {
                kr_raise_TypeError(KR_ERROR_TEXT("format requires a dict"));
            }
            const char *key = ++s;
            int depth = 1;
            while (s < top) {
                depth += *s == '(' ? 1 : *s == ')' ? -1 : 0;
                if (depth == 0) {
                    break;
                }
                ++s;
            }
            if (s >= top) {
                kr_raise_ValueError(KR_ERROR_TEXT("incomplete format key"));
            }
            kr_obj_t k = kr_obj_new_str_of_type(type, reinterpret_cast<const byte *>(key), size_t(s - key));
            ++s;
            arg = kr_obj_subscr(a.dict, k, KR_OBJ_SENTINEL);
        }
        unsigned flags = 0;
        char fill = ' ';
        for (; s < top; ++s) {
            if (*s == '-') {
                flags |= PRINT_FLAG_LEFT_ADJUST;
            } else if (*s == '+') {
                flags |= PRINT_FLAG_SHOW_SIGN;
            } else if (*s == ' ') {
                flags |= PRINT_FLAG_SPACE_SIGN;
            } else if (*s == '#') {
                flags |= PRINT_FLAG_SHOW_PREFIX;
            } else if (*s == '0') {
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0, prec = -1;
        if (s < top && *s == '*') {
            width = star_value(&a);
            if (width < 0) {
                flags |= PRINT_FLAG_LEFT_ADJUST;
                width = -width;
            }
            ++s;
        } else {
            for (; s < top && is_digit(*s); ++s) {
                width = digit_step(width, *s);
            }
        }
        if (s < top && *s == '.') {
            ++s;
            prec = 0;
            if (s < top && *s == '*') {
                prec = star_value(&a);
                if (prec < 0) {
                    prec = 0; // a negative precision from the arguments shows nothing
                }
                ++s;
            } else {
                for (; s < top && is_digit(*s); ++s) {
                    prec = digit_step(prec, *s);
                }
            }
        }
        if (s >= top) {
            kr_raise_ValueError(KR_ERROR_TEXT("incomplete format"));
        }
        char t = *s++;
        if (arg == KR_OBJ_NULL) {
            arg = a.dict != KR_OBJ_NULL ? a.dict : take_arg(&a);
        }
        if (t != 's' && t != 'r' && is_class_instance(arg)) {
            arg = native_value(arg); // a number (or character) of a class derived from int, float or str
        }
        if (flags & PRINT_FLAG_LEFT_ADJUST) {
            fill = ' ';
        }
        char num_fill = fill;
        if (num_fill == '0') {
            flags |= PRINT_FLAG_PAD_AFTER_SIGN;
        }
        switch (t) {
        case 'c': {
            char buf[4];
            size_t n;
            if (kr_obj_is_str(arg)) {
                const char *c = kr_obj_str_get_data(arg, &n);
                if (utf8_charlen(reinterpret_cast<const byte *>(c), n) != 1) {
                    kr_raise_TypeError(KR_ERROR_TEXT("%c requires int or char"));
                }
                print_text_padded(&print, c, n, true, flags & PRINT_FLAG_LEFT_ADJUST, ' ', width, -1);
                kr_obj_str_keep_alive(arg); // a value from a mapping may be new
                break;
            }
            if (!kr_obj_is_int(arg) && !kr_obj_is_bool(arg)) {
                kr_raise_TypeError(KR_ERROR_TEXT("%c requires int or char"));
            }
            kr_int_t v = kr_obj_get_int(arg);
            if (v < 0 || v > (is_bytes ? 0xff : 0x10ffff)) {
                kr_raise_msg(&kr_type_OverflowError, KR_ERROR_TEXT("%c arg not in range"));
            }
            vstr_t one;
            vstr_init_fixed_buf(&one, sizeof buf, buf);
            if (is_bytes) {
                vstr_add_byte(&one, byte(v));
            } else {
                vstr_add_char(&one, uint32_t(v));
            }
            print_text_padded(&print, one.buf, one.len, !is_bytes, flags & PRINT_FLAG_LEFT_ADJUST, ' ', width, -1);
            break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            bool decimal = t == 'd' || t == 'i' || t == 'u';
            if (kr_obj_is_float(arg) && decimal) {
                arg = kr_call_function_1(kr_obj_from_ptr(&kr_type_int), arg);
            } else if (!kr_obj_is_int(arg) && !kr_obj_is_bool(arg)) {
                if (decimal) {
                    kr_raise_TypeError_varg(KR_ERROR_TEXT("%%%c format: a number is required, not %s"), t,
                                            kr_obj_get_type_str(arg));
                }
                kr_raise_TypeError_varg(KR_ERROR_TEXT("%%%c format: an integer is required, not %s"), t,
                                        kr_obj_get_type_str(arg));
            }
            unsigned base = decimal ? 10 : t == 'o' ? 8 : 16;
            unsigned f = flags;
            if (base == 8) {
                f |= PRINT_FLAG_OCTAL_LETTER;
            }
            if (prec <= 1) {
                print_int(&print, arg, base, t == 'X' ? 'A' : 'a', f, num_fill, width);
            } else {
                kr_print_kr_int(&print, arg, base, t == 'X' ? 'A' : 'a', f, num_fill, width, prec);
            }
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            if (!is_number(arg)) {
                kr_raise_TypeError_varg(KR_ERROR_TEXT("must be real number, not %s"), kr_obj_get_type_str(arg));
            }
            print_float(&print, kr_obj_get_float(arg), t, flags & ~PRINT_FLAG_SHOW_PREFIX, num_fill, width, prec,
                        float_form::plain, (flags & PRINT_FLAG_SHOW_PREFIX) != 0);
            break;
        case 's':
        case 'r': {
            unsigned f = flags & PRINT_FLAG_LEFT_ADJUST;
            if (t == 's' && is_bytes && kr_obj_is_bytes(arg)) {
                size_t n;
                const char *d = kr_obj_str_get_data(arg, &n);
                print_text_padded(&print, d, n, false, f, ' ', width, prec);
                kr_obj_str_keep_alive(arg);
                break;
            }
            if (!is_bytes && t == 's' && kr_obj_is_str(arg)) {
                size_t n;
                const char *d = kr_obj_str_get_data(arg, &n);
                print_text_padded(&print, d, n, true, f, ' ', width, prec);
                kr_obj_str_keep_alive(arg);
                break;
            }
            if (!is_bytes && width == 0 && prec < 0) {
                // Nothing to pad or cut: the text goes straight into the
                // result, without a str object of its own.
                print_value(&out, arg, t == 'r' ? PRINT_REPR : PRINT_STR);
                break;
            }
            // The text is cut or padded from a builder of its own.
            text_out_t text;
            text_init(&text);
            print_value(&text, arg, t == 'r' ? PRINT_REPR : PRINT_STR);
            print_text_padded(&print, text.v->buf, text.v->len, !is_bytes, f, ' ', width, prec);
            out.foreign |= text.foreign;
            break;
        }
        default:
            kr_raise_ValueError_varg(KR_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"), t,
                                     unsigned(byte(t)), int(conv_start - start + (s - 1 - conv_start)));
        }
    }
    if (a.dict == KR_OBJ_NULL && a.next < a.n) {
        kr_raise_TypeError(KR_ERROR_TEXT("not all arguments converted during string formatting"));
    }
    // The template's text and the tuple's items were read while the result
    // grew.
    kr_obj_str_keep_alive(pattern);
    kr_obj_str_keep_alive(args_in);
    return text_finish(&out, is_bytes);
}

// ---------------------------------------------------------------------------
// The format-spec mini-language.
// ---------------------------------------------------------------------------
namespace {

struct format_spec_t {
    char fill = ' ';
    bool fill_given = false;
    char align = 0; // < > = ^ or 0
    char sign = 0;  // + - space or 0
    bool alt = false;
    bool zero = false;
    int width = -1;
    char grouping = 0;
    int prec = -1;
    char type = 0;
};

bool is_align(char c) { return c == '<' || c == '>' || c == '=' || c == '^'; }

bool is_type_code(char c) {
    switch (c) {
    case 'b': case 'c': case 'd': case 'e': case 'E': case 'f': case 'F': case 'g':
    case 'G': case 'n': case 'o': case 's': case 'x': case 'X': case '%':
        return true;
    default:
        return false;
    }
}

[[noreturn]] void raise_bad_spec() { kr_raise_ValueError(KR_ERROR_TEXT("Invalid format specifier")); }

// Reads the spec [s, top) into [f], which holds the defaults. (Filled in
// place: a record returned by value and passed on by value is written in
// bytes and read back in words, which costs more than the parsing.)
void parse_spec(const char *s, const char *top, format_spec_t &f) {
    if (top - s >= 2 && is_align(s[1])) {
        if (static_cast<byte>(s[0]) >= 0x80) {
            kr_raise_ValueError(KR_ERROR_TEXT("fill character must be ASCII"));
        }
        f.fill = s[0];
        f.fill_given = true;
        f.align = s[1];
        s += 2;
    } else if (s < top && is_align(*s)) {
        f.align = *s++;
    }
    if (s < top && (*s == '+' || *s == '-' || *s == ' ')) {
        f.sign = *s++;
    }
    if (s < top && *s == '#') {
        f.alt = true;
        ++s;
    }
    if (s < top && *s == '0') {
        f.zero = true;
        ++s;
    }
    if (s < top && is_digit(*s)) {
        f.width = 0;
        for (; s < top && is_digit(*s); ++s) {
            if (f.width > 100000) {
                kr_raise_ValueError(KR_ERROR_TEXT("Too many decimal digits in format string"));
            }
            f.width = f.width * 10 + (*s - '0');
        }
    }
    if (s < top && (*s == ',' || *s == '_')) {
        f.grouping = *s++;
    }
    if (s < top && *s == '.') {
        ++s;
        if (s >= top || !is_digit(*s)) {
            kr_raise_ValueError(KR_ERROR_TEXT("Format specifier missing precision"));
        }
        f.prec = 0;
        for (; s < top && is_digit(*s); ++s) {
            if (f.prec > 100000) {
                kr_raise_ValueError(KR_ERROR_TEXT("Too many decimal digits in format string"));
            }
            f.prec = f.prec * 10 + (*s - '0');
        }
    }
    if (s < top && is_type_code(*s)) {
        f.type = *s++;
    }
    if (s != top) {
        raise_bad_spec();
    }
}

inline unsigned spec_flags(const format_spec_t &f) {
    unsigned flags = 0;
    if (f.sign == '+') {
        flags |= PRINT_FLAG_SHOW_SIGN;
    } else if (f.sign == ' ') {
        flags |= PRINT_FLAG_SPACE_SIGN;
    }
    switch (f.align) {
    case '<':
        flags |= PRINT_FLAG_LEFT_ADJUST;
        break;
    case '^':
        flags |= PRINT_FLAG_CENTER_ADJUST;
        break;
    case '=':
        flags |= PRINT_FLAG_PAD_AFTER_SIGN;
        break;
    default:
        break;
    }
    if (f.grouping != 0) {
        flags |= kr_print_flag_sep(f.grouping);
    }
    return flags;
}

void format_float(const kr_print_t *print, kr_float_t v, const format_spec_t &f, unsigned flags) {
    char type = f.type;
    int prec = f.prec;
    float_form form = float_form::plain;
    switch (type) {
    case 0:
        type = 'g';
        if (prec < 0) {
            prec = KR_FLOAT_REPR_PREC;
            flags |= PRINT_FLAG_ALWAYS_DECIMAL;
        } else {
            form = float_form::general;
        }
        break;
    case 'n':
        type = 'g';
        break;
    case '%':
        type = 'f';
        v *= 100.0f;
        flags |= PRINT_FLAG_ADD_PERCENT;
        break;
    default:
        break;
    }
    // The repr form already shows its point.
    print_float(print, v, type, flags, f.fill, f.width, prec, form, f.alt && prec != KR_FLOAT_REPR_PREC);
}

// Formats one value by [f] (the fill and alignment defaults already set).
// Settles the fill and alignment defaults of [f] for a number or a text and
// returns the printer's flags.
[[gnu::always_inline]] inline unsigned settle_spec(format_spec_t &f, bool numeric) {
    // '0' is the fill unless one is given, and puts the padding of a
    // number after its sign unless an alignment is given.
    if (f.zero && !f.fill_given) {
        f.fill = '0';
    }
    if (f.zero && f.align == 0 && numeric) {
        f.align = '=';
    }
    if (f.align == 0) {
        f.align = numeric ? '>' : '<';
    }
    if (f.sign != 0 && (f.type == 's' || f.type == 'c')) {
        kr_raise_ValueError(KR_ERROR_TEXT("Sign not allowed with string or character format code"));
    }
    return spec_flags(f);
}

// The text [d, d+n) of a str value (named [type_name] in errors) by [f],
// whose defaults are settled.
void format_settled_text(const kr_print_t *print, const char *d, size_t n, const format_spec_t &f, unsigned flags,
                         const char *type_name) {
    if (f.type != 0 && f.type != 's') {
        kr_raise_ValueError_varg(KR_ERROR_TEXT("unknown format code '%c' for object of type '%s'"), f.type,
                                 type_name);
    }
    if (f.align == '=') {
        kr_raise_ValueError(KR_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    if (f.sign != 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("Sign not allowed in string format specifier"));
    }
    if (f.grouping != 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("Cannot specify ',' with 's'."));
    }
    if (f.alt) {
        kr_raise_ValueError(KR_ERROR_TEXT("Alternate form (#) not allowed in string format specifier"));
    }
    print_text_padded(print, d, n, true, flags & (PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_CENTER_ADJUST), f.fill,
                      f.width, f.prec);
}

// A text made by a conversion (!r, !s), formatted as a str is.
void format_text(const kr_print_t *print, const char *d, size_t n, format_spec_t &f) {
    unsigned flags = settle_spec(f, false);
    format_settled_text(print, d, n, f, flags, "str");
}

void format_value(const kr_print_t *print, kr_obj_t arg, format_spec_t &f) {
    const bool numeric = is_number(arg);
    if (!numeric && !kr_obj_is_str(arg)) {
        // A class derived from a native type without a __format__ of its
        // own formats as that type.
        if (const kr_obj_t n = native_value(arg); n != arg) {
            format_value(print, n, f);
            return;
        }
        kr_raise_TypeError_varg(KR_ERROR_TEXT("unsupported format string passed to %s.__format__"),
                                kr_obj_get_type_str(arg));
    }
    unsigned flags = settle_spec(f, numeric);
    if (kr_obj_is_int(arg) || kr_obj_is_bool(arg)) {
        unsigned base = 10;
        int base_char = 'a';
        switch (f.type) {
        case 0:
        case 'd':
        case 'n':
            break;
        case 'x':
            base = 16;
            break;
        case 'X':
            base = 16;
            base_char = 'A';
            break;
        case 'b':
            base = 2;
            break;
        case 'o':
            base = 8;
            flags |= PRINT_FLAG_OCTAL_LETTER;
            break;
        case 'c': {
            if (f.prec >= 0) {
                kr_raise_ValueError(KR_ERROR_TEXT("Precision not allowed in integer format specifier"));
            }
            if (f.alt) {
                kr_raise_ValueError(KR_ERROR_TEXT("Alternate form (#) not allowed with integer format specifier 'c'"));
            }
            if (f.grouping != 0) {
                kr_raise_ValueError(KR_ERROR_TEXT("Cannot specify ',' with 'c'."));
            }
            kr_int_t v = kr_obj_get_int(arg);
            if (v < 0 || v > 0x10ffff) {
                kr_raise_msg(&kr_type_OverflowError, KR_ERROR_TEXT("%c arg not in range(0x110000)"));
            }
            char buf[4];
            vstr_t one;
            vstr_init_fixed_buf(&one, sizeof buf, buf);
            vstr_add_char(&one, uint32_t(v));
            print_text_padded(print, one.buf, one.len, true, flags & (PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_CENTER_ADJUST),
                              f.fill, f.width, -1);
            return;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case '%':
            format_float(print, kr_obj_get_float(arg), f, flags);
            return;
        default:
            kr_raise_ValueError_varg(KR_ERROR_TEXT("unknown format code '%c' for object of type '%s'"), f.type,
                                     kr_obj_get_type_str(arg));
        }
        if (f.prec >= 0) {
            kr_raise_ValueError(KR_ERROR_TEXT("Precision not allowed in integer format specifier"));
        }
        if (f.alt) {
            flags |= PRINT_FLAG_SHOW_PREFIX;
        }
        print_int(print, arg, base, base_char, flags, f.fill, f.width);
        return;
    }
    if (kr_obj_is_float(arg)) {
        if (strchr("eEfFgGn%", f.type) == nullptr || f.type == 0) {
            if (f.type != 0) {
                kr_raise_ValueError_varg(KR_ERROR_TEXT("unknown format code '%c' for object of type '%s'"), f.type,
                                         kr_obj_get_type_str(arg));
            }
        }
        format_float(print, kr_obj_get_float(arg), f, flags);
        return;
    }
    size_t n;
    const char *d = kr_obj_str_get_data(arg, &n);
    format_settled_text(print, d, n, f, flags, kr_obj_get_type_str(arg));
    kr_obj_str_keep_alive(arg); // a field's value may be new (an attribute)
}

// A Python class's own __format__(spec), or null when the value has none.
[[gnu::noinline]] kr_obj_t call_class_format(kr_obj_t arg, const char *spec, size_t len) {
    kr_obj_t dest[3] = {KR_OBJ_NULL, KR_OBJ_NULL, KR_OBJ_NULL};
    kr_load_method_maybe(arg, KR_QSTR___format__, dest);
    if (dest[0] == KR_OBJ_NULL) {
        return KR_OBJ_NULL;
    }
    dest[2] = kr_obj_new_str(spec, len);
    kr_obj_t r = kr_call_method_n_kw(1, 0, dest);
    if (!kr_obj_is_str(r)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("__format__ must return a str, not %s"), kr_obj_get_type_str(r));
    }
    return r;
}

// The same for any value; only instances of Python classes are asked.
inline kr_obj_t call_own_format(kr_obj_t arg, const char *spec, size_t len) {
    if (!kr_obj_is_obj(arg) || (kr_obj_get_type(arg)->flags & KR_TYPE_FLAG_PY_CLASS) == 0) {
        return KR_OBJ_NULL;
    }
    return call_class_format(arg, spec, len);
}

// ---------------------------------------------------------------------------
// str.format.
// ---------------------------------------------------------------------------

struct format_state_t {
    size_t n_args;
    const kr_obj_t *args; // args[0] is the template
    kr_map_t *kwargs;
    int next_auto; // -1 once a field was numbered by hand
    bool manual;
};

[[noreturn]] void raise_numbering_switch() {
    kr_raise_ValueError(KR_ERROR_TEXT("can't switch between automatic field numbering and manual field specification"));
}

kr_obj_t positional(format_state_t *st, size_t index) {
    if (index + 1 >= st->n_args) {
        kr_raise_IndexError(KR_ERROR_TEXT("Replacement index out of range for positional args tuple"));
    }
    return st->args[index + 1];
}

// The keyword argument named [name, name+len), or null. The tables of a
// call's keywords are small: their keys are compared by text, which needs
// neither a str object nor a lookup of the name; a large table (from
// **mapping) is searched by hash.
const kr_map_elem_t *keyword_arg(kr_map_t *kwargs, const char *name, size_t len) {
    if (kwargs == nullptr) {
        return nullptr;
    }
    if (kwargs->alloc > 16) {
        return kr_map_lookup(kwargs, kr_obj_new_str(name, len), KR_MAP_LOOKUP);
    }
    for (size_t i = 0; i < kwargs->alloc; ++i) {
        if (!kr_map_slot_is_filled(kwargs, i) || !kr_obj_is_str(kwargs->table[i].key)) {
            continue;
        }
        size_t key_len;
        const char *key = kr_obj_str_get_data(kwargs->table[i].key, &key_len);
        if (key_len == len && memcmp(key, name, len) == 0) {
            return &kwargs->table[i];
        }
    }
    return nullptr;
}

// The value a field name [s, top) stands for: an argument, then any chain
// of .attribute and [index] parts.
kr_obj_t field_value(format_state_t *st, const char *s, const char *top) {
    const char *e = s;
    while (e < top && *e != '.' && *e != '[') {
        ++e;
    }
    kr_obj_t v;
    if (e == s) {
        if (st->manual) {
            raise_numbering_switch();
        }
        v = positional(st, size_t(st->next_auto++));
    } else if (is_digit(*s)) {
        size_t index = 0;
        for (const char *p = s; p < e; ++p) {
            if (!is_digit(*p) || index > 100000) {
                kr_raise_ValueError(KR_ERROR_TEXT("invalid field name"));
            }
            index = index * 10 + size_t(*p - '0');
        }
        if (st->next_auto > 0) {
            raise_numbering_switch();
        }
        st->manual = true;
        v = positional(st, index);
    } else {
        const kr_map_elem_t *el = keyword_arg(st->kwargs, s, size_t(e - s));
        if (el == nullptr) {
            kr_raise_type_arg(&kr_type_KeyError, kr_obj_new_str(s, size_t(e - s)));
        }
        v = el->value;
    }
    s = e;
    while (s < top) {
        if (*s == '.') {
            const char *a = ++s;
            while (s < top && *s != '.' && *s != '[') {
                ++s;
            }
            if (s == a) {
                kr_raise_ValueError(KR_ERROR_TEXT("Empty attribute in format string"));
            }
            v = kr_load_attr(v, qstr_from_strn(a, size_t(s - a)));
        } else if (*s == '[') {
            const char *k = ++s;
            while (s < top && *s != ']') {
                ++s;
            }
            if (s >= top) {
                kr_raise_ValueError(KR_ERROR_TEXT("Missing ']' in format string"));
            }
            if (s == k) {
                kr_raise_ValueError(KR_ERROR_TEXT("Empty attribute in format string"));
            }
            bool all_digits = true;
            kr_int_t n = 0;
            for (const char *p = k; p < s; ++p) {
                all_digits = all_digits && is_digit(*p) && n < 100000000;
                n = n * 10 + (*p - '0');
            }
            kr_obj_t index = all_digits ? kr_obj_new_small_int(n) : kr_obj_new_str(k, size_t(s - k));
            v = kr_obj_subscr(v, index, KR_OBJ_SENTINEL);
            ++s;
        } else {
            kr_raise_ValueError(KR_ERROR_TEXT("Only '.' or '[' may follow ']' in format field specifier"));
        }
    }
    return v;
}

void format_into(text_out_t *out, const char *s, const char *top, format_state_t *st, int depth) {
    kr_cstack_check();
    if (depth > 2) {
        kr_raise_ValueError(KR_ERROR_TEXT("Max string recursion exceeded"));
    }
    kr_print_t print = text_print(out);
    while (s < top) {
        char c = *s++;
        if (c == '}') {
            if (s < top && *s == '}') {
                ++s;
                text_add_byte(out, '}');
                continue;
            }
            kr_raise_ValueError(KR_ERROR_TEXT("Single '}' encountered in format string"));
        }
        if (c != '{') {
            // A run of plain text up to the next brace, in one piece.
            const char *run = s - 1;
            while (s < top && *s != '{' && *s != '}') {
                ++s;
            }
            text_add(out, run, size_t(s - run));
            continue;
        }
        if (s < top && *s == '{') {
            ++s;
            text_add_byte(out, '{');
            continue;
        }
        // Field: name [!conv] [:spec] '}'. The name stops at '!' or ':'
        // outside brackets; the spec runs to the matching brace.
        const char *name = s;
        while (s < top && *s != '}' && *s != '!' && *s != ':') {
            if (*s == '[') {
                while (s < top && *s != ']') {
                    ++s;
                }
                if (s >= top) {
                    break;
                }
            }
            if (*s == '{') {
                kr_raise_ValueError(KR_ERROR_TEXT("unexpected '{' in field name"));
            }
            ++s;
        }
        const char *name_end = s;
        char conv = 0;
        if (s < top && *s == '!') {
            ++s;
            if (s >= top) {
                kr_raise_ValueError(KR_ERROR_TEXT("end of string while looking for conversion specifier"));
            }
            conv = *s++;
            if (conv != 'r' && conv != 's') {
                kr_raise_ValueError(KR_ERROR_TEXT("bad conversion specifier"));
            }
            if (s < top && *s != ':' && *s != '}') {
                kr_raise_ValueError(KR_ERROR_TEXT("expected ':' after conversion specifier"));
            }
        }
        const char *spec = nullptr, *spec_end = nullptr;
        bool spec_fields = false;
        if (s < top && *s == ':') {
            spec = ++s;
            // Most specs hold no fields of their own.
            while (s < top && *s != '}' && *s != '{') {
                ++s;
            }
            if (s < top && *s == '{') {
                spec_fields = true;
                int nest = 0;
                while (s < top && (nest > 0 || *s != '}')) {
                    nest += *s == '{' ? 1 : *s == '}' ? -1 : 0;
                    ++s;
                }
            }
            spec_end = s;
        }
        if (s >= top) {
            kr_raise_ValueError(KR_ERROR_TEXT("expected '}' before end of string"));
        }
        ++s; // the closing brace
        kr_obj_t arg;
        if (name == name_end && !st->manual) {
            arg = positional(st, size_t(st->next_auto++)); // the common "{}" and "{:spec}"
        } else {
            arg = field_value(st, name, name_end);
        }
        if (spec == nullptr || spec == spec_end) {
            // No spec: the value's text goes straight into the result, unless
            // a Python class formats itself.
            kr_obj_t own = conv == 0 ? call_own_format(arg, spec, 0) : KR_OBJ_NULL;
            if (own != KR_OBJ_NULL) {
                arg = own;
            }
            print_value(out, arg, conv == 'r' ? PRINT_REPR : PRINT_STR);
            continue;
        }
        // A conversion makes the value a text, kept in a builder of its own.
        text_out_t converted;
        if (conv != 0) {
            text_init(&converted);
            print_value(&converted, arg, conv == 'r' ? PRINT_REPR : PRINT_STR);
            out->foreign |= converted.foreign;
        }
        text_out_t spec_buf;
        if (spec_fields) {
            text_init(&spec_buf);
            format_into(&spec_buf, spec, spec_end, st, depth + 1);
            spec = spec_buf.v->buf;
            spec_end = spec + spec_buf.v->len;
        }
        if (conv == 0) {
            kr_obj_t own = call_own_format(arg, spec, size_t(spec_end - spec));
            if (own != KR_OBJ_NULL) {
                size_t n;
                const char *d = kr_obj_str_get_data(own, &n);
                text_add(out, d, n);
                kr_obj_str_keep_alive(own); // held nowhere else
                continue;
            }
        }
        if (spec == spec_end) {
            // The spec's fields formatted to nothing: the value as str.
            if (conv != 0) {
                text_add(out, converted.v->buf, converted.v->len);
            } else if (kr_obj_is_str(arg)) {
                size_t n;
                const char *d = kr_obj_str_get_data(arg, &n);
                text_add(out, d, n);
                kr_obj_str_keep_alive(arg);
            } else {
                print_value(out, arg, PRINT_STR);
            }
            continue;
        }
        format_spec_t f;
        parse_spec(spec, spec_end, f);
        if (conv != 0) {
            format_text(&print, converted.v->buf, converted.v->len, f);
        } else {
            format_value(&print, arg, f);
        }
    }
}

} // namespace

void kr_obj_str_format_helper(vstr_t *vstr, const char *str, const char *top, size_t n_args, const kr_obj_t *args,
                              kr_map_t *kwargs) {
    format_state_t st = {n_args, args, kwargs, 0, false};
    text_out_t out;
    text_init_over(&out, vstr);
    format_into(&out, str, top, &st, 0);
}

namespace {

kr_obj_t str_format(size_t n_args, const kr_obj_t *args, kr_map_t *kwargs) {
    if (!kr_obj_is_str(args[0])) {
        kr_raise_TypeError(KR_ERROR_TEXT("format() requires a str template"));
    }
    size_t len;
    const char *s = kr_obj_str_get_data(args[0], &len);
    format_state_t st = {n_args, args, kwargs, 0, false};
    text_out_t out;
    text_init(&out);
    format_into(&out, s, s + len, &st, 0);
    return text_finish(&out, false);
}

kr_obj_t builtin_format(size_t n_args, const kr_obj_t *args) {
    return kr_obj_format_value(args[0], n_args > 1 ? args[1] : kr_obj_new_qstr(KR_QSTR_));
}

} // namespace

kr_obj_t kr_obj_format_value(kr_obj_t value, kr_obj_t spec_in) {
    if (!kr_obj_is_str(spec_in)) {
        kr_raise_TypeError(KR_ERROR_TEXT("format spec must be a str"));
    }
    size_t len;
    const char *spec = kr_obj_str_get_data(spec_in, &len);
    kr_obj_t own = call_own_format(value, spec, len);
    if (own != KR_OBJ_NULL) {
        return own;
    }
    if (len == 0) {
        return kr_obj_is_str(value) ? value : kr_obj_str_of(value, PRINT_STR);
    }
    text_out_t out;
    text_init(&out);
    kr_print_t print = text_print(&out);
    format_spec_t f;
    parse_spec(spec, spec + len, f);
    format_value(&print, value, f);
    return text_finish(&out, false);
}

constinit const kr_obj_fun_builtin_var_t kr_obj_str_format_obj = {
    {&kr_type_fun_builtin_var}, kr_fun_builtin_sig(1, 0xffff, true), {.kw = str_format}};
constinit const kr_obj_fun_builtin_var_t kr_builtin_format_obj = {
    {&kr_type_fun_builtin_var}, kr_fun_builtin_sig(1, 2, false), {.var = builtin_format}};
