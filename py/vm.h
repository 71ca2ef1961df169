// The bytecode interpreter's frame and entry points. A frame is a fixed
// header, then n_state object words (locals from the top down, the value
// stack from state[0] up), then the exception-handler records; a plain call
// takes it from the frame stack, a generator keeps it inside its own object.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct kr_obj_fun_bc_t;
struct kr_obj_dict_t;

// One active try/finally/with block.
struct kr_exc_stack_t {
    const uint8_t *handler; // bytecode address of the handler
    // Value-stack pointer at block entry; bit 1 marks a finally-type block
    // (finally or with), bit 0 is unused.
    kr_obj_t *val_sp;
    kr_obj_t prev_exc; // the exception being handled inside this block, or null
};
static_assert(sizeof(kr_exc_stack_t) == 3 * sizeof(void *));

struct kr_code_state_t {
    kr_obj_fun_bc_t *fun_bc;
    // At the opcode of the running instruction (tracebacks read it); while
    // suspended, at the instruction to resume with.
    const uint8_t *ip;
    kr_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx; // active handler blocks, saved on yield
    kr_obj_dict_t *old_globals;
    kr_obj_t state[];    // n_state words, then the handler records
};
static_assert(sizeof(kr_code_state_t) == 5 * sizeof(void *));

enum kr_vm_return_kind_t {
    KR_VM_RETURN_NORMAL = 0,    // the return value is at sp
    KR_VM_RETURN_YIELD = 1,     // the yielded value is at sp; the frame can resume
    KR_VM_RETURN_EXCEPTION = 2, // the exception is in state[0]
};

// The handler records of a frame, after its state words.
inline kr_exc_stack_t *kr_code_state_exc_stack(kr_code_state_t *cs) {
    return reinterpret_cast<kr_exc_stack_t *>(cs->state + cs->n_state);
}
// Bytes of a frame with [n_state] words and [n_exc_stack] handler records.
constexpr size_t kr_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(kr_code_state_t) + n_state * sizeof(kr_obj_t) + n_exc_stack * sizeof(kr_exc_stack_t);
}

// Runs one activation from code_state->ip. [inject_exc]: an exception to raise
// at the suspended instruction (generator throw), or null.
kr_vm_return_kind_t kr_execute_bytecode(kr_code_state_t *code_state, kr_obj_t inject_exc);

// Runs the bound frame [code_state] of a plain function (the innermost
// allocation of the frame stack, its fun_bc of kr_type_fun_bc) in the
// function's globals to its end, gives the frame back, and returns the
// function's result or raises its exception.
kr_obj_t kr_execute_call(kr_code_state_t *code_state);

// Binds a call's arguments into a fresh frame whose fun_bc and n_state are set:
// [args] holds n_args positional values then n_kw (name qstr word, value)
// pairs. Raises TypeError for arguments that do not fit the signature.
void kr_setup_code_state(kr_code_state_t *code_state, size_t n_args, size_t n_kw, const kr_obj_t *args);

// Bytes of the frame a code block's prelude asks for; RuntimeError for a
// prelude whose counts do not fit a frame or whose parameters do not fit its
// locals (only a damaged code block has one).
struct kr_bc_prelude_t;
size_t kr_code_state_checked_size(const kr_bc_prelude_t &prelude);

// As kr_setup_code_state, for callers that decoded the code block's layout
// already (to size the frame).
struct kr_bc_layout_t;
void kr_setup_code_state_from_layout(kr_code_state_t *code_state, const kr_bc_layout_t *layout, size_t n_args,
                                     size_t n_kw, const kr_obj_t *args);

// Replaces each local named by the cell-info bytes [cells, cells_end) with a
// new cell holding its value; RuntimeError for a byte beyond the frame.
void kr_code_state_make_cells(kr_code_state_t *code_state, const uint8_t *cells, const uint8_t *cells_end);

// The source line of the instruction at [ip] in the code block of [fun].
size_t kr_code_source_line(const kr_obj_fun_bc_t *fun, const uint8_t *ip);
