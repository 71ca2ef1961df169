// The str type and what str and bytes share: creation (interning short
// texts, checking UTF-8), the character classes, code-point indexing, repr
// quoting and the operators. Methods live in objstr_methods.cpp, formatting
// in objstr_format.cpp, the bytes type in objbytes.cpp.
#include "py/objstr.h"

#include <array>
#include <cstring>

#include "py/gc.h"
#include "py/objfun.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/print_small_int.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/vstr.h"

// ---------------------------------------------------------------------------
// Character classes.
// ---------------------------------------------------------------------------
namespace {

constexpr uint8_t C_PRINT = 0x01, C_SPACE = 0x02, C_DIGIT = 0x04, C_ALPHA = 0x08, C_UPPER = 0x10,
                  C_LOWER = 0x20, C_XDIGIT = 0x40;

constexpr std::array<uint8_t, 128> make_class_table() {
    std::array<uint8_t, 128> t{};
    for (int c = 0; c < 128; ++c) {
        uint8_t f = 0;
        if (c >= 0x20 && c < 0x7f) {
            f |= C_PRINT;
        }
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            f |= C_SPACE;
        }
        if (c >= '0' && c <= '9') {
            f |= C_DIGIT | C_XDIGIT;
        }
        if (c >= 'A' && c <= 'Z') {
            f |= C_ALPHA | C_UPPER;
        }
        if (c >= 'a' && c <= 'z') {
            f |= C_ALPHA | C_LOWER;
        }
        if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            f |= C_XDIGIT;
        }
        t[size_t(c)] = f;
    }
    return t;
}
constexpr std::array<uint8_t, 128> char_class = make_class_table();
static_assert(char_class['\v'] == C_SPACE && char_class['F'] == (C_PRINT | C_ALPHA | C_UPPER | C_XDIGIT));

bool has_class(uint32_t c, uint8_t f) { return c < 128 && (char_class[c] & f) != 0; }

} // namespace

bool unichar_isspace(uint32_t c) { return has_class(c, C_SPACE); }
bool unichar_isalpha(uint32_t c) { return has_class(c, C_ALPHA); }
bool unichar_isdigit(uint32_t c) { return has_class(c, C_DIGIT); }
bool unichar_isprint(uint32_t c) { return has_class(c, C_PRINT); }
bool unichar_isxdigit(uint32_t c) { return has_class(c, C_XDIGIT); }
bool unichar_isupper(uint32_t c) { return has_class(c, C_UPPER); }
bool unichar_islower(uint32_t c) { return has_class(c, C_LOWER); }
bool unichar_isident(uint32_t c) { return has_class(c, C_ALPHA | C_DIGIT) || c == '_'; }
uint32_t unichar_tolower(uint32_t c) { return unichar_isupper(c) ? c + 32 : c; }
uint32_t unichar_toupper(uint32_t c) { return unichar_islower(c) ? c - 32 : c; }
int unichar_xdigit_value(uint32_t c) {
    if (unichar_isdigit(c)) {
        return int(c - '0');
    }
    return int((c | 0x20) - 'a' + 10);
}

// ---------------------------------------------------------------------------
// UTF-8.
// ---------------------------------------------------------------------------
namespace {

// Four bytes at any address as one word (copied: no aligned load needed).
inline uint32_t load_word(const byte *p) {
    uint32_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

inline bool word_is_ascii(uint32_t w) { return (w & 0x80808080u) == 0; }
inline bool ascii_16(const byte *p) {
    return word_is_ascii(load_word(p) | load_word(p + 4) | load_word(p + 8) | load_word(p + 12));
}
inline uint32_t or_16(const byte *p) {
    return load_word(p) | load_word(p + 4) | load_word(p + 8) | load_word(p + 12);
}
inline bool ascii_64(const byte *p) { return word_is_ascii(or_16(p) | or_16(p + 16) | or_16(p + 32) | or_16(p + 48)); }

// The lead (non-continuation) bytes among the four of [w]: a continuation
// byte has bit 7 set and bit 6 clear.
inline uint32_t leads_in_word(uint32_t w) {
    const uint32_t cont = w & ~(w << 1) & 0x80808080u;
    return 4 - (((cont >> 7) * 0x01010101u) >> 24);
}

// True when the [n] bytes at [p] are all ASCII; a non-ASCII byte is found
// within 16 bytes of where the scan reaches it.
inline bool ascii_run(const byte *p, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        if (!ascii_16(p + i)) {
            return false;
        }
    }
    uint32_t acc = 0;
    for (; i + 4 <= n; i += 4) {
        acc |= load_word(p + i);
    }
    for (; i < n; ++i) {
        acc |= p[i];
    }
    return word_is_ascii(acc);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the last-word count below takes later bytes as higher");

} // namespace

bool utf8_check(const byte *p, size_t len) {
    size_t need = 0;
    for (size_t i = 0; i < len; ++i) {
        if (need == 0) {
            // Runs of ASCII, a word at a time.
            while (len - i >= 16 && ascii_16(p + i)) {
                i += 16;
            }
            while (len - i >= 4 && word_is_ascii(load_word(p + i))) {
                i += 4;
            }
            if (i == len) {
                break;
            }
        }
        byte c = p[i];
        if (need > 0) {
            if (!utf8_is_continuation(c)) {
                return false;
            }
            --need;
        } else if (c < 0x80) {
            continue;
        } else if (c >= 0xc0 && c <= 0xdf) {
            need = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            need = 2;
        } else if (c >= 0xf0 && c <= 0xf7) {
            need = 3;
        } else {
            return false;
        }
    }
    return need == 0;
}

size_t utf8_charlen(const byte *p, size_t len) {
    if (len < 4) {
        size_t n = 0;
        for (size_t i = 0; i < len; ++i) {
            n += !utf8_is_continuation(p[i]);
        }
        return n;
    }
    size_t n = 0;
    size_t i = 0;
    while (len - i >= 64 && ascii_64(p + i)) {
        n += 64;
        i += 64;
    }
    while (len - i >= 4) {
        if (len - i >= 16 && ascii_16(p + i)) {
            n += 16;
            i += 16;
            continue;
        }
        n += leads_in_word(load_word(p + i));
        i += 4;
    }
    if (i < len) {
        // One to three bytes left: the text's last word, with the bytes
        // already counted cleared (a zero byte counts as a lead).
        const size_t cleared = 4 - (len - i);
        n += leads_in_word(load_word(p + len - 4) & (~uint32_t(0) << (8 * cleared))) - cleared;
    }
    return n;
}

uint32_t utf8_get_char(const byte *p) {
    uint32_t c = *p++;
    if (c < 0x80) {
        return c;
    }
    int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
    c &= 0x3f >> more;
    while (more-- > 0 && utf8_is_continuation(*p)) {
        c = (c << 6) | (*p++ & 0x3f);
    }
    return c;
}

const byte *utf8_next_char(const byte *p) {
    ++p;
    while (utf8_is_continuation(*p)) {
        ++p;
    }
    return p;
}

const byte *str_index_to_ptr(const kr_obj_type_t *type, const byte *data, size_t len, kr_obj_t index,
                             bool is_slice) {
    if (type != &kr_type_str) {
        return data + kr_get_index(type, len, index, is_slice);
    }
    kr_int_t i;
    if (kr_obj_is_exact_type(index, &kr_type_int)) {
        // Beyond any machine word: past either end.
        if (!is_slice) {
            kr_raise_IndexError(KR_ERROR_TEXT("string index out of range"));
        }
        return kr_obj_is_true(kr_binary_op(KR_BINARY_OP_LESS, index, kr_obj_new_small_int(0))) ? data : data + len;
    }
    if (kr_obj_is_small_int(index)) {
        i = kr_obj_small_int_value(index);
    } else if (!kr_obj_get_int_maybe(index, &i)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("string indices must be integers, not %s"), kr_obj_get_type_str(index));
    }
    const byte *top = data + len;
    // Text that is ASCII up to the code point sought (from the start, or
    // from the end for a negative index) is indexed by bytes.
    if (i >= 0) {
        if (size_t(i) < len && ascii_run(data, size_t(i))) {
            return data + i;
        }
    } else if (const size_t back = size_t(0) - size_t(i); back <= len && ascii_run(top - back, back)) {
        return top - back;
    }
    if (i < 0) {
        // Walk back from the end counting lead bytes, whole words while
        // the lead byte sought lies before them.
        const byte *p = top;
        // Long ASCII runs, 64 bytes at a time (text positions far from
        // either end are what parsers index).
        while (p - data >= 64 && i <= -64 && ascii_64(p - 64)) {
            p -= 64;
            i += 64;
        }
        while (p - data >= 4) {
            if (p - data >= 16 && i <= -16 && ascii_16(p - 16)) {
                p -= 16;
                i += 16;
                continue;
            }
            const kr_int_t leads = kr_int_t(leads_in_word(load_word(p - 4)));
            if (leads >= -i) {
                break;
            }
            i += leads;
            p -= 4;
        }
        while (i < 0) {
            if (p == data) {
                if (is_slice) {
                    return data;
                }
                kr_raise_IndexError(KR_ERROR_TEXT("string index out of range"));
            }
            --p;
            if (!utf8_is_continuation(*p)) {
                ++i;
            }
        }
        return p;
    }
    // Forward: the start of character i is the lead byte with i lead bytes
    // before it. Whole words are passed while they hold no more than the
    // lead bytes still to pass.
    const byte *p = data;
    while (top - p >= 64 && i >= 64 && ascii_64(p)) {
        p += 64;
        i -= 64;
    }
    while (top - p >= 4) {
        if (top - p >= 16 && i >= 16 && ascii_16(p)) {
            p += 16;
            i -= 16;
            continue;
        }
        const kr_int_t leads = kr_int_t(leads_in_word(load_word(p)));
        if (leads > i) {
            break;
        }
        i -= leads;
        p += 4;
    }
    for (; p < top; ++p) {
        if (!utf8_is_continuation(*p)) {
            if (i == 0) {
                break;
            }
            --i;
        }
    }
    if (p >= top && !is_slice) {
        kr_raise_IndexError(KR_ERROR_TEXT("string index out of range"));
    }
    return p;
}

namespace {

// Parsers index one long text at positions that move a little at a time,
// and finding a code point walks the text from one end. The last code point
// found in a long text is remembered so that the next walk starts there. The
// record is true while no allocation has ended since it was made: the text
// at its address is then still the same immutable text.
constexpr size_t STR_INDEX_MEMO_MIN_LEN = 64;

struct str_index_memo_t {
    const byte *data;
    size_t len;
    size_t index;  // a code point ...
    size_t offset; // ... and where it starts
    uint32_t epoch;
};
str_index_memo_t str_index_memo;

// str_index_to_ptr for a str and a small int [i] >= 0.
[[gnu::noinline]] const byte *str_index_memoised(const byte *data, size_t len, kr_int_t i, bool is_slice) {
    str_index_memo_t &m = str_index_memo;
    const byte *from = data;
    kr_int_t k = i;
    const byte *p;
    if (m.data == data && m.len == len && m.epoch == gc_free_epoch) {
        const kr_int_t mi = kr_int_t(m.index);
        if (i - mi == 0 || i - mi == 1) {
            // The same code point again, or the next: a parser's usual step.
            const byte *q = data + m.offset;
            if (i != mi) {
                q = utf8_next_char(q);
            }
            if (q < data + len) {
                m.index = size_t(i);
                m.offset = size_t(q - data);
                return q;
            }
        }
        if (i >= mi) {
            from = data + m.offset;
            k = i - mi;
        } else if (mi - i < i) {
            // Nearer the remembered point than the start: walk back from it.
            p = str_index_to_ptr(&kr_type_str, data, m.offset, kr_obj_new_small_int(i - mi), false);
            m.index = size_t(i);
            m.offset = size_t(p - data);
            return p;
        }
    }
    p = str_index_to_ptr(&kr_type_str, from, size_t(data + len - from), kr_obj_new_small_int(k), is_slice);
    if (p < data + len) {
        // Only a real code point: a slice bound past the end is clamped
        // there, which says nothing of how many code points lie before it.
        m = {data, len, size_t(i), size_t(p - data), gc_free_epoch};
    }
    return p;
}

// The position of code point [index] of the str [data, data+len). The
// remembered code point and the next one, a parser's usual steps, are
// found inline.
inline const byte *str_index_of(const byte *data, size_t len, kr_obj_t index, bool is_slice) {
    if (len >= STR_INDEX_MEMO_MIN_LEN && kr_obj_is_small_int(index) && kr_obj_small_int_value(index) >= 0) {
        const kr_int_t i = kr_obj_small_int_value(index);
        str_index_memo_t &m = str_index_memo;
        if (m.data == data && m.len == len && m.epoch == gc_free_epoch) {
            const size_t step = size_t(i) - m.index;
            if (step <= 1) {
                const byte *q = data + m.offset;
                if (step == 1) {
                    q = *q < 0x80 ? q + 1 : utf8_next_char(q);
                }
                if (q < data + len) {
                    m.index = size_t(i);
                    m.offset = size_t(q - data);
                    return q;
                }
            }
        }
        return str_index_memoised(data, len, i, is_slice);
    }
    return str_index_to_ptr(&kr_type_str, data, len, index, is_slice);
}

} // namespace

const byte *str_index_clamped(const byte *data, size_t len, size_t i) {
    return str_index_of(data, len, kr_obj_new_small_int(kr_int_t(i)), true);
}

// ---------------------------------------------------------------------------
// Creation.
// ---------------------------------------------------------------------------
namespace {

// A heap string over [buf]; [hash] is its qstr hash, or 0 for "not computed yet".
kr_obj_t new_str_taking(const kr_obj_type_t *type, char *buf, size_t len, qstr_hash_t hash = 0) {
    kr_obj_str_t *s = kr_obj_malloc<kr_obj_str_t>(type);
    s->len = len;
    s->data = reinterpret_cast<const byte *>(buf);
    s->hash = hash;
    return kr_obj_from_ptr(s);
}

// The qstr holding the text [data, data+len), or 0. *hash receives the
// text's hash when the lookup computed it, else 0: the heap string made
// when the text is not interned then computes it when first asked.
inline qstr find_interned(const char *data, size_t len, qstr_hash_t *hash) {
    return qstr_find_strn_hash_if_searched(data, len, hash);
}

// A heap buffer for a text of [len] bytes and its NUL. Texts hold no
// pointers, so the collector never scans them.
inline char *new_text_buf(size_t len) {
    char *buf = static_cast<char *>(m_malloc_without_collect(len + 1));
    buf[len] = 0;
    return buf;
}

// A str whose text follows its record in the same unscanned block (the
// record's only pointer is to its own text, its type is static). Only
// strs handed straight to the interpreter are made so: their handles stay
// on its stacks while anything reads their text, and a text pointer alone
// (which points inside the block) would not keep the block alive.
kr_obj_str_t *new_str_inline(size_t len, qstr_hash_t hash) {
    if (len > size_t(-1) - sizeof(kr_obj_str_t) - 1) {
        kr_raise_MemoryError_emergency();
    }
    const size_t n = sizeof(kr_obj_str_t) + len + 1;
    kr_obj_str_t *s = static_cast<kr_obj_str_t *>(gc_alloc(n, GC_ALLOC_FLAG_DO_NOT_COLLECT));
    if (s == nullptr) {
        m_malloc_fail(n);
    }
    s->base.type = &kr_type_str;
    s->hash = hash;
    s->len = len;
    s->data = reinterpret_cast<const byte *>(s + 1);
    return s;
}

[[noreturn]] void raise_bad_utf8() { kr_raise_msg(&kr_type_UnicodeError, KR_ERROR_TEXT("invalid UTF-8 data")); }

} // namespace

const kr_obj_type_t *kr_obj_str_type_of(kr_obj_t o) {
    return kr_obj_is_qstr(o) ? &kr_type_str : kr_obj_get_type(o);
}

const char *kr_obj_str_get_data(kr_obj_t self_in, size_t *len) { return kr_obj_str_data_of(self_in, len); }

kr_obj_t kr_obj_new_str(const char *data, size_t len) {
    if (!utf8_check(reinterpret_cast<const byte *>(data), len)) {
        raise_bad_utf8();
    }
    return kr_obj_new_str_valid(data, len);
}

kr_obj_t kr_obj_new_str_valid(const char *data, size_t len) {
    qstr_hash_t hash;
    qstr q = find_interned(data, len, &hash);
    if (q != 0) {
        return kr_obj_new_qstr(q);
    }
    char *buf = new_text_buf(len);
    memcpy(buf, data, len);
    return new_str_taking(&kr_type_str, buf, len, hash);
}

kr_obj_t kr_obj_new_str_piece(const char *data, size_t len) {
    qstr_hash_t hash;
    qstr q = find_interned(data, len, &hash);
    if (q != 0) {
        return kr_obj_new_qstr(q);
    }
    kr_obj_str_t *s = new_str_inline(len, hash);
    kr_str_copy(reinterpret_cast<char *>(const_cast<byte *>(s->data)), data, len);
    return kr_obj_from_ptr(s);
}

kr_obj_t kr_obj_new_bytes(const byte *data, size_t len) {
    char *buf = new_text_buf(len);
    if (len > 0) {
        memcpy(buf, data, len);
    }
    return new_str_taking(&kr_type_bytes, buf, len);
}

kr_obj_t kr_obj_new_str_of_type(const kr_obj_type_t *type, const byte *data, size_t len) {
    if (type == &kr_type_str) {
        return kr_obj_new_str(reinterpret_cast<const char *>(data), len);
    }
    return kr_obj_new_bytes(data, len);
}

namespace {

kr_obj_t from_vstr(const kr_obj_type_t *type, vstr_t *vstr, bool known_valid) {
    qstr_hash_t hash = 0;
    if (type == &kr_type_str) {
        if (!known_valid && !utf8_check(reinterpret_cast<const byte *>(vstr->buf), vstr->len)) {
            raise_bad_utf8();
        }
        qstr q = find_interned(vstr->buf, vstr->len, &hash);
        if (q != 0) {
            return kr_obj_new_qstr(q);
        }
    }
    if (vstr->fixed_buf) {
        // Copy out of the caller's buffer; the text is already checked and
        // looked up. Only formatting builds strs in buffers of its own, and
        // hands them to the interpreter: a str keeps the text in its block.
        if (type == &kr_type_str) {
            kr_obj_str_t *s = new_str_inline(vstr->len, hash);
            memcpy(const_cast<byte *>(s->data), vstr->buf, vstr->len);
            return kr_obj_from_ptr(s);
        }
        char *buf = new_text_buf(vstr->len);
        memcpy(buf, vstr->buf, vstr->len);
        return new_str_taking(type, buf, vstr->len, hash);
    }
    size_t len = vstr->len;
    char *buf = vstr->buf;
    // Shrunk to its text and NUL; a builder sized for its result (or within
    // the last block of it) already is, and the heap is not asked.
    constexpr size_t B = GC_BYTES_PER_BLOCK;
    if (vstr->alloc <= len || (vstr->alloc + B - 1) / B != (len + B) / B) {
        buf = static_cast<char *>(m_realloc(buf, len + 1));
    }
    buf[len] = 0;
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    return new_str_taking(type, buf, len, hash);
}

} // namespace

kr_obj_t kr_obj_new_str_from_vstr(vstr_t *vstr) { return from_vstr(&kr_type_str, vstr, false); }
kr_obj_t kr_obj_new_str_from_valid_vstr(vstr_t *vstr) { return from_vstr(&kr_type_str, vstr, true); }
kr_obj_t kr_obj_new_bytes_from_vstr(vstr_t *vstr) { return from_vstr(&kr_type_bytes, vstr, false); }

namespace {

// The decimal text of [v] written backwards ending at [end]; returns its start.
char *small_int_digits(kr_int_t v, char *end) {
    end = kr_print_decimal_digits(end, v < 0 ? 0u - kr_uint_t(v) : kr_uint_t(v));
    if (v < 0) {
        *--end = '-';
    }
    return end;
}

// A print sink that fills a buffer on the machine stack and moves to a heap
// builder only when the text outgrows it: the printed form of most values
// is short, and is then copied once into a heap string of its exact size.
constexpr size_t STACK_TEXT = 48;
struct stack_first_text_t {
    vstr_t heap; // in use once buf is null
    char *buf;   // the stack buffer while the text fits
    size_t len;
};

void stack_first_print_strn(void *data, const char *str, size_t len) {
    stack_first_text_t *t = static_cast<stack_first_text_t *>(data);
    if (t->buf != nullptr) {
        if (len <= STACK_TEXT - t->len) {
            memcpy(t->buf + t->len, str, len);
            t->len += len;
            return;
        }
        vstr_init(&t->heap, t->len + len + 16);
        vstr_add_strn(&t->heap, t->buf, t->len);
        t->buf = nullptr;
    }
    vstr_add_strn(&t->heap, str, len);
}

} // namespace

kr_obj_t kr_obj_str_of(kr_obj_t o, kr_print_kind_t kind) {
    char stack[STACK_TEXT];
    if (kr_obj_is_small_int(o)) {
        char *top = stack + sizeof stack;
        char *start = small_int_digits(kr_obj_small_int_value(o), top);
        return kr_obj_new_str_valid(start, size_t(top - start));
    }
    stack_first_text_t t;
    t.buf = stack;
    t.len = 0;
    kr_print_t print = {&t, stack_first_print_strn};
    kr_obj_print_helper(&print, o, kind);
    if (t.buf != nullptr) {
        return kr_obj_new_str(stack, t.len);
    }
    return kr_obj_new_str_from_vstr(&t.heap);
}

// ---------------------------------------------------------------------------
// Printing.
// ---------------------------------------------------------------------------
void kr_obj_str_print_quoted(const kr_print_t *print, const byte *s, size_t len, bool is_bytes) {
    bool has_single = memchr(s, '\'', len) != nullptr;
    bool has_double = memchr(s, '"', len) != nullptr;
    char quote = has_single && !has_double ? '"' : '\'';
    if (is_bytes) {
        kr_print_str(print, "b");
    }
    kr_printf(print, "%c", quote);
    const byte *top = s + len;
    for (const byte *p = s; p < top;) {
        uint32_t c;
        const byte *next;
        if (is_bytes) {
            c = *p;
            next = p + 1;
        } else {
            c = utf8_get_char(p);
            next = utf8_next_char(p);
            if (next > top) {
                next = top;
            }
        }
        if (c == uint32_t(quote) || c == '\\') {
            kr_printf(print, "\\%c", int(c));
        } else if (c == '\n') {
            kr_print_str(print, "\\n");
        } else if (c == '\r') {
            kr_print_str(print, "\\r");
        } else if (c == '\t') {
            kr_print_str(print, "\\t");
        } else if (c < 0x20 || (c >= 0x7f && (is_bytes || c <= 0xa0)) || c == 0xad) {
            kr_printf(print, "\\x%02x", unsigned(c));
        } else if ((c >= 0x2000 && c <= 0x200f) || c == 0x2028 || c == 0x2029 || c == 0xffff) {
            kr_printf(print, "\\u%04x", unsigned(c));
        } else if (c == 0x1ffff) {
            kr_printf(print, "\\U%08x", unsigned(c));
        } else {
            kr_print_strn(print, reinterpret_cast<const char *>(p), size_t(next - p), 0, ' ', 0);
        }
        p = next;
    }
    kr_printf(print, "%c", quote);
}

namespace {

void str_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    size_t len;
    const char *s = kr_obj_str_get_data(o, &len);
    if (kind == PRINT_REPR) {
        kr_obj_str_print_quoted(print, reinterpret_cast<const byte *>(s), len, false);
    } else {
        kr_print_strn(print, s, len, 0, ' ', 0);
    }
    kr_obj_str_keep_alive(o); // a builder behind the sink may have grown
}

// str(), str(x), str(b, encoding[, errors]).
kr_obj_t str_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    (void)type;
    if (n_args == 1 && n_kw == 0 && kr_obj_is_small_int(args[0])) {
        // str(i), the most common call, ahead of the argument checks.
        char digits[16];
        char *top = digits + sizeof digits;
        char *start = small_int_digits(kr_obj_small_int_value(args[0]), top);
        return kr_obj_new_str_piece(start, size_t(top - start));
    }
    kr_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return kr_obj_new_qstr(KR_QSTR_);
    }
    if (n_args == 1) {
        if (kr_obj_is_str(args[0])) {
            return args[0];
        }
        return kr_obj_str_of(args[0], PRINT_STR);
    }
    if (!kr_obj_is_str(args[1]) || (n_args == 3 && !kr_obj_is_str(args[2]))) {
        kr_raise_TypeError(KR_ERROR_TEXT("str() argument 'encoding' must be str"));
    }
    if (kr_obj_is_bytes(args[0])) {
        const kr_obj_str_t *b = kr_obj_to_ptr<const kr_obj_str_t>(args[0]);
        if (!utf8_check(b->data, b->len)) {
            raise_bad_utf8();
        }
        qstr_hash_t hash;
        qstr q = find_interned(reinterpret_cast<const char *>(b->data), b->len, &hash);
        if (q != 0) {
            return kr_obj_new_qstr(q);
        }
        // The data of a bytes object never changes: share it and its hash.
        kr_obj_str_t *s = kr_obj_malloc<kr_obj_str_t>(&kr_type_str);
        s->len = b->len;
        s->data = b->data;
        s->hash = hash != 0 ? hash : b->hash;
        return kr_obj_from_ptr(s);
    }
    kr_buffer_info_t info;
    if (!kr_get_buffer(args[0], &info, KR_BUFFER_READ)) {
        kr_raise_TypeError(KR_ERROR_TEXT("decoding to str: need a bytes-like object"));
    }
    return kr_obj_new_str(static_cast<const char *>(info.buf), info.len);
}

kr_obj_t str_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    if (value != KR_OBJ_SENTINEL) {
        return KR_OBJ_NULL;
    }
    size_t len;
    const byte *s = reinterpret_cast<const byte *>(kr_obj_str_data_of(self_in, &len));
    kr_obj_t piece;
    if (kr_obj_is_slice(index)) {
        piece = kr_obj_str_slice(&kr_type_str, s, len, index);
    } else {
        const byte *p = str_index_of(s, len, index, false);
        if (const qstr q = qstr_find_ascii_byte(*p); q != 0) {
            return kr_obj_new_qstr(q);
        }
        const byte *next = utf8_next_char(p);
        piece = kr_obj_new_str_valid(reinterpret_cast<const char *>(p), size_t(next - p));
    }
    kr_obj_str_keep_alive(self_in); // its text was read after the allocation
    return piece;
}

// Iteration by code point: the polymorph iterator's index is the byte offset.
kr_obj_t str_it_next(kr_obj_t self_in) {
    kr_obj_polymorph_iter_t *it = kr_obj_to_ptr<kr_obj_polymorph_iter_t>(self_in);
    size_t len;
    const byte *s = reinterpret_cast<const byte *>(kr_obj_str_data_of(it->obj, &len));
    size_t pos = size_t(kr_obj_small_int_value(it->index));
    if (pos >= len) {
        return KR_OBJ_STOP_ITERATION;
    }
    if (const qstr q = qstr_find_ascii_byte(s[pos]); q != 0) {
        it->index = kr_obj_new_small_int(kr_int_t(pos + 1));
        return kr_obj_new_qstr(q);
    }
    const byte *next = utf8_next_char(s + pos);
    if (next > s + len) {
        next = s + len;
    }
    it->index = kr_obj_new_small_int(kr_int_t(next - s));
    return kr_obj_new_str_valid(reinterpret_cast<const char *>(s + pos), size_t(next - (s + pos)));
}

kr_obj_t str_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf) {
    return kr_obj_new_polymorph_iter(str_it_next, o, iter_buf);
}

} // namespace

namespace {

// A slice bound the code-point walk takes: omitted, or any int (one beyond
// a machine word lies past an end).
inline bool is_walk_bound(kr_obj_t o) {
    return o == kr_const_none || kr_obj_is_small_int(o) || kr_obj_is_exact_type(o, &kr_type_int);
}

} // namespace

kr_obj_t kr_obj_str_slice(const kr_obj_type_t *type, const byte *data, size_t len, kr_obj_t slice) {
    bool is_str = type == &kr_type_str;
    const kr_obj_slice_t *sl = kr_obj_to_ptr<const kr_obj_slice_t>(slice);
    if (is_str && (sl->step == kr_const_none || sl->step == kr_obj_new_small_int(1)) && is_walk_bound(sl->start) &&
        is_walk_bound(sl->stop)) {
        // Step 1: each bound is found by walking from the nearer end
        // (negative bounds from the end, clamped), and a stop at or after
        // a non-negative start from the start's position, without counting
        // every character first. Positions grow with indexes, so a stop
        // before the start is the empty text.
        const byte *top = data + len;
        const byte *p = sl->start == kr_const_none ? data : str_index_of(data, len, sl->start, true);
        const byte *q = top;
        if (sl->stop != kr_const_none) {
            const bool start_small = sl->start == kr_const_none || kr_obj_is_small_int(sl->start);
            const kr_int_t start = kr_obj_is_small_int(sl->start) ? kr_obj_small_int_value(sl->start) : 0;
            const kr_int_t stop = kr_obj_is_small_int(sl->stop) ? kr_obj_small_int_value(sl->stop) : -1;
            if (start_small && kr_obj_is_small_int(sl->stop) && start >= 0 && stop >= start) {
                q = str_index_to_ptr(type, p, size_t(top - p), kr_obj_new_small_int(stop - start), true);
            } else {
                q = str_index_to_ptr(type, data, len, sl->stop, true);
            }
        }
        if (q <= p) {
            return kr_obj_new_qstr(KR_QSTR_);
        }
        return kr_obj_new_str_piece(reinterpret_cast<const char *>(p), size_t(q - p));
    }
    size_t n = is_str ? utf8_charlen(data, len) : len;
    kr_bound_slice_t b = kr_obj_slice_indices(slice, kr_int_t(n));
    size_t count = kr_bound_slice_len(b);
    if (b.step == 1 || count == 0) {
        if (count == 0) {
            return kr_obj_new_str_of_type(type, data, 0);
        }
        kr_obj_t lo = kr_obj_new_small_int(b.start), hi = kr_obj_new_small_int(b.start + kr_int_t(count));
        const byte *p = str_index_to_ptr(type, data, len, lo, true);
        const byte *q = str_index_to_ptr(type, data, len, hi, true);
        if (is_str) {
            return kr_obj_new_str_valid(reinterpret_cast<const char *>(p), size_t(q - p));
        }
        return kr_obj_new_bytes(p, size_t(q - p));
    }
    // Any other step: the byte offset of every character, then the picks.
    size_t *offsets = m_new<size_t>(n + 1);
    size_t k = 0;
    for (size_t i = 0; i < len; ++i) {
        if (!is_str || !utf8_is_continuation(data[i])) {
            offsets[k++] = i;
        }
    }
    offsets[n] = len;
    vstr_t out;
    vstr_init(&out, count + 1);
    for (kr_int_t i = b.start, c = 0; size_t(c) < count; i += b.step, ++c) {
        size_t from = offsets[i], to = offsets[i + 1];
        vstr_add_strn(&out, reinterpret_cast<const char *>(data + from), to - from);
    }
    m_free(offsets);
    return is_str ? kr_obj_new_str_from_valid_vstr(&out) : kr_obj_new_bytes_from_vstr(&out);
}

// ---------------------------------------------------------------------------
// Operators shared with bytes.
// ---------------------------------------------------------------------------
kr_obj_t kr_obj_str_unary_op(kr_unary_op_t op, kr_obj_t o) {
    size_t len;
    const byte *s = reinterpret_cast<const byte *>(kr_obj_str_data_of(o, &len));
    switch (op) {
    case KR_UNARY_OP_BOOL:
        return kr_obj_new_bool(len != 0);
    case KR_UNARY_OP_LEN:
        if (kr_obj_str_type_of(o) == &kr_type_str) {
            len = utf8_charlen(s, len);
        }
        return kr_obj_new_small_int(kr_int_t(len));
    case KR_UNARY_OP_HASH: {
        if (kr_obj_is_qstr(o)) {
            return kr_obj_new_small_int(qstr_hash(kr_obj_qstr_value(o)));
        }
        kr_obj_str_t *str = kr_obj_to_ptr<kr_obj_str_t>(o);
        if (str->hash == 0) {
            str->hash = qstr_compute_hash(str->data, str->len);
        }
        return kr_obj_new_small_int(kr_int_t(str->hash));
    }
    default:
        return KR_OBJ_NULL;
    }
}

namespace {

kr_obj_t repeat(const kr_obj_type_t *type, const char *a, size_t la, kr_int_t n) {
    if (n <= 0 || la == 0) {
        return type == &kr_type_str ? kr_obj_new_qstr(KR_QSTR_) : kr_obj_new_bytes(nullptr, 0);
    }
    size_t total;
    if (__builtin_mul_overflow(la, size_t(n), &total) || total + 1 == 0) {
        kr_raise_MemoryError_emergency();
    }
    char *buf;
    kr_obj_t result;
    if (type == &kr_type_str) {
        kr_obj_str_t *s = new_str_inline(total, 0);
        buf = reinterpret_cast<char *>(const_cast<byte *>(s->data));
        result = kr_obj_from_ptr(s);
    } else {
        buf = new_text_buf(total);
        result = new_str_taking(type, buf, total);
    }
    for (kr_int_t i = 0; i < n; ++i) {
        memcpy(buf + size_t(i) * la, a, la);
    }
    return result;
}

int compare(const char *a, size_t la, const char *b, size_t lb) {
    int c = memcmp(a, b, la < lb ? la : lb);
    if (c != 0) {
        return c;
    }
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

bool contains(const char *a, size_t la, const char *b, size_t lb) {
    if (lb == 0) {
        return true;
    }
    for (size_t i = 0; i + lb <= la; ++i) {
        if (a[i] == b[0] && memcmp(a + i, b, lb) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

kr_obj_t kr_obj_str_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    const kr_obj_type_t *type = kr_obj_str_type_of(lhs);
    size_t la;
    const char *a = kr_obj_str_data_of(lhs, &la);
    if (op == KR_BINARY_OP_MULTIPLY || op == KR_BINARY_OP_INPLACE_MULTIPLY || op == KR_BINARY_OP_REVERSE_MULTIPLY) {
        kr_int_t n;
        if (kr_obj_is_float(rhs) || !kr_obj_get_int_maybe(rhs, &n)) {
            return KR_OBJ_NULL;
        }
        kr_obj_t r = repeat(type, a, la, n);
        kr_obj_str_keep_alive(lhs); // its text was read after the allocation
        return r;
    }
    if (op == KR_BINARY_OP_MODULO) {
        kr_obj_t r = kr_obj_str_modulo(lhs, rhs);
        kr_obj_str_keep_alive(lhs); // the template is read while the result grows
        return r;
    }
    // The right operand: a str for str; for bytes any buffer (comparisons
    // stay between bytes).
    const char *b;
    size_t lb;
    if (type == &kr_type_str) {
        if (!kr_obj_is_str(rhs)) {
            if (op == KR_BINARY_OP_CONTAINS) {
                kr_raise_TypeError_varg(KR_ERROR_TEXT("'in <string>' requires string as left operand, not %s"),
                                        kr_obj_get_type_str(rhs));
            }
            return KR_OBJ_NULL;
        }
        b = kr_obj_str_data_of(rhs, &lb);
    } else if (kr_obj_is_bytes(rhs)) {
        b = kr_obj_str_get_data(rhs, &lb);
    } else {
        kr_buffer_info_t info;
        bool is_op_on_buffer = op == KR_BINARY_OP_ADD || op == KR_BINARY_OP_INPLACE_ADD || op == KR_BINARY_OP_CONTAINS;
        if (!is_op_on_buffer || !kr_get_buffer(rhs, &info, KR_BUFFER_READ)) {
            if (op == KR_BINARY_OP_CONTAINS && kr_obj_is_int(rhs)) {
                kr_int_t v = kr_obj_get_int(rhs);
                if (v < 0 || v > 255) {
                    kr_raise_ValueError(KR_ERROR_TEXT("byte must be in range(0, 256)"));
                }
                return kr_obj_new_bool(memchr(a, int(v), la) != nullptr);
            }
            return KR_OBJ_NULL;
        }
        b = static_cast<const char *>(info.buf);
        lb = info.len;
    }
    switch (op) {
    case KR_BINARY_OP_ADD:
    case KR_BINARY_OP_INPLACE_ADD: {
        if (lb == 0 && kr_obj_str_type_of(rhs) == type) {
            return lhs;
        }
        if (la == 0 && kr_obj_str_type_of(rhs) == type) {
            return rhs;
        }
        if (type == &kr_type_str) {
            // Short enough to be interned: looked up from its two pieces
            // (only a text the filters let through is joined to be
            // compared). The result is copied once, into its own block.
            const size_t n = la + lb;
            qstr_hash_t hash = 0;
            if (n <= qstr_interned_max_len) {
                if (const qstr q = qstr_find_pair_filtered(a, la, b, lb, &hash); q != 0) {
                    return kr_obj_new_qstr(q);
                }
            }
            kr_obj_str_t *s = new_str_inline(n, hash);
            char *d = reinterpret_cast<char *>(const_cast<byte *>(s->data));
            kr_str_copy(d, a, la);
            kr_str_copy(d + la, b, lb);
            kr_obj_str_keep_alive(lhs);
            kr_obj_str_keep_alive(rhs);
            return kr_obj_from_ptr(s);
        }
        char *buf = new_text_buf(la + lb);
        memcpy(buf, a, la);
        memcpy(buf + la, b, lb);
        return new_str_taking(type, buf, la + lb);
    }
    case KR_BINARY_OP_EQUAL:
        return kr_obj_new_bool(la == lb && memcmp(a, b, la) == 0);
    case KR_BINARY_OP_LESS:
        return kr_obj_new_bool(compare(a, la, b, lb) < 0);
    case KR_BINARY_OP_LESS_EQUAL:
        return kr_obj_new_bool(compare(a, la, b, lb) <= 0);
    case KR_BINARY_OP_MORE:
        return kr_obj_new_bool(compare(a, la, b, lb) > 0);
    case KR_BINARY_OP_MORE_EQUAL:
        return kr_obj_new_bool(compare(a, la, b, lb) >= 0);
    case KR_BINARY_OP_CONTAINS:
        return kr_obj_new_bool(contains(a, la, b, lb));
    default:
        return KR_OBJ_NULL;
    }
}

constinit const kr_obj_type_t kr_type_str = {
    {&kr_type_type}, KR_TYPE_FLAG_JSON | KR_TYPE_FLAG_STACK_SLICE, KR_QSTR_str,
    KR_TYPE_SLOTS(str_make_new, str_print, kr_obj_str_unary_op, kr_obj_str_binary_op, str_subscr, str_getiter,
                  &kr_obj_str_locals_dict)};
