// The value-stack discipline of a code block read from a compiled-module
// file. The interpreter keeps no bounds of its own on its value stack, its
// handler stack, or the words that loops and unwinding leave on the stack;
// the compiler's output never needs them. A block from a file is run only
// when every path through it keeps them as the interpreter expects.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/emitglue.h"

// How a block's function-making instructions make one child: what the
// child's frame set-up may then rely on.
struct kr_raw_code_child_use_t {
    uint16_t cells;        // fewest closure cells (KR_RAW_CODE_CHILD_UNUSED: no instruction makes it)
    uint16_t min_defaults; // fewest positional defaults any site gives (an unknown count counts 0)
    uint16_t max_defaults; // most (0xffff where a count is not known)
    bool kw_defaults;      // every site gives a dict of keyword-only defaults
};

// What the stack check of one block needs besides its instructions. The
// structure of [bytecode, end) has been checked already: operands stay
// inside, jumps land on instructions, and the last one never falls through.
struct kr_raw_code_stack_check_t {
    const uint8_t *bytecode;
    const uint8_t *end;
    const kr_module_constants_t *constants;
    uint32_t n_state;
    uint32_t n_exc_stack;
    // Locals the frame must keep out of reach of the value stack: every slot
    // an instruction names, the parameters and the cells.
    uint32_t n_locals;
    // The slots that hold cells all along (see the block check).
    uint32_t n_free;
    const uint32_t *cell_slots; // 256 bits
    kr_raw_code_child_use_t *children;
    size_t n_children;
};

// Follows every path through the block (each jump, each handler a raise
// can reach, each unwinding by return, break or continue through finally and
// with blocks) and raises ValueError unless, on every one, the stack depth
// stays between empty and the frame's room, the handler blocks within the
// prelude's count, and every word is used as what it is: objects as
// objects, null only where null is allowed, and the iterator slots, unwind
// markers and handler values only by the instructions they are made for.
// Fills [children] with how each child is made.
void kr_raw_code_check_stack(const kr_raw_code_stack_check_t *c);
