// Compressed message texts: every human-readable text of the firmware is
// stored as a length byte followed by a canonical-Huffman bit stream, and is
// named at its call site with KR_ERROR_TEXT("text"). tools/compress_messages.py
// collects those literals from the sources at build time and generates the
// store; the literal itself is only used by a compile-time lookup and never
// reaches flash.
#pragma once
#include <cstddef>
#include <cstdint>

// One byte of the message store. A message value points at the byte holding
// its decoded UTF-8 length (0-255, no terminator counted); the bit stream
// (most significant bit of each byte first, last byte zero-padded) follows in
// the next bytes of the store, and messages are packed back to back. Keeping
// the cell one byte wide lets a message pointer be a constant expression into
// a constexpr array, so ROM tables can hold messages without casts.
struct compressed_string {
    uint8_t data;
    const uint8_t *tail() const { return reinterpret_cast<const uint8_t *>(this) + 1; }
};
static_assert(sizeof(compressed_string) == 1, "messages are packed byte by byte");

typedef const compressed_string *kr_rom_error_text_t;

// Decoder tables of one message store. `lengths[i]` counts the codes of
// i + 1 bits; `values` lists the symbols in canonical order; `words` holds
// the dictionary grouped by word length from 2 up, `wlencount[j]` words of
// length j + 2.
struct kr_message_tables_t {
    const uint8_t *lengths;
    uint8_t lengths_len;
    const uint8_t *values;
    uint16_t values_len;
    const uint8_t *words;
    uint16_t words_len;
    const uint8_t *wlencount;
    uint8_t wlencount_len;
};

// Symbol values of the stream.
constexpr uint8_t KR_MESSAGE_SYM_QSTR = 1;        // next 11 bits: an interned string
constexpr uint8_t KR_MESSAGE_WORD_START = 0x80;   // first dictionary word
constexpr uint8_t KR_MESSAGE_WORD_END = 0xd2;     // one past the last word symbol
constexpr unsigned KR_MESSAGE_QSTR_BITS = 11;
constexpr unsigned KR_MESSAGE_MIN_WORD_LEN = 2;

// Buffer size needed to decode the message: its length plus the NUL.
uint16_t decompress_length(kr_rom_error_text_t compressed);

// Decodes into [decompressed] (at least decompress_length() bytes),
// NUL-terminates and returns it. A damaged stream raises RuntimeError rather
// than writing past the announced length.
char *decompress(kr_rom_error_text_t compressed, char *decompressed);

// As decompress(), with the tables of another store (the build's own store
// is the default; tests decode stores of their own).
char *decompress_with(const kr_message_tables_t *tables, kr_rom_error_text_t compressed,
                      char *decompressed);

// Prints the message on sys.stdout (through kr_printf's %S).
void serial_write_compressed(kr_rom_error_text_t compressed);

struct vstr_t;
// Appends one symbol: a dictionary word (expanded) or a character.
void put_utf8(vstr_t *vstr, int u);
void put_utf8_with(const kr_message_tables_t *tables, vstr_t *vstr, int u);

// The build's decoder tables.
extern const kr_message_tables_t kr_message_tables;

// Compile-time helpers of the generated lookup.
namespace kr_translate_detail {
consteval bool text_equal(const char *a, const char *b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
// Never defined: calling it in a constant evaluation is the compile error
// for a text the generator did not collect.
void message_text_is_not_in_the_store();
} // namespace kr_translate_detail

#include "compressed_messages.h"

// The stored form of the literal [text]; a text missing from the store does
// not compile. The build collects the literals written directly inside
// KR_ERROR_TEXT(...) (adjacent literals are joined); a text handed in through
// another macro's parameter is not seen, and fails to compile with
// "message_text_is_not_in_the_store".
#define KR_ERROR_TEXT(text) (&kr_message_store[kr_message_offset(text)])
