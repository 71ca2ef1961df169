// Checks a code block from a compiled-module file before anything runs it.
// The interpreter, the frame set-up, tracebacks and the function's name all
// decode the block without bounds of their own, as the compiler's output
// never needs them; a block read from a file gets them here, once: every
// part lies inside the block, every table index is in range, every jump
// lands on an instruction, the instructions cannot run off the end, and a
// local is only read as a cell where the frame is sure to hold one. Then the
// stack check (py/persistentcode_verify.cpp) follows every path for the
// discipline of the value stack and the handler blocks.
#include <array>
#include <cstring>

#include "py/bc.h"
#include "py/malloc.h"
#include "py/persistentcode.h"
#include "py/persistentcode_verify.h"
#include "py/runtime.h"
#include "py/scope.h"

namespace {

[[noreturn]] void raise_bad_code() { kr_raise_ValueError(KR_ERROR_TEXT("corrupt code in .krv file")); }

// Which bytes are opcodes, from the one opcode list.
constexpr std::array<uint32_t, 8> make_opcode_bits() {
    std::array<uint32_t, 8> bits{};
    constexpr std::array<kr_bc_opinfo_t, 256> t = kr_bc_make_opinfo_table();
    for (size_t i = 0; i < 256; ++i) {
        if (t[i].name != nullptr) {
            bits[i / 32] |= uint32_t(1) << (i % 32);
        }
    }
    return bits;
}
constexpr std::array<uint32_t, 8> opcode_bits = make_opcode_bits();
constexpr bool is_opcode(uint8_t op) { return (opcode_bits[op / 32] >> (op % 32)) & 1; }

// A bounded walk over part of the block.
struct cursor_t {
    const uint8_t *p;
    const uint8_t *end;

    uint8_t byte() {
        if (p >= end) {
            raise_bad_code();
        }
        return *p++;
    }
    // A var-uint of at most 32 bits inside the bounds.
    uint32_t uint() {
        uint32_t v = 0;
        for (;;) {
            uint8_t b = byte();
            if (v >> 25 != 0) {
                raise_bad_code();
            }
            v = v << 7 | (b & 0x7f);
            if (!(b & 0x80)) {
                return v;
            }
        }
    }
    uint32_t index_below(size_t limit) {
        uint32_t v = uint();
        if (v >= limit) {
            raise_bad_code();
        }
        return v;
    }
    // The signed operand of LOAD_CONST_SMALL_INT: a value the small-int
    // encoding holds, in the fewest groups (as the emitter writes it), so
    // that decoding it loses nothing.
    void small_int() {
        const uint8_t *start = p;
        skip_group(KR_BC_ENCODE_MAX);
        const uint8_t *q = start;
        int32_t v = kr_decode_sint(&q);
        uint8_t again[KR_BC_ENCODE_MAX];
        size_t n = kr_encode_sint(again, v);
        if (n != size_t(p - start) || memcmp(again, start, n) != 0 || !kr_small_int_fits(v)) {
            raise_bad_code();
        }
    }
    // A byte string ended by a byte with bit 7 clear, of at most [max] bytes.
    void skip_group(size_t max) {
        for (size_t n = 1;; ++n) {
            if (n > max) {
                raise_bad_code();
            }
            if (!(byte() & 0x80)) {
                return;
            }
        }
    }
};

// Opcodes after which execution never falls through to the next byte.
constexpr bool ends_flow(uint8_t op) {
    return op == KR_BC_RETURN_VALUE || op == KR_BC_JUMP || op == KR_BC_RAISE_LAST || op == KR_BC_RAISE_OBJ ||
           op == KR_BC_RAISE_FROM || op == KR_BC_UNWIND_JUMP || op == KR_BC_POP_EXCEPT_JUMP;
}

constexpr bool is_slot_operand(uint8_t op) { return op >= KR_BC_LOAD_FAST_N && op <= KR_BC_DELETE_DEREF; }

struct block_limits_t {
    size_t n_qstr, n_obj, n_children, n_state;
    bool is_generator;
    // The locals that hold cells all along: the closure's cells in the
    // first [n_free] slots and the slots the cell info wraps on entry
    // (always below 256). Nothing may store a plain value over them.
    size_t n_free;
    uint32_t cell_slots[8];
    // One past the highest local slot an instruction names.
    mutable uint32_t n_named;

    bool is_cell(uint32_t slot) const {
        return slot < n_free || (slot < 256 && ((cell_slots[slot / 32] >> (slot % 32)) & 1));
    }
};

void note_slot(const block_limits_t &lim, uint32_t slot) {
    if (slot + 1 > lim.n_named) {
        lim.n_named = slot + 1;
    }
}

// One instruction at c.p; returns its opcode.
uint8_t check_instruction(cursor_t &c, const block_limits_t &lim) {
    uint8_t op = c.byte();
    if (!is_opcode(op)) {
        raise_bad_code();
    }
    switch (kr_bc_arg_format[op]) {
        case KR_BC_ARG_NONE:
            break;
        case KR_BC_ARG_QSTR:
            c.index_below(lim.n_qstr);
            break;
        case KR_BC_ARG_CONST:
            c.index_below(lim.n_obj);
            break;
        case KR_BC_ARG_CHILD:
            c.index_below(lim.n_children);
            break;
        case KR_BC_ARG_CHILD_BYTE:
            c.index_below(lim.n_children);
            c.byte();
            break;
        case KR_BC_ARG_SINT:
            c.small_int();
            break;
        case KR_BC_ARG_UINT:
            if (is_slot_operand(op)) {
                uint32_t slot = c.index_below(lim.n_state);
                note_slot(lim, slot);
                bool deref = op == KR_BC_LOAD_DEREF || op == KR_BC_STORE_DEREF || op == KR_BC_DELETE_DEREF;
                bool overwrites = op == KR_BC_STORE_FAST_N || op == KR_BC_DELETE_FAST;
                if ((deref && !lim.is_cell(slot)) || (overwrites && lim.is_cell(slot))) {
                    raise_bad_code();
                }
            } else {
                c.uint();
            }
            break;
        case KR_BC_ARG_CALL:
        case KR_BC_ARG_UNPACK_EX:
            c.uint();
            break;
        case KR_BC_ARG_JUMP_S:
        case KR_BC_ARG_JUMP_U:
            if (c.byte() & 0x80) {
                c.byte();
            }
            break;
        case KR_BC_ARG_JUMP_S_BYTE:
            if (c.byte() & 0x80) {
                c.byte();
            }
            c.byte();
            break;
    }
    if ((op >= KR_BC_LOAD_FAST_MULTI && op < KR_BC_LOAD_FAST_MULTI + KR_BC_FAST_MULTI_NUM &&
         size_t(op - KR_BC_LOAD_FAST_MULTI) >= lim.n_state) ||
        (op >= KR_BC_STORE_FAST_MULTI && op < KR_BC_STORE_FAST_MULTI + KR_BC_FAST_MULTI_NUM &&
         (size_t(op - KR_BC_STORE_FAST_MULTI) >= lim.n_state || lim.is_cell(op - KR_BC_STORE_FAST_MULTI)))) {
        raise_bad_code();
    }
    if (op >= KR_BC_LOAD_FAST_MULTI && op < KR_BC_STORE_FAST_MULTI + KR_BC_FAST_MULTI_NUM) {
        note_slot(lim, (op - KR_BC_LOAD_FAST_MULTI) % KR_BC_FAST_MULTI_NUM);
    }
    // Only a generator's frame can be suspended.
    if ((op == KR_BC_YIELD_VALUE || op == KR_BC_YIELD_FROM) && !lim.is_generator) {
        raise_bad_code();
    }
    return op;
}

// The instructions in [start, end): every one well formed, the last one
// never falling through, every jump landing on the start of one.
void check_instructions(const uint8_t *start, const uint8_t *end, const block_limits_t &lim) {
    if (start >= end) {
        raise_bad_code();
    }
    size_t len = size_t(end - start);
    // One bit per byte: set where an instruction starts. Zero-filled.
    uint8_t *starts = static_cast<uint8_t *>(m_malloc((len + 7) / 8));
    cursor_t c = {start, end};
    uint8_t last = 0;
    while (c.p < end) {
        size_t at = size_t(c.p - start);
        starts[at / 8] |= uint8_t(1 << (at % 8));
        last = check_instruction(c, lim);
    }
    if (!ends_flow(last)) {
        raise_bad_code();
    }
    for (const uint8_t *ip = start; ip < end; ip += kr_bc_instruction_size(ip)) {
        kr_bc_arg_t arg = kr_bc_arg_format[*ip];
        if (arg != KR_BC_ARG_JUMP_S && arg != KR_BC_ARG_JUMP_U && arg != KR_BC_ARG_JUMP_S_BYTE) {
            continue;
        }
        const uint8_t *target = kr_bc_jump_target(ip);
        // Compared as offsets: a pointer outside the block is not formed.
        ptrdiff_t at = target - start;
        if (at < 0 || size_t(at) >= len || !(starts[size_t(at) / 8] & (1 << (size_t(at) % 8)))) {
            raise_bad_code();
        }
    }
    m_free(starts);
}

// The line-number table must end exactly where the cell info starts, so
// that no two-byte entry reaches beyond it.
void check_line_table(const uint8_t *p, const uint8_t *end) {
    while (p < end) {
        p += (*p & 0x80) ? 2 : 1;
    }
    if (p != end) {
        raise_bad_code();
    }
}

} // namespace

void kr_raw_code_check_block(const uint8_t *code, size_t len, const kr_module_constants_t *constants,
                             size_t n_children, kr_raw_code_child_use_t *children, kr_raw_code_check_t *out) {
    const uint8_t *end = code + len;
    cursor_t c = {code, end};
    const size_t n_qstr = constants->n_qstr;

    // The prelude: its two var-length groups must end inside the block and
    // describe a frame the frame set-up can fill.
    c.skip_group(KR_BC_PRELUDE_SIG_MAX);
    c.skip_group(8);
    kr_bc_prelude_t p;
    const uint8_t *ip = code;
    kr_bc_decode_prelude_sig(&ip, &p);
    kr_bc_decode_prelude_size(&ip, &p);
    uint32_t flags = p.scope_flags;
    size_t n_params = size_t(p.n_pos_args) + p.n_kwonly_args + ((flags & SCOPE_FLAG_VARARGS) ? 1 : 0) +
                      ((flags & SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    if (p.n_state > 0xffff || p.n_exc_stack > 0xffff || p.n_def_pos_args > p.n_pos_args || n_params > p.n_state) {
        raise_bad_code();
    }
    size_t rest = size_t(end - ip);
    if (p.n_info > rest || p.n_cell > rest - p.n_info) {
        raise_bad_code();
    }
    const uint8_t *cell_info = ip + p.n_info;
    const uint8_t *bytecode = cell_info + p.n_cell;

    block_limits_t lim = {};
    lim.n_qstr = n_qstr;
    lim.n_obj = constants->n_obj;
    lim.n_children = n_children;
    lim.n_state = p.n_state;
    lim.is_generator = (flags & SCOPE_FLAG_GENERATOR) != 0;

    // Code info: the simple name and one name per parameter, then the
    // lines. The closure's cells are the leading parameters named "*".
    cursor_t info = {ip, cell_info};
    info.index_below(n_qstr);
    bool leading = true;
    for (uint32_t i = 0; i < p.n_pos_args + p.n_kwonly_args; ++i) {
        uint32_t name = info.index_below(n_qstr);
        leading = leading && i < p.n_pos_args && constants->qstr_table[name] == KR_QSTR__0x2a_;
        if (leading) {
            lim.n_free = i + 1;
        }
    }
    check_line_table(info.p, cell_info);

    for (const uint8_t *cell = cell_info; cell < bytecode; ++cell) {
        if (*cell >= p.n_state) {
            raise_bad_code();
        }
        lim.cell_slots[*cell / 32] |= uint32_t(1) << (*cell % 32);
        note_slot(lim, *cell);
    }

    check_instructions(bytecode, end, lim);

    // The value stack lives in the frame's slots below the locals.
    kr_raw_code_stack_check_t sc;
    sc.bytecode = bytecode;
    sc.end = end;
    sc.constants = constants;
    sc.n_state = p.n_state;
    sc.n_exc_stack = p.n_exc_stack;
    sc.n_locals = uint32_t(n_params);
    if (lim.n_named > sc.n_locals) {
        sc.n_locals = lim.n_named;
    }
    if (lim.n_free > sc.n_locals) {
        sc.n_locals = uint32_t(lim.n_free);
    }
    sc.n_free = uint32_t(lim.n_free);
    sc.cell_slots = lim.cell_slots;
    sc.children = children;
    sc.n_children = n_children;
    kr_raw_code_check_stack(&sc);

    out->scope_flags = uint16_t(flags);
    out->n_free = uint16_t(lim.n_free);
    out->n_def_pos_args = uint16_t(p.n_def_pos_args);
}
