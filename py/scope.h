// Scopes: every module, class, function, lambda and comprehension is compiled
// as its own scope. The compiler's first pass records here every name each
// scope binds or reads; then each name is decided (fast local, cell, free
// variable, explicit global or name lookup) and the local slots are numbered
// in the frame layout the interpreter expects: free variables, parameters,
// other locals, cells.
#pragma once
#include <cstdint>
#include "py/emitglue.h"
#include "py/parse.h"
#include "py/qstr.h"

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};
constexpr bool scope_is_function_like(unsigned kind) { return kind >= SCOPE_LAMBDA; }
constexpr bool scope_is_comp_like(unsigned kind) { return kind >= SCOPE_LIST_COMP && kind <= SCOPE_GEN_EXPR; }

enum : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,          // read but never bound here
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2, // bound in a module or class scope
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,          // declared global
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,                     // local captured by an inner scope
    ID_INFO_KIND_FREE = 6,                     // captured from an outer scope
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 1,
    ID_FLAG_IS_STAR_PARAM = 2,
    ID_FLAG_IS_DBL_STAR_PARAM = 4,
};

// Scope flags; the low five go into the code prelude.
enum : uint16_t {
    SCOPE_FLAG_GENERATOR = 0x01,
    SCOPE_FLAG_VARKEYWORDS = 0x02,
    SCOPE_FLAG_VARARGS = 0x04,
    SCOPE_FLAG_DEFKWARGS = 0x08,
    SCOPE_FLAG_ASYNC = 0x10,
};

// The only code emitter of this system.
constexpr uint16_t KR_EMIT_OPT_BYTECODE = 1;

struct id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num; // slot of locals, cells and free variables
    uint16_t qst; // the name (a qstr)
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;       // lexically enclosing scope, null for the module
    scope_t *next;         // next scope in creation order
    kr_parse_node_t pn;    // the node that defines the scope
    kr_raw_code_t *raw_code;
    uint16_t simple_name;
    uint16_t scope_flags;
    uint16_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;    // in order of first appearance
};

scope_t *scope_new(scope_kind_t kind, kr_parse_node_t pn, uint16_t emit_options);
void scope_free(scope_t *scope);
id_info_t *scope_find(scope_t *scope, qstr qst);
// Returns the existing entry unchanged, or appends one of [kind]. Sets
// [*added] when it appended.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind, bool *added = nullptr);
id_info_t *scope_find_global(scope_t *scope, qstr qst);
// Decides whether the implicit global [id] is really a free variable of an
// enclosing function, and if so marks it and the scopes it passes through.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);
// Entry for a name about to be stored or deleted: an undecided name becomes
// assigned-global in module and class scopes, local in function-like ones.
id_info_t *kr_emit_common_get_id_for_modification(scope_t *scope, qstr qst);
// Numbers the slots of [scope] (after the scope pass of every scope).
void scope_compute_things(scope_t *scope);
