// The disassembler. One block per raw code:
//
//   code NAME, file FILE, N bytes
//     n_state S, n_exc_stack E, flags 0xFF, args P, kwonly K, defaults D
//     params a b *
//     cells 2
//     line  off  instruction
//        1    0  LOAD_CONST_SMALL_INT_MULTI 1
//
// then the blocks of its children, in child order.
#include "py/showbc.h"
#include "py/bc.h"
#include "py/obj.h"
#include "py/qstr.h"

namespace {

// Walks a tree of raw codes and prints each as readable text through the caller's printer.
// print_tree prints a code with print_one and then recurses into its children; print_one decodes
// the prelude, prints the header lines and steps through the bytecode, and print_instruction
// formats one instruction and returns where the next one starts. A listing_t carries the printer
// and the unit's tables through all of it, since operands hold table indexes, not names or
// objects. This array is indexed by opcode minus KR_BC_BINARY_OP_MULTI, so its order must match
// the operator numbering of the bytecode.
constexpr const char *binary_op_names[KR_BC_BINARY_OP_MULTI_NUM] = {
    "<",  ">",  "==", "<=",  ">=",  "!=", "in",  "is",  "exception-match", "|=", "^=", "&=",
    "<<=", ">>=", "+=", "-=", "*=",  "@=", "//=", "/=", "%=", "**=", "|",  "^",  "&",
    "<<", ">>", "+",  "-",   "*",   "@",  "//",  "/",  "%",  "**",
};
// Indexed by opcode minus KR_BC_UNARY_OP_MULTI, so the order here is part of the bytecode format
// too.
constexpr const char *unary_op_names[KR_BC_UNARY_OP_MULTI_NUM] = {"+", "-", "~", "not"};

struct listing_t {
    const kr_print_t *print;
    const kr_module_constants_t *cm;
};

// An index past the end of the name table prints as a question mark and the number, so a bad
// operand still gives a listing; with 10 names, index 12 prints "?12".
void print_qstr_index(const listing_t &l, uint32_t idx) {
    if (idx < l.cm->n_qstr) {
        kr_printf(l.print, "%q", static_cast<qstr>(l.cm->qstr_table[idx]));
    } else {
        kr_printf(l.print, "?%u", static_cast<unsigned>(idx));
    }
}

// Finds the child's name by decoding the child's own layout: the first number in its code info is
// the index of its name. The same tables serve parent and child. The index is checked, and so are
// the child and its code, before anything is decoded; if one of these checks fails, "(?)" stands
// for the name.
void print_child_name(const listing_t &l, const kr_raw_code_t *rc, uint32_t idx) {
    if (idx < rc->n_children && rc->children[idx] != nullptr && rc->children[idx]->fun_data != nullptr) {
        kr_bc_layout_t cl;
        kr_bc_decode_layout(rc->children[idx]->fun_data, &cl);
        const uint8_t *p = cl.code_info;
        kr_printf(l.print, "%u (", static_cast<unsigned>(idx));
        print_qstr_index(l, kr_decode_uint(&p));
        kr_printf(l.print, ")");
    } else {
        kr_printf(l.print, "%u (?)", static_cast<unsigned>(idx));
    }
}

// Prints one instruction's name and operand; returns the next instruction.
const uint8_t *print_instruction(const listing_t &l, const kr_raw_code_t *rc, const uint8_t *bc_start,
                                 const uint8_t *ip) {
    const uint8_t op = *ip;
    const kr_bc_opinfo_t &info = kr_bc_opinfo[op];
    const uint8_t *p = ip + 1;
    // An opcode without a table entry has no known operand length, so just this one byte is
    // consumed. If it did have operand bytes, they are listed next as if they were instructions.
    if (info.name == nullptr) {
        kr_printf(l.print, "?0x%02x\n", op);
        return ip + 1;
    }
    kr_printf(l.print, "%s", info.name);
    // These groups pack their operand into the opcode byte itself. For small integers the value is
    // the distance from 0x80, so 0x81 prints 1 and a byte below 0x80 prints a negative number.
    if (op >= KR_BC_LOAD_CONST_SMALL_INT_MULTI && op < KR_BC_LOAD_FAST_MULTI) {
        kr_printf(l.print, " %d", static_cast<int>(op) - 0x80);
    } else if (op >= KR_BC_LOAD_FAST_MULTI && op < KR_BC_STORE_FAST_MULTI + KR_BC_FAST_MULTI_NUM) {
        // The slot is the low four bits, for loads and stores alike, which works because each
        // group starts at a multiple of 16: an opcode ending in hex 3 means slot 3.
        kr_printf(l.print, " %u", static_cast<unsigned>(op & 0xf));
    } else if (op >= KR_BC_UNARY_OP_MULTI && op < KR_BC_UNARY_OP_MULTI + KR_BC_UNARY_OP_MULTI_NUM) {
        kr_printf(l.print, " %s", unary_op_names[op - KR_BC_UNARY_OP_MULTI]);
    } else if (op >= KR_BC_BINARY_OP_MULTI) {
        kr_printf(l.print, " %s", binary_op_names[op - KR_BC_BINARY_OP_MULTI]);
    }
    // Operands that follow the opcode are decoded here. Each decode moves p forward, and p becomes
    // the return value, so a case that failed to consume its whole operand would put the rest of
    // the listing out of step.
    switch (info.arg) {
        case KR_BC_ARG_NONE:
            break;
        case KR_BC_ARG_QSTR:
            kr_printf(l.print, " ");
            print_qstr_index(l, kr_decode_uint(&p));
            break;
        case KR_BC_ARG_UINT:
            kr_printf(l.print, " %u", static_cast<unsigned>(kr_decode_uint(&p)));
            break;
        case KR_BC_ARG_SINT:
            kr_printf(l.print, " %d", static_cast<int>(kr_decode_sint(&p)));
            break;
        case KR_BC_ARG_CONST: {
            uint32_t idx = kr_decode_uint(&p);
            kr_printf(l.print, " #%u ", static_cast<unsigned>(idx));
            if (idx < l.cm->n_obj) {
                kr_obj_print_helper(l.print, l.cm->obj_table[idx], PRINT_REPR);
            } else {
                kr_printf(l.print, "?");
            }
            break;
        }
        case KR_BC_ARG_CHILD:
            kr_printf(l.print, " ");
            print_child_name(l, rc, kr_decode_uint(&p));
            break;
        case KR_BC_ARG_CHILD_BYTE:
            kr_printf(l.print, " ");
            print_child_name(l, rc, kr_decode_uint(&p));
            // The cell count is a single raw byte after the variable-length child index, so it is
            // read directly, and only after the index has moved p.
            kr_printf(l.print, " cells %u", static_cast<unsigned>(*p++));
            break;
        case KR_BC_ARG_CALL: {
            uint32_t n = kr_decode_uint(&p);
            // One number holds both counts, positional in the low byte and keyword above it: 258
            // is 0x102 and prints "2 pos, 1 kw".
            kr_printf(l.print, " %u pos, %u kw", static_cast<unsigned>(n & 0xff), static_cast<unsigned>(n >> 8));
            break;
        }
        case KR_BC_ARG_UNPACK_EX: {
            uint32_t n = kr_decode_uint(&p);
            kr_printf(l.print, " %u before, %u after", static_cast<unsigned>(n & 0xff), static_cast<unsigned>(n >> 8));
            break;
        }
        case KR_BC_ARG_JUMP_S:
        case KR_BC_ARG_JUMP_U:
        case KR_BC_ARG_JUMP_S_BYTE: {
            // The target is computed from the start of the instruction, not from p, and printed
            // relative to bc_start. That makes it directly comparable with the "off" column of the
            // line it jumps to.
            const uint8_t *target = kr_bc_jump_target(ip);
            kr_printf(l.print, " -> %d", static_cast<int>(target - bc_start));
            // The jump distance was not decoded through p, so p is set from the instruction's full
            // size instead.
            p = ip + kr_bc_instruction_size(ip);
            if (info.arg == KR_BC_ARG_JUMP_S_BYTE) {
                // The unwind byte is the last byte of the instruction, so it sits just before the
                // new p. Its low seven bits are the depth, and a flag in the same byte marks a for
                // loop.
                uint8_t depth = p[-1];
                kr_printf(l.print, " unwind %u%s", static_cast<unsigned>(depth & 0x7f),
                          (depth & KR_BC_UNWIND_FOR_LOOP) ? " for" : "");
            }
            break;
        }
    }
    kr_printf(l.print, "\n");
    return p;
}

void print_one(const listing_t &l, const kr_raw_code_t *rc) {
    // Code of another kind, or without data, has no prelude to decode. print_tree still visits its
    // children after this returns.
    if (rc->kind != KR_CODE_BYTECODE || rc->fun_data == nullptr) {
        kr_printf(l.print, "code (none)\n");
        return;
    }
    kr_bc_layout_t lay;
    kr_bc_decode_layout(rc->fun_data, &lay);
    const kr_bc_prelude_t &pr = lay.prelude;
    const uint8_t *p = lay.code_info;
    kr_printf(l.print, "code ");
    // p reads the code info in sequence: the name index first, then the parameter names in the
    // loop below. The order of these reads must stay as it is.
    print_qstr_index(l, kr_decode_uint(&p));
    kr_printf(l.print, ", file ");
    // Entry 0 of the unit's name table is used as the source file name for every block.
    print_qstr_index(l, 0);
    kr_printf(l.print, ", %u bytes\n", static_cast<unsigned>(rc->fun_data_len));
    kr_printf(l.print, "  n_state %u, n_exc_stack %u, flags 0x%02x, args %u, kwonly %u, defaults %u\n",
              static_cast<unsigned>(pr.n_state), static_cast<unsigned>(pr.n_exc_stack),
              static_cast<unsigned>(pr.scope_flags), static_cast<unsigned>(pr.n_pos_args),
              static_cast<unsigned>(pr.n_kwonly_args), static_cast<unsigned>(pr.n_def_pos_args));
    uint32_t n_params = pr.n_pos_args + pr.n_kwonly_args;
    if (n_params > 0) {
        kr_printf(l.print, "  params");
        for (uint32_t i = 0; i < n_params; ++i) {
            kr_printf(l.print, " ");
            print_qstr_index(l, kr_decode_uint(&p));
        }
        kr_printf(l.print, "\n");
    }
    if (pr.n_cell > 0) {
        kr_printf(l.print, "  cells");
        for (uint32_t i = 0; i < pr.n_cell; ++i) {
            kr_printf(l.print, " %u", static_cast<unsigned>(lay.cell_info[i]));
        }
        kr_printf(l.print, "\n");
    }
    kr_printf(l.print, "  line  off  instruction\n");
    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    // Offsets count from the first instruction, not from fun_data, because the line lookup and the
    // jump targets use the same base. The loop ends because print_instruction returns a position
    // beyond the one it was given, even for an unknown opcode.
    for (const uint8_t *ip = lay.bytecode; ip < end;) {
        size_t off = static_cast<size_t>(ip - lay.bytecode);
        unsigned line = kr_bc_get_source_line(lay.line_info, lay.cell_info, off);
        kr_printf(l.print, "  %4u %4u  ", line, static_cast<unsigned>(off));
        ip = print_instruction(l, rc, lay.bytecode, ip);
    }
}

void print_tree(const listing_t &l, const kr_raw_code_t *rc, int depth) {
    print_one(l, rc);
    // Depth is bounded by the source's nesting, which the parser bounds.
    for (size_t i = 0; i < rc->n_children; ++i) {
        // An empty child slot is skipped without a block; the numbers shown for child operands are
        // slot indexes, so they do not shift.
        if (rc->children[i] != nullptr) {
            kr_printf(l.print, "\n");
            print_tree(l, rc->children[i], depth + 1);
        }
    }
}

} // namespace

void kr_bytecode_print(const kr_print_t *print, const kr_raw_code_t *rc, const kr_module_constants_t *cm) {
    listing_t l = {print, cm};
    print_tree(l, rc, 0);
}
