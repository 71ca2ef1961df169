// The bytecode's opcodes, listed once. Every line gives the opcode number, its
// name, the format of its operand, its effect on the value-stack depth and a
// one-line meaning; the emitter's stack accounting, the interpreter's decoding
// and the disassembler all read this list.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// Operand formats. The high nibble of an opcode already tells most of them
// (0x1_ qstr, 0x2_/0x3_ var-uint, 0x4_ jump, 0x5_/0x6_ none); the finer kinds
// below only matter for printing and for the three opcodes with an extra byte.
enum kr_bc_arg_t : uint8_t {
    KR_BC_ARG_NONE,       // no operand
    KR_BC_ARG_QSTR,       // var-uint index into the unit's qstr table
    KR_BC_ARG_UINT,       // var-uint
    KR_BC_ARG_SINT,       // signed var-int (small integer constant)
    KR_BC_ARG_CONST,      // var-uint index into the unit's constant table
    KR_BC_ARG_CHILD,      // var-uint index into the raw code's children
    KR_BC_ARG_CHILD_BYTE, // child index, then one byte: number of cells
    KR_BC_ARG_CALL,       // var-uint: npos | nkw << 8
    KR_BC_ARG_UNPACK_EX,  // var-uint: before | after << 8
    KR_BC_ARG_JUMP_S,     // signed jump offset
    KR_BC_ARG_JUMP_S_BYTE,// signed jump offset, then the unwind-depth byte
    KR_BC_ARG_JUMP_U,     // unsigned (forward) jump offset
};

// Stack effects that depend on the operand; the emitter works them out itself.
constexpr int8_t KR_BC_STACK_VAR = INT8_MIN;

// X(number, name, operand format, stack effect, meaning)
#define KR_BC_OPCODE_LIST(X) \
    X(0x10, LOAD_CONST_STRING, KR_BC_ARG_QSTR, 1, "push interned string") \
    X(0x11, LOAD_NAME, KR_BC_ARG_QSTR, 1, "push name from locals dict, globals or builtins") \
    X(0x12, LOAD_GLOBAL, KR_BC_ARG_QSTR, 1, "push name from globals or builtins") \
    X(0x13, LOAD_ATTR, KR_BC_ARG_QSTR, 0, "replace TOS by its attribute") \
    X(0x14, LOAD_METHOD, KR_BC_ARG_QSTR, 1, "replace TOS by method and self") \
    X(0x15, LOAD_SUPER_METHOD, KR_BC_ARG_QSTR, -1, "from class and self, push method and self") \
    X(0x16, STORE_NAME, KR_BC_ARG_QSTR, -1, "pop into the locals dict") \
    X(0x17, STORE_GLOBAL, KR_BC_ARG_QSTR, -1, "pop into globals") \
    X(0x18, STORE_ATTR, KR_BC_ARG_QSTR, -2, "TOS.name = TOS1 (null deletes)") \
    X(0x19, DELETE_NAME, KR_BC_ARG_QSTR, 0, "delete from the locals dict") \
    X(0x1a, DELETE_GLOBAL, KR_BC_ARG_QSTR, 0, "delete from globals") \
    X(0x1b, IMPORT_NAME, KR_BC_ARG_QSTR, -1, "pop level and from-list, push module") \
    X(0x1c, IMPORT_FROM, KR_BC_ARG_QSTR, 1, "push attribute of the module on TOS") \
    X(0x20, MAKE_CLOSURE, KR_BC_ARG_CHILD_BYTE, KR_BC_STACK_VAR, "pop n cells, push closure of child") \
    X(0x21, MAKE_CLOSURE_DEFARGS, KR_BC_ARG_CHILD_BYTE, KR_BC_STACK_VAR, "pop n cells and defaults, push closure") \
    X(0x22, LOAD_CONST_SMALL_INT, KR_BC_ARG_SINT, 1, "push small integer") \
    X(0x23, LOAD_CONST_OBJ, KR_BC_ARG_CONST, 1, "push constant object") \
    X(0x24, LOAD_FAST_N, KR_BC_ARG_UINT, 1, "push local slot n") \
    X(0x25, LOAD_DEREF, KR_BC_ARG_UINT, 1, "push contents of cell in slot n") \
    X(0x26, STORE_FAST_N, KR_BC_ARG_UINT, -1, "pop into local slot n") \
    X(0x27, STORE_DEREF, KR_BC_ARG_UINT, -1, "pop into cell in slot n") \
    X(0x28, DELETE_FAST, KR_BC_ARG_UINT, 0, "clear local slot n") \
    X(0x29, DELETE_DEREF, KR_BC_ARG_UINT, 0, "clear cell in slot n") \
    X(0x2a, BUILD_TUPLE, KR_BC_ARG_UINT, KR_BC_STACK_VAR, "pop n items, push tuple") \
    X(0x2b, BUILD_LIST, KR_BC_ARG_UINT, KR_BC_STACK_VAR, "pop n items, push list") \
    X(0x2c, BUILD_MAP, KR_BC_ARG_UINT, 1, "push empty dict sized for n entries") \
    X(0x2d, BUILD_SET, KR_BC_ARG_UINT, KR_BC_STACK_VAR, "pop n items, push set") \
    X(0x2e, BUILD_SLICE, KR_BC_ARG_UINT, KR_BC_STACK_VAR, "pop 2 or 3 items, push slice") \
    X(0x2f, STORE_COMP, KR_BC_ARG_UINT, KR_BC_STACK_VAR, "add TOS to the collection n >> 2 deep") \
    X(0x30, UNPACK_SEQUENCE, KR_BC_ARG_UINT, KR_BC_STACK_VAR, "pop sequence, push its n items") \
    X(0x31, UNPACK_EX, KR_BC_ARG_UNPACK_EX, KR_BC_STACK_VAR, "pop sequence, push items and starred list") \
    X(0x32, MAKE_FUNCTION, KR_BC_ARG_CHILD, 1, "push function of child") \
    X(0x33, MAKE_FUNCTION_DEFARGS, KR_BC_ARG_CHILD, -1, "pop defaults, push function of child") \
    X(0x34, CALL_FUNCTION, KR_BC_ARG_CALL, KR_BC_STACK_VAR, "call function with arguments") \
    X(0x35, CALL_FUNCTION_VAR_KW, KR_BC_ARG_CALL, KR_BC_STACK_VAR, "call function, star bitmap on TOS") \
    X(0x36, CALL_METHOD, KR_BC_ARG_CALL, KR_BC_STACK_VAR, "call method and self with arguments") \
    X(0x37, CALL_METHOD_VAR_KW, KR_BC_ARG_CALL, KR_BC_STACK_VAR, "call method, star bitmap on TOS") \
    X(0x40, UNWIND_JUMP, KR_BC_ARG_JUMP_S_BYTE, 0, "leave handler blocks, then jump") \
    X(0x42, JUMP, KR_BC_ARG_JUMP_S, 0, "jump") \
    X(0x43, POP_JUMP_IF_TRUE, KR_BC_ARG_JUMP_S, -1, "pop, jump if true") \
    X(0x44, POP_JUMP_IF_FALSE, KR_BC_ARG_JUMP_S, -1, "pop, jump if false") \
    X(0x45, JUMP_IF_TRUE_OR_POP, KR_BC_ARG_JUMP_U, -1, "jump if TOS true, else pop") \
    X(0x46, JUMP_IF_FALSE_OR_POP, KR_BC_ARG_JUMP_U, -1, "jump if TOS false, else pop") \
    X(0x47, SETUP_WITH, KR_BC_ARG_JUMP_U, 2, "enter context manager, push exit and value") \
    X(0x48, SETUP_EXCEPT, KR_BC_ARG_JUMP_U, 0, "push except handler") \
    X(0x49, SETUP_FINALLY, KR_BC_ARG_JUMP_U, 0, "push finally handler") \
    X(0x4a, POP_EXCEPT_JUMP, KR_BC_ARG_JUMP_U, 0, "leave except handler and jump") \
    X(0x4b, FOR_ITER, KR_BC_ARG_JUMP_U, 1, "push next item, or jump when exhausted") \
    X(0x50, LOAD_CONST_FALSE, KR_BC_ARG_NONE, 1, "push False") \
    X(0x51, LOAD_CONST_NONE, KR_BC_ARG_NONE, 1, "push None") \
    X(0x52, LOAD_CONST_TRUE, KR_BC_ARG_NONE, 1, "push True") \
    X(0x53, LOAD_NULL, KR_BC_ARG_NONE, 1, "push null") \
    X(0x54, LOAD_BUILD_CLASS, KR_BC_ARG_NONE, 1, "push __build_class__") \
    X(0x55, LOAD_SUBSCR, KR_BC_ARG_NONE, -1, "TOS1[TOS]") \
    X(0x56, STORE_SUBSCR, KR_BC_ARG_NONE, -3, "TOS1[TOS] = TOS2 (null deletes)") \
    X(0x57, DUP_TOP, KR_BC_ARG_NONE, 1, "duplicate TOS") \
    X(0x58, DUP_TOP_TWO, KR_BC_ARG_NONE, 2, "duplicate TOS1, TOS") \
    X(0x59, POP_TOP, KR_BC_ARG_NONE, -1, "discard TOS") \
    X(0x5a, ROT_TWO, KR_BC_ARG_NONE, 0, "swap TOS and TOS1") \
    X(0x5b, ROT_THREE, KR_BC_ARG_NONE, 0, "move TOS below TOS2") \
    X(0x5c, WITH_CLEANUP, KR_BC_ARG_NONE, 2, "call the context manager's exit") \
    X(0x5d, END_FINALLY, KR_BC_ARG_NONE, -1, "end handler: re-raise or resume unwinding") \
    X(0x5e, GET_ITER, KR_BC_ARG_NONE, 0, "replace TOS by its iterator") \
    X(0x5f, GET_ITER_STACK, KR_BC_ARG_NONE, 3, "replace TOS by a four-slot iterator") \
    X(0x62, STORE_MAP, KR_BC_ARG_NONE, -2, "TOS2[TOS] = TOS1") \
    X(0x63, RETURN_VALUE, KR_BC_ARG_NONE, -1, "return TOS") \
    X(0x64, RAISE_LAST, KR_BC_ARG_NONE, 0, "re-raise the current exception") \
    X(0x65, RAISE_OBJ, KR_BC_ARG_NONE, -1, "raise TOS") \
    X(0x66, RAISE_FROM, KR_BC_ARG_NONE, -2, "raise TOS1 from TOS") \
    X(0x67, YIELD_VALUE, KR_BC_ARG_NONE, 0, "yield TOS, replaced by the sent value") \
    X(0x68, YIELD_FROM, KR_BC_ARG_NONE, -1, "delegate to the iterator TOS1, sending TOS") \
    X(0x69, IMPORT_STAR, KR_BC_ARG_NONE, -1, "pop module, import all its public names")

enum kr_bc_opcode_t : uint8_t {
#define KR_BC_ENUM_ENTRY(num, name, arg, stack, doc) KR_BC_##name = num,
    KR_BC_OPCODE_LIST(KR_BC_ENUM_ENTRY)
#undef KR_BC_ENUM_ENTRY
};

// Opcodes that fold their operand into the opcode byte: first opcode, count.
constexpr uint8_t KR_BC_LOAD_CONST_SMALL_INT_MULTI = 0x70; // value = opcode - 0x80
constexpr int KR_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS = 16;
constexpr int KR_BC_LOAD_CONST_SMALL_INT_MULTI_NUM = 64;
constexpr uint8_t KR_BC_LOAD_FAST_MULTI = 0xb0;
constexpr uint8_t KR_BC_STORE_FAST_MULTI = 0xc0;
constexpr int KR_BC_FAST_MULTI_NUM = 16;
constexpr uint8_t KR_BC_UNARY_OP_MULTI = 0xd0;
constexpr int KR_BC_UNARY_OP_MULTI_NUM = 4;
constexpr uint8_t KR_BC_BINARY_OP_MULTI = 0xd7;
constexpr int KR_BC_BINARY_OP_MULTI_NUM = 35;

// Bit 7 of UNWIND_JUMP's extra byte: the jump leaves a for loop, so the four
// iterator slots are popped too.
constexpr uint8_t KR_BC_UNWIND_FOR_LOOP = 0x80;

// Description of one opcode byte (non-opcodes have a null name).
struct kr_bc_opinfo_t {
    const char *name;
    const char *meaning;
    kr_bc_arg_t arg;
    int8_t stack;
};

constexpr std::array<kr_bc_opinfo_t, 256> kr_bc_make_opinfo_table() {
    std::array<kr_bc_opinfo_t, 256> t{};
#define KR_BC_INFO_ENTRY(num, name, arg, stack, doc) t[num] = {#name, doc, arg, stack};
    KR_BC_OPCODE_LIST(KR_BC_INFO_ENTRY)
#undef KR_BC_INFO_ENTRY
    for (int i = 0; i < KR_BC_LOAD_CONST_SMALL_INT_MULTI_NUM; ++i) {
        t[KR_BC_LOAD_CONST_SMALL_INT_MULTI + i] = {"LOAD_CONST_SMALL_INT_MULTI", "push small integer opcode - 0x80", KR_BC_ARG_NONE, 1};
    }
    for (int i = 0; i < KR_BC_FAST_MULTI_NUM; ++i) {
        t[KR_BC_LOAD_FAST_MULTI + i] = {"LOAD_FAST_MULTI", "push local slot opcode - 0xb0", KR_BC_ARG_NONE, 1};
        t[KR_BC_STORE_FAST_MULTI + i] = {"STORE_FAST_MULTI", "pop into local slot opcode - 0xc0", KR_BC_ARG_NONE, -1};
    }
    for (int i = 0; i < KR_BC_UNARY_OP_MULTI_NUM; ++i) {
        t[KR_BC_UNARY_OP_MULTI + i] = {"UNARY_OP_MULTI", "unary operation opcode - 0xd0 on TOS", KR_BC_ARG_NONE, 0};
    }
    for (int i = 0; i < KR_BC_BINARY_OP_MULTI_NUM; ++i) {
        t[KR_BC_BINARY_OP_MULTI + i] = {"BINARY_OP_MULTI", "binary operation opcode - 0xd7 on TOS1, TOS", KR_BC_ARG_NONE, -1};
    }
    return t;
}

// Indexed by the opcode byte; read-only data. Only listings need the texts.
inline constexpr std::array<kr_bc_opinfo_t, 256> kr_bc_opinfo = kr_bc_make_opinfo_table();

// The two columns the board itself reads, without the texts: the operand
// format (to step over instructions) and the fixed stack effect (for the
// emitter's accounting).
constexpr std::array<kr_bc_arg_t, 256> kr_bc_make_arg_format_table() {
    std::array<kr_bc_arg_t, 256> a{};
    constexpr std::array<kr_bc_opinfo_t, 256> t = kr_bc_make_opinfo_table();
    for (size_t i = 0; i < 256; ++i) {
        a[i] = t[i].arg;
    }
    return a;
}
constexpr std::array<int8_t, 256> kr_bc_make_stack_effect_table() {
    std::array<int8_t, 256> a{};
    constexpr std::array<kr_bc_opinfo_t, 256> t = kr_bc_make_opinfo_table();
    for (size_t i = 0; i < 256; ++i) {
        a[i] = t[i].stack;
    }
    return a;
}
inline constexpr std::array<kr_bc_arg_t, 256> kr_bc_arg_format = kr_bc_make_arg_format_table();
inline constexpr std::array<int8_t, 256> kr_bc_stack_effect = kr_bc_make_stack_effect_table();
