// str and bytes objects beyond the interned ones: a record with the hash, the
// byte length and the NUL-terminated data. A str value is either a qstr word
// or such a record holding UTF-8; a bytes value is always a record. The two
// types share their operators and one method table.
#pragma once
#include <cstddef>

#include "py/obj.h"

struct vstr_t;
struct kr_map_t;
struct kr_obj_dict_t;

struct kr_obj_str_t {
    kr_obj_base_t base;
    size_t hash; // 0 until computed
    size_t len;  // bytes
    const byte *data;
};
static_assert(sizeof(kr_obj_str_t) == 4 * sizeof(void *));

// A new str of [len] bytes copied from [data]; short texts that are already
// interned come back as their qstr word. Invalid UTF-8 raises UnicodeError.
kr_obj_t kr_obj_new_str(const char *data, size_t len);
// The same for text the caller knows to be valid UTF-8 (cut from a str at
// character boundaries, or joined from such pieces): not checked again.
kr_obj_t kr_obj_new_str_valid(const char *data, size_t len);
// The same for a piece of a str's text, as a result handed to the
// interpreter: a text not interned is kept in the str's own block, where a
// pointer to it does not keep the block alive, so the result's handle must
// be held while its text is read across an allocation. The object whose
// text [data] is in must stay where the collector sees it (an argument
// array, or kept alive) until this returns.
kr_obj_t kr_obj_new_str_piece(const char *data, size_t len);
// Keeps [o] where the collector sees it (a register it spills or the
// stack) up to this point, for code that reads its text after an
// allocation.
inline void kr_obj_str_keep_alive(kr_obj_t o) { __asm__ volatile("" : : "r"(o) : "memory"); }
// Copies [n] bytes between texts that do not overlap. Most texts copied are
// a few bytes long, for which a library call costs more than the copy.
inline void kr_str_copy_word(char *dst, const char *src) {
    uint32_t w;
    __builtin_memcpy(&w, src, 4);
    __builtin_memcpy(dst, &w, 4);
}
inline void kr_str_copy(char *dst, const char *src, size_t n) {
    if (n > 16) {
        __builtin_memcpy(dst, src, n);
    } else if (n >= 8) {
        // Two words from each end; they overlap for fewer than 16 bytes.
        kr_str_copy_word(dst, src);
        kr_str_copy_word(dst + 4, src + 4);
        kr_str_copy_word(dst + n - 8, src + n - 8);
        kr_str_copy_word(dst + n - 4, src + n - 4);
    } else if (n >= 4) {
        kr_str_copy_word(dst, src);
        kr_str_copy_word(dst + n - 4, src + n - 4);
    } else {
        for (; n > 0; --n) {
            *dst++ = *src++;
        }
    }
}
// The bytes of a str value (qstr word or record) or of a bytes record,
// read inline: kr_obj_str_get_data for the hot paths.
inline const char *kr_obj_str_data_of(kr_obj_t o, size_t *len) {
    if (kr_obj_is_qstr(o)) {
        return reinterpret_cast<const char *>(qstr_data(kr_obj_qstr_value(o), len));
    }
    const kr_obj_str_t *s = kr_obj_to_ptr<const kr_obj_str_t>(o);
    *len = s->len;
    return reinterpret_cast<const char *>(s->data);
}
// A new bytes object of [len] bytes copied from [data].
kr_obj_t kr_obj_new_bytes(const byte *data, size_t len);
// A str (type kr_type_str) or bytes (kr_type_bytes) of the given data.
kr_obj_t kr_obj_new_str_of_type(const kr_obj_type_t *type, const byte *data, size_t len);
// Takes over the builder's buffer (or finds the interned text); the builder
// is left empty. The str form checks UTF-8. A str from a fixed buffer is a
// result for the interpreter, as from kr_obj_new_str_piece.
kr_obj_t kr_obj_new_str_from_vstr(vstr_t *vstr);
// The same for a builder that holds only valid UTF-8 (pieces of str values).
kr_obj_t kr_obj_new_str_from_valid_vstr(vstr_t *vstr);
kr_obj_t kr_obj_new_bytes_from_vstr(vstr_t *vstr);
// The bytes of a str value (qstr word or record) or of a bytes record.
const char *kr_obj_str_get_data(kr_obj_t self_in, size_t *len);
// str(o): o printed in its PRINT_STR form.
kr_obj_t kr_obj_str_of(kr_obj_t o, kr_print_kind_t kind);

inline bool kr_obj_is_bytes(kr_obj_t o) { return kr_obj_is_exact_type(o, &kr_type_bytes); }
inline bool kr_obj_is_str_or_bytes(kr_obj_t o) { return kr_obj_is_str(o) || kr_obj_is_bytes(o); }
// kr_type_str for any str value (qstr words included), else the record's type.
const kr_obj_type_t *kr_obj_str_type_of(kr_obj_t o);

// UTF-8 helpers. utf8_check: lead bytes C0-DF, E0-EF, F0-F7 take 1, 2, 3
// continuation bytes; anything else out of place is invalid (overlong forms
// and surrogates are not looked at).
bool utf8_check(const byte *p, size_t len);
inline bool utf8_is_continuation(byte b) { return (b & 0xc0) == 0x80; }
size_t utf8_charlen(const byte *p, size_t len); // code points in [p, p+len)
uint32_t utf8_get_char(const byte *p);           // the code point starting at p
const byte *utf8_next_char(const byte *p);

// Byte position of the code point (str) or byte (bytes) [index] in the data:
// negative counts from the end. Out of range raises IndexError, or clamps to
// the start or end when [is_slice].
const byte *str_index_to_ptr(const kr_obj_type_t *type, const byte *data, size_t len, kr_obj_t index,
                             bool is_slice);

// str_index_to_ptr for a str, a code point [i] >= 0 (a small int) and a
// slice bound (clamped at the end). In a long text the walk starts from the
// code point last found in it when that is nearer.
const byte *str_index_clamped(const byte *data, size_t len, size_t i);

// data[slice] of a str (by code point) or bytes, any step. A str piece is
// made with kr_obj_new_str_piece (the caller keeps the text's object alive).
kr_obj_t kr_obj_str_slice(const kr_obj_type_t *type, const byte *data, size_t len, kr_obj_t slice);

// The ASCII character classes (no class for bytes 128 and above).
bool unichar_isspace(uint32_t c);
bool unichar_isalpha(uint32_t c);
bool unichar_isdigit(uint32_t c);
bool unichar_isprint(uint32_t c);
bool unichar_isxdigit(uint32_t c);
bool unichar_isupper(uint32_t c);
bool unichar_islower(uint32_t c);
bool unichar_isident(uint32_t c);
uint32_t unichar_tolower(uint32_t c);
uint32_t unichar_toupper(uint32_t c);
int unichar_xdigit_value(uint32_t c); // 0-15 for a hex digit

// Operators shared by str and bytes.
kr_obj_t kr_obj_str_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs);
kr_obj_t kr_obj_str_unary_op(kr_unary_op_t op, kr_obj_t o);
void kr_obj_str_print_quoted(const kr_print_t *print, const byte *data, size_t len, bool is_bytes);

// The method dicts: one table, of which each type sees a contiguous range.
extern const kr_obj_dict_t kr_obj_str_locals_dict;
extern const kr_obj_dict_t kr_obj_bytes_locals_dict;
// bytes.hex(self[, sep]) for any buffer as self (memoryview.hex too).
kr_obj_t kr_obj_bytes_hex(size_t n_args, const kr_obj_t *args);

// str % args, for str and bytes templates.
kr_obj_t kr_obj_str_modulo(kr_obj_t pattern, kr_obj_t args);
// Writes the expansion of the template [str, top) with str.format's rules
// into [vstr]; args[0] is the template itself.
void kr_obj_str_format_helper(vstr_t *vstr, const char *str, const char *top, size_t n_args, const kr_obj_t *args,
                              kr_map_t *kwargs);
// format(value, spec): the builtin.
kr_obj_t kr_obj_format_value(kr_obj_t value, kr_obj_t spec);
extern const kr_obj_fun_builtin_var_t kr_builtin_format_obj;
extern const kr_obj_fun_builtin_var_t kr_obj_str_format_obj;
