// Internal interface of the compiler, shared by its three files: the
// driver and scopes (compile.cpp), statements (compile_stmt.cpp) and
// expressions (compile_expr.cpp). Nothing outside the compiler includes it.
#pragma once
#include <cstring>
#include "py/compile.h"
#include "py/emit.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

namespace kr_compiler {

// Holds the shared state and the set of functions that turn a parse tree into bytecode. One
// compiler_t is handed from call to call and carries the current scope and pass, the emitter, the
// loop labels, the exception depth and a pending error. compile_node takes the compiler from a
// node to its children, and the statement functions call it and emit their own instructions around
// it through E. A construct that changes the loop or exception fields has to put them back before
// its parent goes on, because its siblings read the same fields.
constexpr uint16_t NO_LABEL = 0xffff;
// Labels are 15-bit: bit 15 of a break label marks a for loop.
constexpr unsigned MAX_LABELS = 0x7ffe;
// Emit passes that may still shrink jumps before every jump is forced to
// its long form (two more passes then settle the code for certain).
constexpr int MAX_ADAPTIVE_EMIT_PASSES = 8;
// Bits of a star bitmap that a small integer can carry.
constexpr size_t MAX_STAR_ARG_POSITION = 30;

// An augmented assignment visits its target twice. ASSIGN_AUG_LOAD leaves the operands that locate
// the target on the stack beneath its value, and ASSIGN_AUG_STORE uses them again, so in x[i()] +=
// 1 the call i() runs once. The two belong together as a pair around the right-hand side.
enum assign_kind_t : uint8_t { ASSIGN_STORE, ASSIGN_AUG_LOAD, ASSIGN_AUG_STORE };

struct compiler_t {
    uint8_t is_repl;
    // The same tree is walked again in each pass. Name binding is settled while this is
    // KR_PASS_SCOPE, so code that changes a scope's names or flags tests for that pass first.
    uint8_t pass;
    uint8_t have_star;
    // The pending error: its type and message; 0 line until known.
    const kr_obj_type_t *compile_error_type;
    // Null means that no error is pending. has_error tests just this field, so a recorded error
    // has to carry a message.
    kr_rom_error_text_t compile_error_msg;
    size_t compile_error_line;
    unsigned next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    // Holds NO_LABEL outside a loop. With the for mark, label 5 is kept as 0x8005; the highest
    // marked label, 0xfffe, still differs from NO_LABEL. Use break_target where the label is to be
    // placed in the code.
    uint16_t break_label;
    uint16_t continue_label;
    uint16_t cur_except_level;
    // The exception depth from which break and continue count. They unwind cur_except_level minus
    // this value: with 1 here and 3 there, the jump leaves two blocks.
    uint16_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    kr_emit_common_t emit_common;
};

typedef kr_parse_node_struct_t pns_t;

inline pns_t *as_struct(kr_parse_node_t pn) { return kr_parse_node_struct(pn); }
inline emit_t *E(compiler_t *comp) { return comp->emit; }
inline size_t num_nodes(const pns_t *pns) { return kr_parse_node_struct_num_nodes(pns); }
inline bool is_struct_kind(kr_parse_node_t pn, unsigned rule) { return kr_parse_node_is_struct_kind(pn, rule); }
inline qstr leaf_qstr(kr_parse_node_t pn) { return static_cast<qstr>(kr_parse_node_leaf_arg(pn)); }
inline bool has_error(const compiler_t *comp) { return comp->compile_error_msg != nullptr; }
// Callers pass the address of the child slot and get back an array and a count, so one loop serves
// a lone child and a list node alike: "import a" and "import a, b" take the same path.
inline size_t extract_list(kr_parse_node_t *pn, unsigned rule, kr_parse_node_t **nodes) {
    return kr_parse_node_extract_list(pn, rule, nodes);
}

// The loop context a loop statement saves and restores.
struct loop_saved_t {
    uint16_t break_label, continue_label, except_level;
};

// Parameter pieces common to def and lambda parameter lists.
struct param_parts_t {
    kr_parse_node_t name;    // identifier or NULL (bare *)
    kr_parse_node_t deflt;   // default value or NULL
    int kind;                // 0 plain, 1 star, 2 double star
};

// Compile functions: compile.cpp, then compile_stmt.cpp, then compile_expr.cpp.
void error_set_line(compiler_t *comp, kr_parse_node_t pn);
void compile_error(compiler_t *comp, kr_parse_node_t pn, const kr_obj_type_t *type, kr_rom_error_text_t msg);
void syntax_error(compiler_t *comp, kr_parse_node_t pn, kr_rom_error_text_t msg);
unsigned new_label(compiler_t *comp);
qstr dotted_name_qstr(kr_parse_node_t pn);
void compile_load_id(compiler_t *comp, qstr q);
void compile_store_id(compiler_t *comp, qstr q);
void compile_delete_id(compiler_t *comp, qstr q);
scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, kr_parse_node_t pn, uint16_t emit_options);
scope_t *node_scope(kr_parse_node_t slot);
void declare_global(compiler_t *comp, kr_parse_node_t pn, id_info_t *id);
void declare_nonlocal(compiler_t *comp, kr_parse_node_t pn, scope_t *scope, id_info_t *id);
void compile_global_nonlocal_stmt(compiler_t *comp, pns_t *pns, bool is_global);
// Pair this with decrease_except_level once the handler code has been emitted. A break or continue
// inside the block relies on the raised level to know how many blocks to unwind.
void increase_except_level(compiler_t *comp, unsigned label, kr_emit_block_t kind);
void decrease_except_level(compiler_t *comp);
// Call this before reading the loop's labels, and keep the result for end_loop. Pass true for
// is_for when the iterator lies on the stack and a break has to drop it; loops that pop their own
// values at the break label pass false.
loop_saved_t start_loop(compiler_t *comp, bool is_for);
// Belongs after the loop body but before the else block, so that a break or continue in the else
// applies to the enclosing loop.
void end_loop(compiler_t *comp, const loop_saved_t &saved);
unsigned break_target(const compiler_t *comp);
void compile_all_nodes(compiler_t *comp, pns_t *pns);
void compile_build_tuple(compiler_t *comp, pns_t *pns);
void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults);
param_parts_t param_parts(kr_parse_node_t pn);
void compile_param_default(compiler_t *comp, kr_parse_node_t pn);
void compile_function_object(compiler_t *comp, scope_t *scope, kr_parse_node_t pn_params, unsigned list_rule);
scope_t *compile_funcdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options);
void compile_funcdef(compiler_t *comp, pns_t *pns);
void compile_lambdef(compiler_t *comp, pns_t *pns);
bool compile_classdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options);
void compile_classdef(compiler_t *comp, pns_t *pns);
void compile_decorated(compiler_t *comp, pns_t *pns);
void compile_node_struct(compiler_t *comp, pns_t *pns);
void compile_node(compiler_t *comp, kr_parse_node_t pn);
void record_param(compiler_t *comp, kr_parse_node_t pn);
void record_params(compiler_t *comp, kr_parse_node_t pn_params, unsigned list_rule);
kr_emit_end_t compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass);
void note_emit_failure(compiler_t *comp, kr_emit_end_t r);
void compile_scope_code(compiler_t *comp, scope_t *scope);
bool is_comprehension(kr_parse_node_t pn_testlist_comp);
void c_assign_tuple(compiler_t *comp, kr_parse_node_t *items, size_t n);
size_t atom_expr_trailers(pns_t *pns, kr_parse_node_t **trailers);
void c_assign_atom_expr(compiler_t *comp, pns_t *pns, assign_kind_t kind);
void c_assign(compiler_t *comp, kr_parse_node_t pn, assign_kind_t kind);
void compile_expr_stmt(compiler_t *comp, pns_t *pns);
void compile_assignment_expr(compiler_t *comp, kr_parse_node_t pn, kr_parse_node_t target, kr_parse_node_t value);
void compile_namedexpr(compiler_t *comp, pns_t *pns);
void c_del_target(compiler_t *comp, kr_parse_node_t pn);
void compile_del_stmt(compiler_t *comp, pns_t *pns);
void compile_break_continue(compiler_t *comp, pns_t *pns, bool is_break);
void compile_return_stmt(compiler_t *comp, pns_t *pns);
void compile_raise_stmt(compiler_t *comp, pns_t *pns);
void compile_import_name(compiler_t *comp, pns_t *pns);
size_t count_dots(kr_parse_node_t pn);
void compile_import_from(compiler_t *comp, pns_t *pns);
void compile_assert_stmt(compiler_t *comp, pns_t *pns);
void c_if_cond(compiler_t *comp, kr_parse_node_t pn, bool jump_if, unsigned label);
void compile_if_stmt(compiler_t *comp, pns_t *pns);
void compile_while_stmt(compiler_t *comp, pns_t *pns);
void compile_for_range(compiler_t *comp, kr_parse_node_t target, kr_parse_node_t start, kr_parse_node_t end,
                       kr_parse_node_t step, kr_parse_node_t body, kr_parse_node_t pn_else);
bool match_for_range(pns_t *pns, kr_parse_node_t *start, kr_parse_node_t *end, kr_parse_node_t *step);
void compile_for_stmt(compiler_t *comp, pns_t *pns);
void compile_try_except(compiler_t *comp, kr_parse_node_t pn_body, size_t n_except, kr_parse_node_t *excepts,
                        kr_parse_node_t pn_else);
void compile_try_finally(compiler_t *comp, kr_parse_node_t pn_body, size_t n_except, kr_parse_node_t *excepts,
                         kr_parse_node_t pn_else, kr_parse_node_t pn_finally);
void compile_try_stmt(compiler_t *comp, pns_t *pns);
void compile_with_items(compiler_t *comp, size_t n, kr_parse_node_t *items, kr_parse_node_t body);
void compile_with_stmt(compiler_t *comp, pns_t *pns);
void compile_await_method(compiler_t *comp, qstr method);
void compile_async_for_stmt(compiler_t *comp, pns_t *pns);
void compile_async_with_items(compiler_t *comp, size_t n, kr_parse_node_t *items, kr_parse_node_t body);
void compile_async_stmt(compiler_t *comp, pns_t *pns);
void compile_test_if_expr(compiler_t *comp, pns_t *pns);
void compile_or_and_test(compiler_t *comp, pns_t *pns, bool cond);
unsigned comparison_op(kr_parse_node_t pn_op);
void compile_comparison(compiler_t *comp, pns_t *pns);
void compile_binary_list(compiler_t *comp, pns_t *pns, unsigned op);
void compile_operator_list(compiler_t *comp, pns_t *pns);
void compile_factor_2(compiler_t *comp, pns_t *pns);
void compile_await(compiler_t *comp, pns_t *pns);
void compile_yield_expr(compiler_t *comp, pns_t *pns);
void compile_trailer_paren_helper(compiler_t *comp, kr_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra);
bool brace_items(pns_t *pns_brace, kr_parse_node_t **items, size_t *n, kr_parse_node_t *first);
void compile_store_map_item(compiler_t *comp, kr_parse_node_t item);
void compile_atom_brace(compiler_t *comp, pns_t *pns);
void compile_atom_expr(compiler_t *comp, kr_parse_node_t pn_atom, kr_parse_node_t *trailers, size_t n_trailers);
void compile_subscript(compiler_t *comp, pns_t *pns);
void compile_atom_paren(compiler_t *comp, pns_t *pns);
void compile_atom_bracket(compiler_t *comp, pns_t *pns);
void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind);
void compile_scope_comp_iter(compiler_t *comp, pns_t *comp_for, kr_parse_node_t pn_inner, int for_depth);

} // namespace kr_compiler
