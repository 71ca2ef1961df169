// Layout of a compiled code block and its compact encodings.
//
// A code block is, in order: the prelude signature, the prelude size, the
// code info (simple name, parameter names, line-number table), the cell info
// (one slot byte per local that becomes a cell on entry) and the instructions.
// Every encoder here has its decoder beside it; the emitter, the interpreter,
// tracebacks and the disassembler all go through these.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/bc0.h"

// Longest encoding of any one number (a 32-bit var-uint).
constexpr size_t KR_BC_ENCODE_MAX = 5;

// Scope flags copied into the prelude (the low five bits of a scope's flags).
constexpr unsigned KR_BC_PRELUDE_FLAGS_MASK = 0x1f;

// The fields of a prelude. Only the first six are encoded in the signature;
// n_info/n_cell in the prelude size.
struct kr_bc_prelude_t {
    uint32_t n_state;      // local slots + maximum stack depth, at least 1
    uint32_t n_exc_stack;  // maximum nesting of exception-handler blocks
    uint32_t scope_flags;
    uint32_t n_pos_args;
    uint32_t n_kwonly_args;
    uint32_t n_def_pos_args;
    uint32_t n_info;       // bytes of code info
    uint32_t n_cell;       // bytes of cell info
};

// Unsigned var-uint: big-endian 7-bit groups, bit 7 on all but the last byte.
// Writes at most KR_BC_ENCODE_MAX bytes to [out]; returns the count.
size_t kr_encode_uint(uint8_t *out, uint32_t v);
uint32_t kr_decode_uint(const uint8_t **ptr);
// Skips one var-uint and returns the position after it.
const uint8_t *kr_decode_uint_skip(const uint8_t *ptr);

// Signed operand of LOAD_CONST_SMALL_INT: two's complement in 7-bit groups,
// bit 6 of the first group holding the sign.
size_t kr_encode_sint(uint8_t *out, int32_t v);
int32_t kr_decode_sint(const uint8_t **ptr);

// Prelude signature (n_state .. n_def_pos_args) and prelude size (n_info,
// n_cell). Encoders return the byte count (signature at most 8 bytes here,
// size at most 6); decoders advance *ptr.
size_t kr_bc_encode_prelude_sig(uint8_t *out, const kr_bc_prelude_t &p);
void kr_bc_decode_prelude_sig(const uint8_t **ptr, kr_bc_prelude_t *p);
size_t kr_bc_encode_prelude_size(uint8_t *out, uint32_t n_info, uint32_t n_cell);
void kr_bc_decode_prelude_size(const uint8_t **ptr, kr_bc_prelude_t *p);
constexpr size_t KR_BC_PRELUDE_SIG_MAX = 12;
constexpr size_t KR_BC_PRELUDE_SIZE_MAX = 6;

// Whole prelude of a code block: fills [p] and returns the positions of the
// code info (after the prelude size), the cell info and the instructions.
struct kr_bc_layout_t {
    kr_bc_prelude_t prelude;
    const uint8_t *code_info;  // simple name, parameter names, line table
    const uint8_t *line_info;  // the line-number table
    const uint8_t *cell_info;  // end of the line table, start of cell bytes
    const uint8_t *bytecode;
};
void kr_bc_decode_layout(const uint8_t *code, kr_bc_layout_t *out);

// Jump operands. [is_signed] for opcodes 0x40..0x44. The short form is one
// byte; the long form two. kr_bc_decode_jump returns the raw offset and
// advances past the offset bytes only. Offsets count from the end of the
// whole instruction, which for UNWIND_JUMP includes its extra byte;
// kr_bc_jump_target does that sum for the jump instruction at [ip].
constexpr bool kr_bc_jump_is_signed(uint8_t op) { return op >= 0x40 && op <= 0x44; }
int32_t kr_bc_decode_jump(const uint8_t **ptr, bool is_signed);
const uint8_t *kr_bc_jump_target(const uint8_t *ip);

// Line-number table entries. Encodes one step of at most the given byte and
// line advance into [out] (one or two bytes), reports how much it consumed.
size_t kr_bc_encode_line_entry(uint8_t *out, uint32_t *bytes, uint32_t *lines);
// The source line of the instruction at [bc_offset], walking the table in
// [line_info, line_info_top).
uint32_t kr_bc_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset);

// Length in bytes of the instruction at [ip].
size_t kr_bc_instruction_size(const uint8_t *ip);
