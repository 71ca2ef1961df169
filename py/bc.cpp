// Encoders and decoders of the code-block format (see py/bc.h).
#include "py/bc.h"

// Groups are cut lowest first into tmp and copied out reversed. Zero still takes one byte, because
// the loop body runs before the test. 300 gives groups 0x2c and 0x02, written as 0x82 0x2c.
size_t kr_encode_uint(uint8_t *out, uint32_t v) {
    uint8_t tmp[KR_BC_ENCODE_MAX];
    size_t n = 0;
    do {
        tmp[n++] = v & 0x7f;
        v >>= 7;
    } while (v != 0);
    for (size_t i = 0; i < n; ++i) {
        out[i] = tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
    }
    return n;
}

// Nothing bounds the read except a byte with bit 7 clear, so *ptr must stand at the start of a
// complete number. 0x82 0x2c gives 2, then 2 * 128 + 44 = 300.
uint32_t kr_decode_uint(const uint8_t **ptr) {
    uint32_t v = 0;
    uint8_t b;
    do {
        b = *(*ptr)++;
        v = v << 7 | (b & 0x7f);
    } while (b & 0x80);
    return v;
}

const uint8_t *kr_decode_uint_skip(const uint8_t *ptr) {
    while (*ptr++ & 0x80) {
    }
    return ptr;
}

size_t kr_encode_sint(uint8_t *out, int32_t v) {
    uint8_t tmp[KR_BC_ENCODE_MAX];
    size_t n = 0;
    // Cut into 7-bit groups until the remaining value is all sign bits and
    // the last group's bit 6 carries that sign.
    for (;;) {
        tmp[n++] = v & 0x7f;
        int32_t rest = v >> 7; // arithmetic shift
        // Without the bit 6 test, 64 would end as the single byte 0x40, which decodes as -64; with
        // it, a zero group follows and the output is 0x80 0x40.
        if ((rest == 0 && !(tmp[n - 1] & 0x40)) || (rest == -1 && (tmp[n - 1] & 0x40))) {
            break;
        }
        v = rest;
    }
    for (size_t i = 0; i < n; ++i) {
        out[i] = tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
    }
    return n;
}

int32_t kr_decode_sint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    // Starting from all ones extends the sign: each shift keeps ones above the groups read so far,
    // so 0x7f becomes -1. Unsigned arithmetic keeps the shifts well defined.
    uint32_t v = (*p & 0x40) ? UINT32_MAX : 0;
    uint8_t b;
    do {
        b = *p++;
        v = v << 7 | (b & 0x7f);
    } while (b & 0x80);
    *ptr = p;
    return static_cast<int32_t>(v);
}

// The first byte holds four bits of S, one of E and two of A; further bytes follow while any field
// has bits left. S is n_state - 1, so n_state must be at least 1. With n_state 18 and the rest
// zero, S is 17 and the bytes are 0x88 0x10.
size_t kr_bc_encode_prelude_sig(uint8_t *out, const kr_bc_prelude_t &p) {
    uint32_t S = p.n_state - 1, E = p.n_exc_stack, F = p.scope_flags & KR_BC_PRELUDE_FLAGS_MASK;
    uint32_t A = p.n_pos_args, K = p.n_kwonly_args, D = p.n_def_pos_args;
    size_t n = 0;
    uint8_t z = (S & 0xf) << 3 | (E & 1) << 2 | (A & 3);
    S >>= 4;
    E >>= 1;
    A >>= 2;
    while (S | E | F | A | K | D) {
        // A byte is written only after the loop test has shown whether another follows, since that
        // decides its bit 7.
        out[n++] = z | 0x80;
        z = (F & 1) << 6 | (S & 3) << 4 | (K & 1) << 3 | (A & 1) << 2 | (E & 1) << 1 | (D & 1);
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    out[n++] = z;
    return n;
}

namespace {
// Bits [v] placed at [shift], dropping what falls beyond 32 bits (a
// malformed prelude must not shift out of range).
constexpr uint32_t bits_at(uint32_t v, unsigned shift) { return shift < 32 ? v << shift : 0; }
} // namespace

void kr_bc_decode_prelude_sig(const uint8_t **ptr, kr_bc_prelude_t *p) {
    const uint8_t *ip = *ptr;
    uint8_t z = *ip++;
    uint32_t S = (z >> 3) & 0xf, E = (z >> 2) & 1, F = 0, A = z & 3, K = 0, D = 0;
    unsigned n = 0;
    while (z & 0x80) {
        z = *ip++;
        F |= bits_at((z >> 6) & 1u, n);
        // The shifts start at 4 for S, 2 for A and 1 for E, past the bits the first byte supplied;
        // F, K and D have none there and start at 0.
        S |= bits_at((z >> 4) & 3u, 4 + 2 * n);
        K |= bits_at((z >> 3) & 1u, n);
        A |= bits_at((z >> 2) & 1u, 2 + n);
        E |= bits_at((z >> 1) & 1u, 1 + n);
        D |= bits_at(z & 1u, n);
        ++n;
    }
    p->n_state = S + 1;
    p->n_exc_stack = E;
    p->scope_flags = F;
    p->n_pos_args = A;
    p->n_kwonly_args = K;
    p->n_def_pos_args = D;
    *ptr = ip;
}

// Each byte takes six bits of n_info above one bit of n_cell, lowest bits first, unlike the
// var-uints. n_info 70 with n_cell 1 gives 0x8d 0x02.
size_t kr_bc_encode_prelude_size(uint8_t *out, uint32_t n_info, uint32_t n_cell) {
    size_t n = 0;
    do {
        uint8_t z = (n_info & 0x3f) << 1 | (n_cell & 1);
        n_cell >>= 1;
        n_info >>= 6;
        if (n_cell | n_info) {
            z |= 0x80;
        }
        out[n++] = z;
    } while (n_cell | n_info);
    return n;
}

void kr_bc_decode_prelude_size(const uint8_t **ptr, kr_bc_prelude_t *p) {
    const uint8_t *ip = *ptr;
    uint32_t ni = 0, nc = 0;
    unsigned n = 0;
    uint8_t z;
    do {
        z = *ip++;
        ni |= bits_at((z >> 1) & 0x3fu, 6 * n);
        nc |= bits_at(z & 1u, n);
        ++n;
    } while (z & 0x80);
    p->n_info = ni;
    p->n_cell = nc;
    *ptr = ip;
}

// The signature must be decoded before the size, as each decoder leaves ip where the next part
// begins.
void kr_bc_decode_layout(const uint8_t *code, kr_bc_layout_t *out) {
    const uint8_t *ip = code;
    kr_bc_decode_prelude_sig(&ip, &out->prelude);
    kr_bc_decode_prelude_size(&ip, &out->prelude);
    out->code_info = ip;
    // The line table follows the simple name and one name per parameter.
    const uint8_t *li = kr_decode_uint_skip(ip);
    uint32_t n_names = out->prelude.n_pos_args + out->prelude.n_kwonly_args;
    for (uint32_t i = 0; i < n_names; ++i) {
        li = kr_decode_uint_skip(li);
    }
    out->line_info = li;
    // n_info counts from code_info and covers the names as well as the line table, so this is also
    // where a walk of the line table must stop.
    out->cell_info = ip + out->prelude.n_info;
    out->bytecode = out->cell_info + out->prelude.n_cell;
}

// The long form stores its low seven bits first, then eight more. Signed offsets are stored with a
// bias, giving -64..63 in one byte and -16384..16383 in two; a signed 0x3e is 62 - 64 = -2.
int32_t kr_bc_decode_jump(const uint8_t **ptr, bool is_signed) {
    const uint8_t *ip = *ptr;
    uint32_t v = *ip++;
    int32_t bias;
    if (v & 0x80) {
        v = (v & 0x7f) | static_cast<uint32_t>(*ip++) << 7;
        bias = is_signed ? 0x4000 : 0;
    } else {
        bias = is_signed ? 0x40 : 0;
    }
    *ptr = ip;
    return static_cast<int32_t>(v) - bias;
}

const uint8_t *kr_bc_jump_target(const uint8_t *ip) {
    const uint8_t op = *ip;
    const uint8_t *p = ip + 1;
    int32_t off = kr_bc_decode_jump(&p, kr_bc_jump_is_signed(op));
    if (op == KR_BC_UNWIND_JUMP) {
        ++p;
    }
    return p + off;
}

// Callers repeat this until both counts reach zero. Up to six lines fit in two one-byte entries of
// three, no longer than the two-byte form, which has only four bits for the byte count.
size_t kr_bc_encode_line_entry(uint8_t *out, uint32_t *bytes, uint32_t *lines) {
    uint32_t b = *bytes, l = *lines;
    if (l <= 6 || b > 15) {
        uint32_t bb = b < 31 ? b : 31;
        // Lines wait until the last of the bytes is consumed, so the line does not advance early.
        // 40 bytes and 2 lines become (31, 0), then (9, 2).
        uint32_t ll = bb < b ? 0 : (l < 3 ? l : 3);
        out[0] = static_cast<uint8_t>(ll << 5 | bb);
        *bytes = b - bb;
        *lines = l - ll;
        return 1;
    }
    uint32_t ll = l < 2047 ? l : 2047;
    out[0] = static_cast<uint8_t>(0x80 | (ll >> 8) << 4 | b);
    out[1] = static_cast<uint8_t>(ll & 0xff);
    *bytes = 0;
    *lines = l - ll;
    return 2;
}

uint32_t kr_bc_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset) {
    uint32_t line = 1;
    while (line_info < line_info_top) {
        uint32_t b, l;
        if (*line_info & 0x80) {
            b = *line_info & 0xf;
            l = static_cast<uint32_t>((*line_info >> 4) & 7) << 8 | line_info[1];
            line_info += 2;
        } else {
            b = *line_info & 0x1f;
            l = *line_info >> 5;
            line_info += 1;
        }
        if (bc_offset < b) {
            break;
        }
        bc_offset -= b;
        line += l;
    }
    return line;
}

size_t kr_bc_instruction_size(const uint8_t *ip) {
    const uint8_t op = *ip;
    const uint8_t *p = ip + 1;
    switch (kr_bc_arg_format[op]) {
        case KR_BC_ARG_NONE:
            break;
        case KR_BC_ARG_QSTR:
        case KR_BC_ARG_UINT:
        case KR_BC_ARG_SINT:
        case KR_BC_ARG_CONST:
        case KR_BC_ARG_CHILD:
        case KR_BC_ARG_CALL:
        case KR_BC_ARG_UNPACK_EX:
            p = kr_decode_uint_skip(p);
            break;
        case KR_BC_ARG_CHILD_BYTE:
            p = kr_decode_uint_skip(p) + 1;
            break;
        case KR_BC_ARG_JUMP_S:
        case KR_BC_ARG_JUMP_U:
            // Bit 7 of the first operand byte selects the two-byte form, as in kr_bc_decode_jump.
            p += (*p & 0x80) ? 2 : 1;
            break;
        case KR_BC_ARG_JUMP_S_BYTE:
            p += ((*p & 0x80) ? 2 : 1) + 1;
            break;
    }
    return static_cast<size_t>(p - ip);
}
