// Raw code: one compiled function body as the compiler leaves it, before a
// function object is made from it at run time. The module function of a
// unit and every function, lambda, class body and comprehension in it have one.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/obj.h"

enum kr_raw_code_kind_t : uint8_t {
    KR_CODE_UNUSED = 0,
    KR_CODE_RESERVED = 1, // created with its scope, no code yet
    KR_CODE_BYTECODE = 2,
    // 3..5 (native code, viper, assembler) are never produced nor accepted.
};

struct kr_raw_code_t {
    // Always 0, 0: a function object's first word is a type pointer, never
    // zero, so this tells a raw code apart from a function wherever both occur.
    uint8_t proto_fun_indicator[2];
    uint8_t kind;          // kr_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    uint16_t n_children;   // entries of [children]
    uint32_t fun_data_len; // bytes of [fun_data]
    const uint8_t *fun_data;          // the code block (py/bc.h)
    struct kr_raw_code_t **children;  // in the order of the function-making opcodes
};

// The tables a unit's bytecode indexes: qstr operands through [qstr_table],
// constant operands through [obj_table].
struct kr_module_constants_t {
    uint16_t *qstr_table;
    kr_obj_t *obj_table;
    uint16_t n_qstr;   // entries of qstr_table (for printing and saving)
    uint16_t n_obj;    // entries of obj_table
};

// What a function made from a raw code refers to besides its code: the
// module it belongs to and the unit's constant tables.
struct kr_module_context_t {
    struct {
        kr_obj_base_t base;
        kr_obj_t globals; // the module's global dict
    } module;
    kr_module_constants_t constants;
};

// A new raw code in the RESERVED state.
kr_raw_code_t *kr_emit_glue_new_raw_code(void);

// Fills a reserved raw code with its finished code block.
void kr_emit_glue_assign_bytecode(kr_raw_code_t *rc, const uint8_t *code, size_t len,
                                  kr_raw_code_t **children, size_t n_children, uint16_t scope_flags);

// A function object from a bytecode raw code; [def_args] is null or two
// words (default tuple or null, keyword-default dict or null).
kr_obj_t kr_make_function_from_proto_fun(const kr_raw_code_t *rc, const kr_module_context_t *context,
                                         const kr_obj_t *def_args);
// A closure: bit 8 of [n] says the first two words of [args] are the
// defaults; the low 8 bits count the cells that follow.
kr_obj_t kr_make_closure_from_proto_fun(const kr_raw_code_t *rc, const kr_module_context_t *context,
                                        size_t n, const kr_obj_t *args);
