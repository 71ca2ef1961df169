// The compiled-module writer: a compiled unit (module context and raw-code
// tree) in the file format the loader reads. Off-board tools use it; the
// code blocks are written as the emitter left them, since their operands
// already index the unit's tables.
#include <cstring>

#include "py/bc.h"
#include "py/formatfloat.h"
#include "py/objcomplex.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

namespace {

struct saver_t {
    const kr_print_t *print;
};

void write_bytes(const saver_t &s, const void *data, size_t n) {
    s.print->print_strn(s.print->data, static_cast<const char *>(data), n);
}

void write_byte(const saver_t &s, uint8_t b) { write_bytes(s, &b, 1); }

void write_uint(const saver_t &s, uint32_t v) {
    uint8_t buf[KR_BC_ENCODE_MAX];
    write_bytes(s, buf, kr_encode_uint(buf, v));
}

// A length-prefixed text; str and bytes end with a NUL in the file.
void write_counted(const saver_t &s, const char *data, size_t len, bool nul) {
    write_uint(s, uint32_t(len));
    write_bytes(s, data, len);
    if (nul) {
        write_byte(s, 0);
    }
}

// Numbers of the static pool are the same in every build: those go by
// number, every other name by its text.
void save_qstr(const saver_t &s, qstr q) {
    if (q != 0 && q < kr_qstr_static_count) {
        write_uint(s, uint32_t(q) << 1 | 1);
        return;
    }
    size_t len;
    const byte *data = qstr_data(q, &len);
    write_uint(s, uint32_t(len) << 1);
    write_bytes(s, data, len);
    write_byte(s, 0);
}

// The shortest text that reads back as the same float in the word.
size_t float_text(kr_float_t f, char *buf, size_t size, char sign) {
    return size_t(kr_format_float(f, buf, size, 'g', KR_FLOAT_REPR_PREC, sign));
}

// The exact decimal value of a finite [f] >= 0: its integer significand
// times 2^e written out as digits (times 5^-e and "e-N" for e < 0), which
// the correctly rounding number parser reads back as the very same float.
// Base-10^8 limbs: 2^24 * 5^149 has 112 digits.
size_t exact_float_text(kr_float_t f, char *buf) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    uint32_t exponent = (bits >> 23) & 0xff;
    uint32_t significand = bits & 0x7fffff;
    int e = -149;
    if (exponent != 0) {
        significand |= 0x800000;
        e = int(exponent) - 150;
    }
    constexpr uint32_t BASE = 100000000;
    uint32_t limbs[16] = {significand % BASE, significand / BASE};
    size_t n = limbs[1] != 0 ? 2 : 1;
    for (int i = 0; i < (e < 0 ? -e : e); ++i) {
        uint32_t carry = 0;
        for (size_t k = 0; k < n; ++k) {
            uint32_t v = limbs[k] * (e < 0 ? 5 : 2) + carry;
            limbs[k] = v % BASE;
            carry = v / BASE;
        }
        if (carry != 0) {
            limbs[n++] = carry;
        }
    }
    size_t len = 0;
    for (size_t k = n; k-- > 0;) {
        char digits[8];
        uint32_t v = limbs[k];
        for (int d = 7; d >= 0; --d) {
            digits[d] = char('0' + v % 10);
            v /= 10;
        }
        size_t skip = 0;
        if (k == n - 1) {
            while (skip < 7 && digits[skip] == '0') {
                ++skip;
            }
        }
        memcpy(buf + len, digits + skip, 8 - skip);
        len += 8 - skip;
    }
    if (e < 0) {
        buf[len++] = 'e';
        buf[len++] = '-';
        int k = -e; // 1 .. 149
        if (k >= 100) {
            buf[len++] = char('0' + k / 100);
        }
        if (k >= 10) {
            buf[len++] = char('0' + k / 10 % 10);
        }
        buf[len++] = char('0' + k % 10);
    }
    buf[len] = 0;
    return len;
}

// Text for a float of full single precision (a complex part, which is not
// packed into a word): the short form when it reads back exactly, else the
// exact value. Needs 160 bytes at [buf].
size_t full_float_text(kr_float_t f, char *buf, char sign) {
    size_t len = float_text(f, buf, 32, sign);
    if (f != f || f - f != 0) {
        return len; // nan and the infinities print exactly
    }
    size_t sign_len = (buf[0] == '-' || (sign != 0 && buf[0] == sign)) ? 1 : 0;
    kr_float_t magnitude = f < 0 ? -f : f;
    kr_float_t back;
    const char *p = buf + sign_len;
    if (kr_parse_float_internal(&p, buf + len, &back) && p == buf + len &&
        memcmp(&back, &magnitude, sizeof back) == 0) {
        return len;
    }
    return sign_len + exact_float_text(magnitude, buf + sign_len);
}

void save_obj(const saver_t &s, kr_obj_t o) {
    kr_cstack_check();
    if (o == kr_const_none) {
        write_byte(s, KR_PERSISTENT_OBJ_NONE);
    } else if (o == kr_const_false) {
        write_byte(s, KR_PERSISTENT_OBJ_FALSE);
    } else if (o == kr_const_true) {
        write_byte(s, KR_PERSISTENT_OBJ_TRUE);
    } else if (o == KR_CONST_ELLIPSIS) {
        write_byte(s, KR_PERSISTENT_OBJ_ELLIPSIS);
    } else if (kr_obj_is_str(o) || kr_obj_is_bytes(o)) {
        size_t len;
        const char *data = kr_obj_str_get_data(o, &len);
        write_byte(s, kr_obj_is_str(o) ? KR_PERSISTENT_OBJ_STR : KR_PERSISTENT_OBJ_BYTES);
        write_counted(s, data, len, true);
    } else if (kr_obj_is_int(o)) {
        vstr_t v;
        vstr_init(&v, 16);
        kr_print_t p = {&v, vstr_print_strn};
        kr_obj_print_helper(&p, o, PRINT_STR);
        write_byte(s, KR_PERSISTENT_OBJ_INT);
        write_counted(s, vstr_str(&v), vstr_len(&v), false);
        vstr_clear(&v);
    } else if (kr_obj_is_float(o)) {
        char buf[32];
        size_t len = float_text(kr_obj_float_get(o), buf, sizeof buf, 0);
        write_byte(s, KR_PERSISTENT_OBJ_FLOAT);
        write_counted(s, buf, len, false);
    } else if (kr_obj_is_exact_type(o, &kr_type_complex)) {
        kr_float_t real, imag;
        kr_obj_get_complex(o, &real, &imag);
        char buf[2 * 160 + 2];
        size_t len = full_float_text(real, buf, 0);
        len += full_float_text(imag, buf + len, '+');
        buf[len++] = 'j';
        write_byte(s, KR_PERSISTENT_OBJ_COMPLEX);
        write_counted(s, buf, len, false);
    } else if (kr_obj_is_exact_type(o, &kr_type_tuple)) {
        const kr_obj_tuple_t *t = kr_obj_to_ptr<kr_obj_tuple_t>(o);
        write_byte(s, KR_PERSISTENT_OBJ_TUPLE);
        write_uint(s, uint32_t(t->len));
        for (size_t i = 0; i < t->len; ++i) {
            save_obj(s, t->items[i]);
        }
    } else {
        kr_raise_ValueError_varg(KR_ERROR_TEXT("can't save constant of type %q"), kr_obj_get_type(o)->name);
    }
}

void save_raw_code(const saver_t &s, const kr_raw_code_t *rc) {
    kr_cstack_check();
    if (rc->kind != KR_CODE_BYTECODE) {
        kr_raise_ValueError(KR_ERROR_TEXT("can only save bytecode"));
    }
    uint32_t head = rc->fun_data_len << 3 | (rc->n_children > 0 ? 4 : 0);
    write_uint(s, head);
    write_bytes(s, rc->fun_data, rc->fun_data_len);
    if (rc->n_children > 0) {
        write_uint(s, rc->n_children);
        for (size_t i = 0; i < rc->n_children; ++i) {
            save_raw_code(s, rc->children[i]);
        }
    }
}

} // namespace

void kr_raw_code_save(const kr_compiled_module_t *cm, const kr_print_t *print) {
    saver_t s = {print};
    const kr_module_constants_t &c = cm->context->constants;
    const uint8_t header[4] = {KR_PERSISTENT_MAGIC, KR_PERSISTENT_VERSION, KR_PERSISTENT_SUB_VERSION,
                               KR_PERSISTENT_SMALL_INT_BITS};
    write_bytes(s, header, sizeof header);
    write_uint(s, c.n_qstr);
    write_uint(s, c.n_obj);
    for (size_t i = 0; i < c.n_qstr; ++i) {
        save_qstr(s, c.qstr_table[i]);
    }
    for (size_t i = 0; i < c.n_obj; ++i) {
        save_obj(s, c.obj_table[i]);
    }
    save_raw_code(s, cm->rc);
}
