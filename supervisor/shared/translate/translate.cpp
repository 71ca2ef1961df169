// Decoder of compressed message texts. A message is its decoded byte length
// followed by canonical Huffman codes read most significant bit first; a
// symbol is a character, a dictionary word or an escape that inserts an
// interned string by its 11-bit number.
#include "supervisor/shared/translate/translate.h"

#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

#include "compressed_messages_tables.h"

// sys.stdout comes with the console streams; without them (unit tests of
// the core) messages go to the console sink.
extern const kr_print_t kr_sys_stdout_print __attribute__((weak));

namespace {

struct bit_reader_t {
    const uint8_t *pos;
    uint8_t mask;

    unsigned next() {
        unsigned bit = (*pos & mask) != 0;
        mask >>= 1;
        if (mask == 0) {
            ++pos;
            mask = 0x80;
        }
        return bit;
    }
};

// Only a damaged stream or table gets here: the generated store always
// decodes. Raising keeps the output inside its buffer.
[[noreturn]] void damaged_message() {
    kr_raise_msg(&kr_type_RuntimeError, nullptr);
}

} // namespace

uint16_t decompress_length(kr_rom_error_text_t compressed) {
    return static_cast<uint16_t>(compressed->data + 1);
}

void put_utf8_with(const kr_message_tables_t *tables, vstr_t *vstr, int u) {
    if (u < KR_MESSAGE_WORD_START || u >= KR_MESSAGE_WORD_END) {
        vstr_add_char(vstr, static_cast<uint32_t>(u));
        return;
    }
    unsigned n = static_cast<unsigned>(u - KR_MESSAGE_WORD_START);
    size_t start = 0;
    size_t word_len = KR_MESSAGE_MIN_WORD_LEN;
    for (unsigned j = 0; j < tables->wlencount_len; ++j, ++word_len) {
        unsigned count = tables->wlencount[j];
        if (n < count) {
            start += n * word_len;
            if (start + word_len > tables->words_len) {
                damaged_message();
            }
            for (size_t i = 0; i < word_len; ++i) {
                put_utf8_with(tables, vstr, tables->words[start + i]);
            }
            return;
        }
        n -= count;
        start += count * word_len;
    }
    damaged_message();
}

void put_utf8(vstr_t *vstr, int u) {
    put_utf8_with(&kr_message_tables, vstr, u);
}

char *decompress_with(const kr_message_tables_t *tables, kr_rom_error_text_t compressed,
                      char *decompressed) {
    // The builder's capacity is the announced length, not the buffer size:
    // a last symbol that overshoots must raise before it takes the byte that
    // the terminator needs.
    size_t target = compressed->data;
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, target, decompressed);
    bit_reader_t reader = {compressed->tail(), 0x80};
    const uint8_t *lengths = tables->lengths;
    while (vstr.len < target) {
        unsigned bits = 0;
        unsigned bit_length = 0;
        unsigned max_code = lengths[0];
        unsigned searched_length = lengths[0];
        for (;;) {
            bits = bits * 2 + reader.next();
            ++bit_length;
            if (bits < max_code) {
                break;
            }
            if (bit_length >= tables->lengths_len) {
                damaged_message();
            }
            max_code = max_code * 2 + lengths[bit_length];
            searched_length += lengths[bit_length];
        }
        unsigned index = searched_length + bits - max_code;
        if (index >= tables->values_len) {
            damaged_message();
        }
        uint8_t symbol = tables->values[index];
        if (symbol == KR_MESSAGE_SYM_QSTR) {
            unsigned q = 0;
            for (unsigned i = 0; i < KR_MESSAGE_QSTR_BITS; ++i) {
                q = q * 2 + reader.next();
            }
            // Only constant interned strings are escaped, and never the
            // empty one: a symbol that adds nothing could keep the loop
            // reading past the message.
            if (q <= 1 || q >= kr_qstr_const_count) {
                damaged_message();
            }
            size_t len;
            const byte *text = qstr_data(q, &len);
            if (len == 0) {
                damaged_message();
            }
            vstr_add_strn(&vstr, reinterpret_cast<const char *>(text), len);
        } else {
            put_utf8_with(tables, &vstr, symbol);
        }
    }
    decompressed[vstr.len] = '\0';
    return decompressed;
}

char *decompress(kr_rom_error_text_t compressed, char *decompressed) {
    return decompress_with(&kr_message_tables, compressed, decompressed);
}

void serial_write_compressed(kr_rom_error_text_t compressed) {
    const kr_print_t *print = &kr_sys_stdout_print != nullptr ? &kr_sys_stdout_print : &kr_plat_print;
    kr_printf(print, "%S", compressed);
}
