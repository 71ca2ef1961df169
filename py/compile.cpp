// The compiler. One recursive walk over the parse tree, dispatched on the
// rule number, runs unchanged in every pass of every scope: the scope pass
// records names and creates the nested scopes, the later passes drive the
// emitter, which alone behaves differently per pass. Errors are remembered
// (the first one wins) and raised once the passes have stopped.
#include <cstring>
#include "py/compile.h"
#include "py/emit.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr uint16_t NO_LABEL = 0xffff;
// Labels are 15-bit: bit 15 of a break label marks a for loop.
constexpr unsigned MAX_LABELS = 0x7ffe;
// Emit passes that may still shrink jumps before every jump is forced to
// its long form (two more passes then settle the code for certain).
constexpr int MAX_ADAPTIVE_EMIT_PASSES = 8;
// Bits of a star bitmap that a small integer can carry.
constexpr size_t MAX_STAR_ARG_POSITION = 30;

enum assign_kind_t : uint8_t { ASSIGN_STORE, ASSIGN_AUG_LOAD, ASSIGN_AUG_STORE };

struct compiler_t {
    uint8_t is_repl;
    uint8_t pass;
    uint8_t have_star;
    // The pending error: its type and message; 0 line until known.
    const kr_obj_type_t *compile_error_type;
    kr_rom_error_text_t compile_error_msg;
    size_t compile_error_line;
    unsigned next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label;
    uint16_t continue_label;
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    kr_emit_common_t emit_common;
};

typedef kr_parse_node_struct_t pns_t;

// ---- small helpers -------------------------------------------------------------

pns_t *as_struct(kr_parse_node_t pn) { return kr_parse_node_struct(pn); }
size_t num_nodes(const pns_t *pns) { return kr_parse_node_struct_num_nodes(pns); }
bool is_struct_kind(kr_parse_node_t pn, unsigned rule) { return kr_parse_node_is_struct_kind(pn, rule); }
qstr leaf_qstr(kr_parse_node_t pn) { return static_cast<qstr>(kr_parse_node_leaf_arg(pn)); }
bool has_error(const compiler_t *comp) { return comp->compile_error_msg != nullptr; }
emit_t *E(compiler_t *comp) { return comp->emit; }

void error_set_line(compiler_t *comp, kr_parse_node_t pn) {
    if (comp->compile_error_line == 0 && kr_parse_node_is_struct(pn)) {
        comp->compile_error_line = as_struct(pn)->source_line;
    }
}

void compile_error(compiler_t *comp, kr_parse_node_t pn, const kr_obj_type_t *type, kr_rom_error_text_t msg) {
    if (!has_error(comp)) {
        comp->compile_error_type = type;
        comp->compile_error_msg = msg;
        error_set_line(comp, pn);
    }
}

void syntax_error(compiler_t *comp, kr_parse_node_t pn, kr_rom_error_text_t msg) {
    compile_error(comp, pn, &kr_type_SyntaxError, msg);
}

unsigned new_label(compiler_t *comp) {
    if (comp->next_label >= MAX_LABELS) {
        compile_error(comp, KR_PARSE_NODE_NULL, &kr_type_RuntimeError, KR_ERROR_TEXT("function too complex"));
        return 0;
    }
    return comp->next_label++;
}

size_t extract_list(kr_parse_node_t *pn, unsigned rule, kr_parse_node_t **nodes) {
    return kr_parse_node_extract_list(pn, rule, nodes);
}

// Joins a dotted name (an identifier or a dotted_name node) with '.'.
qstr dotted_name_qstr(kr_parse_node_t pn) {
    if (kr_parse_node_is_id(pn)) {
        return leaf_qstr(pn);
    }
    pns_t *pns = as_struct(pn);
    size_t n = num_nodes(pns);
    size_t len = n - 1;
    for (size_t i = 0; i < n; ++i) {
        len += qstr_len(leaf_qstr(pns->nodes[i]));
    }
    char *buf = static_cast<char *>(m_malloc(len ? len : 1));
    char *p = buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t l;
        const byte *s = qstr_data(leaf_qstr(pns->nodes[i]), &l);
        std::memcpy(p, s, l);
        p += l;
    }
    qstr q = qstr_from_strn(buf, len);
    m_free(buf);
    return q;
}

// ---- forward declarations ------------------------------------------------------

void compile_node(compiler_t *comp, kr_parse_node_t pn);
void c_assign(compiler_t *comp, kr_parse_node_t pn, assign_kind_t kind);
void c_if_cond(compiler_t *comp, kr_parse_node_t pn, bool jump_if, unsigned label);
void compile_trailer_paren_helper(compiler_t *comp, kr_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra);
void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind);
void compile_atom_expr(compiler_t *comp, kr_parse_node_t pn_atom, kr_parse_node_t *trailers, size_t n_trailers);

// ---- names -------------------------------------------------------------------

void compile_load_id(compiler_t *comp, qstr q) {
    if (comp->pass == KR_PASS_SCOPE) {
        scope_find_or_add_id(comp->scope_cur, q, ID_INFO_KIND_GLOBAL_IMPLICIT);
    } else {
        kr_emit_common_id_op(E(comp), KR_EMIT_LOAD, comp->scope_cur, q);
    }
}

void compile_store_id(compiler_t *comp, qstr q) {
    if (comp->pass == KR_PASS_SCOPE) {
        kr_emit_common_get_id_for_modification(comp->scope_cur, q);
    } else {
        kr_emit_common_id_op(E(comp), KR_EMIT_STORE, comp->scope_cur, q);
    }
}

void compile_delete_id(compiler_t *comp, qstr q) {
    if (comp->pass == KR_PASS_SCOPE) {
        kr_emit_common_get_id_for_modification(comp->scope_cur, q);
    } else {
        kr_emit_common_id_op(E(comp), KR_EMIT_DELETE, comp->scope_cur, q);
    }
}

scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, kr_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, emit_options);
    scope->parent = comp->scope_cur;
    scope_t **tail = &comp->scope_head;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = scope;
    return scope;
}

// The scope a defining node got in the scope pass (null only when an error
// stopped that pass before reaching it).
scope_t *node_scope(kr_parse_node_t slot) {
    return reinterpret_cast<scope_t *>(slot);
}

// ---- declarations (scope pass only) ----------------------------------------------

void declare_global(compiler_t *comp, kr_parse_node_t pn, id_info_t *id) {
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        syntax_error(comp, pn, KR_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    id_info_t *id_mod = scope_find_global(comp->scope_cur, id->qst);
    if (id_mod != nullptr) {
        id_mod->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

void declare_nonlocal(compiler_t *comp, kr_parse_node_t pn, scope_t *scope, id_info_t *id) {
    if (id->kind == ID_INFO_KIND_UNDECIDED) {
        id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(scope, id);
        if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            syntax_error(comp, pn, KR_ERROR_TEXT("no binding for nonlocal found"));
        }
    } else if (id->kind != ID_INFO_KIND_FREE) {
        syntax_error(comp, pn, KR_ERROR_TEXT("identifier redefined as nonlocal"));
    }
}

void compile_global_nonlocal_stmt(compiler_t *comp, pns_t *pns, bool is_global) {
    if (comp->pass != KR_PASS_SCOPE) {
        return;
    }
    kr_parse_node_t pn = reinterpret_cast<kr_parse_node_t>(pns);
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        syntax_error(comp, pn, KR_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    kr_parse_node_t *names;
    size_t n = extract_list(&pns->nodes[0], RULE_name_list, &names);
    for (size_t i = 0; i < n; ++i) {
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, leaf_qstr(names[i]), ID_INFO_KIND_UNDECIDED);
        if (is_global) {
            declare_global(comp, pn, id);
        } else {
            declare_nonlocal(comp, pn, comp->scope_cur, id);
        }
    }
}

// ---- blocks ------------------------------------------------------------------

void increase_except_level(compiler_t *comp, unsigned label, kr_emit_block_t kind) {
    kr_emit_bc_setup_block(E(comp), label, kind);
    comp->cur_except_level++;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

void decrease_except_level(compiler_t *comp) {
    kr_emit_bc_end_finally(E(comp));
    comp->cur_except_level--;
}

struct loop_saved_t {
    uint16_t break_label, continue_label, except_level;
};

loop_saved_t start_loop(compiler_t *comp, bool is_for) {
    loop_saved_t saved = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    unsigned b = new_label(comp);
    unsigned c = new_label(comp);
    comp->break_label = static_cast<uint16_t>(b | (is_for ? KR_EMIT_BREAK_FROM_FOR : 0));
    comp->continue_label = static_cast<uint16_t>(c);
    comp->break_continue_except_level = comp->cur_except_level;
    return saved;
}

void end_loop(compiler_t *comp, const loop_saved_t &saved) {
    comp->break_label = saved.break_label;
    comp->continue_label = saved.continue_label;
    comp->break_continue_except_level = saved.except_level;
}

unsigned break_target(const compiler_t *comp) { return comp->break_label & ~unsigned(KR_EMIT_BREAK_FROM_FOR); }

// ---- generic ---------------------------------------------------------------------

void compile_all_nodes(compiler_t *comp, pns_t *pns) {
    size_t n = num_nodes(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        if (has_error(comp)) {
            error_set_line(comp, pns->nodes[i]);
            return;
        }
    }
}

void compile_build_tuple(compiler_t *comp, pns_t *pns) {
    size_t n = num_nodes(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
    }
    kr_emit_bc_build(E(comp), n, KR_EMIT_BUILD_TUPLE);
}

// ---- functions, lambdas, classes -----------------------------------------------------

// Loads the cells [this_scope] captures from the current scope and makes the
// function or closure.
void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    size_t n_cells = 0;
    scope_t *cur = comp->scope_cur;
    if (comp->pass != KR_PASS_SCOPE && cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; ++i) {
            const id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->id_info_len; ++j) {
                const id_info_t *id2 = &this_scope->id_info[j];
                if (id2->kind == ID_INFO_KIND_FREE && id2->qst == id->qst) {
                    // The cell object itself, not its contents.
                    kr_emit_bc_load_local(E(comp), id->qst, id->local_num, KR_EMIT_LOCAL_FAST);
                    ++n_cells;
                    break;
                }
            }
        }
    }
    if (n_cells > 255) {
        // MAKE_CLOSURE carries the count in one byte.
        syntax_error(comp, this_scope->pn, KR_ERROR_TEXT("too many closed-over variables"));
        return;
    }
    if (n_cells > 0) {
        kr_emit_bc_make_closure(E(comp), this_scope, n_cells, n_pos_defaults, n_kw_defaults);
    } else {
        kr_emit_bc_make_function(E(comp), this_scope, n_pos_defaults, n_kw_defaults);
    }
}

// Parameter pieces common to def and lambda parameter lists.
struct param_parts_t {
    kr_parse_node_t name;    // identifier or NULL (bare *)
    kr_parse_node_t deflt;   // default value or NULL
    int kind;                // 0 plain, 1 star, 2 double star
};

param_parts_t param_parts(kr_parse_node_t pn) {
    param_parts_t p = {KR_PARSE_NODE_NULL, KR_PARSE_NODE_NULL, 0};
    if (kr_parse_node_is_id(pn)) {
        p.name = pn;
        return p;
    }
    pns_t *pns = as_struct(pn);
    switch (kr_parse_node_struct_kind(pns)) {
        case RULE_typedargslist_name:
            p.name = pns->nodes[0];
            p.deflt = pns->nodes[2];
            break;
        case RULE_varargslist_name:
            p.name = pns->nodes[0];
            p.deflt = pns->nodes[1];
            break;
        case RULE_typedargslist_star:
            p.kind = 1;
            if (is_struct_kind(pns->nodes[0], RULE_tfpdef)) {
                p.name = as_struct(pns->nodes[0])->nodes[0];
            } else {
                p.name = pns->nodes[0];
            }
            break;
        case RULE_varargslist_star:
            p.kind = 1;
            p.name = pns->nodes[0];
            break;
        default: // typedargslist_dbl_star, varargslist_dbl_star
            p.kind = 2;
            p.name = pns->nodes[0];
            break;
    }
    return p;
}

// Compiles one parameter's default (in the enclosing scope).
void compile_param_default(compiler_t *comp, kr_parse_node_t pn) {
    param_parts_t p = param_parts(pn);
    if (p.kind == 1) {
        comp->have_star = true;
        return;
    }
    if (p.kind == 2) {
        return;
    }
    if (kr_parse_node_is_null(p.deflt)) {
        if (!comp->have_star && comp->num_default_params > 0) {
            syntax_error(comp, pn, KR_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (comp->have_star) {
        // A keyword-only default: the first one packs the positional
        // defaults so far and starts the dict.
        if (comp->num_dict_params == 0) {
            if (comp->num_default_params > 0) {
                kr_emit_bc_build(E(comp), comp->num_default_params, KR_EMIT_BUILD_TUPLE);
            } else {
                kr_emit_bc_load_null(E(comp));
            }
            kr_emit_bc_build(E(comp), 0, KR_EMIT_BUILD_MAP);
        }
        compile_node(comp, p.deflt);
        kr_emit_bc_load_const_str(E(comp), leaf_qstr(p.name));
        kr_emit_bc_store_map(E(comp));
        comp->num_dict_params++;
    } else {
        compile_node(comp, p.deflt);
        comp->num_default_params++;
    }
}

// Defaults, closure cells and the function object for a def or lambda whose
// scope is [scope] and parameter list [pn_params] of rule [list_rule].
void compile_function_object(compiler_t *comp, scope_t *scope, kr_parse_node_t pn_params, unsigned list_rule) {
    uint8_t saved_have_star = comp->have_star;
    uint16_t saved_dict = comp->num_dict_params, saved_default = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    kr_parse_node_t *params;
    size_t n = extract_list(&pn_params, list_rule, &params);
    for (size_t i = 0; i < n && !has_error(comp); ++i) {
        compile_param_default(comp, params[i]);
    }
    if (!has_error(comp)) {
        if (comp->num_dict_params == 0 && comp->num_default_params > 0) {
            kr_emit_bc_build(E(comp), comp->num_default_params, KR_EMIT_BUILD_TUPLE);
            kr_emit_bc_load_null(E(comp));
        }
        if (comp->pass == KR_PASS_SCOPE) {
            scope->num_def_pos_args = comp->num_default_params;
            if (comp->num_dict_params > 0) {
                scope->scope_flags |= SCOPE_FLAG_DEFKWARGS;
            }
        }
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }
    comp->have_star = saved_have_star;
    comp->num_dict_params = saved_dict;
    comp->num_default_params = saved_default;
}

// Makes the function of a funcdef node and returns its scope (null on error).
scope_t *compile_funcdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options) {
    if (comp->pass == KR_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_FUNCTION, reinterpret_cast<kr_parse_node_t>(pns), emit_options);
        pns->nodes[4] = reinterpret_cast<kr_parse_node_t>(s);
    }
    scope_t *scope = node_scope(pns->nodes[4]);
    if (scope == nullptr) {
        return nullptr;
    }
    compile_function_object(comp, scope, pns->nodes[1], RULE_typedargslist);
    return scope;
}

void compile_funcdef(compiler_t *comp, pns_t *pns) {
    if (compile_funcdef_helper(comp, pns, KR_EMIT_OPT_BYTECODE) != nullptr) {
        compile_store_id(comp, leaf_qstr(pns->nodes[0]));
    }
}

void compile_lambdef(compiler_t *comp, pns_t *pns) {
    if (comp->pass == KR_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_LAMBDA, reinterpret_cast<kr_parse_node_t>(pns), KR_EMIT_OPT_BYTECODE);
        pns->nodes[2] = reinterpret_cast<kr_parse_node_t>(s);
    }
    scope_t *scope = node_scope(pns->nodes[2]);
    if (scope != nullptr) {
        compile_function_object(comp, scope, pns->nodes[0], RULE_varargslist);
    }
}

// Makes the class object of a classdef node; returns false on error.
bool compile_classdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options) {
    if (comp->pass == KR_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_CLASS, reinterpret_cast<kr_parse_node_t>(pns), emit_options);
        pns->nodes[3] = reinterpret_cast<kr_parse_node_t>(s);
    }
    scope_t *cscope = node_scope(pns->nodes[3]);
    if (cscope == nullptr) {
        return false;
    }
    kr_emit_bc_load_build_class(E(comp));
    close_over_variables_etc(comp, cscope, 0, 0);
    kr_emit_bc_load_const_str(E(comp), leaf_qstr(pns->nodes[0]));
    kr_parse_node_t args = pns->nodes[1];
    if (is_struct_kind(args, RULE_classdef_2)) {
        // "class A():" - empty parentheses.
        args = as_struct(args)->nodes[0];
    }
    compile_trailer_paren_helper(comp, args, false, 2);
    return true;
}

void compile_classdef(compiler_t *comp, pns_t *pns) {
    if (compile_classdef_helper(comp, pns, KR_EMIT_OPT_BYTECODE)) {
        compile_store_id(comp, leaf_qstr(pns->nodes[0]));
    }
}

void compile_decorated(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t *decorators;
    size_t n = extract_list(&pns->nodes[0], RULE_decorators, &decorators);
    size_t n_ordinary = 0;
    uint16_t emit_options = KR_EMIT_OPT_BYTECODE;
    for (size_t i = 0; i < n; ++i) {
        pns_t *dec = as_struct(decorators[i]);
        kr_parse_node_t *names;
        size_t n_names = extract_list(&dec->nodes[0], RULE_dotted_name, &names);
        if (n_names == 2 && leaf_qstr(names[0]) == KR_QSTR_korvane) {
            // Emitter choice; bytecode is the only emitter there is.
            if (leaf_qstr(names[1]) != KR_QSTR_bytecode) {
                syntax_error(comp, decorators[i], KR_ERROR_TEXT("invalid korvane decorator"));
                return;
            }
            continue;
        }
        compile_load_id(comp, leaf_qstr(names[0]));
        for (size_t j = 1; j < n_names; ++j) {
            kr_emit_bc_attr(E(comp), leaf_qstr(names[j]), KR_EMIT_LOAD);
        }
        if (!kr_parse_node_is_null(dec->nodes[1])) {
            compile_trailer_paren_helper(comp, as_struct(dec->nodes[1])->nodes[0], false, 0);
        }
        ++n_ordinary;
    }

    pns_t *body = as_struct(pns->nodes[1]);
    qstr name;
    switch (kr_parse_node_struct_kind(body)) {
        case RULE_classdef:
            if (!compile_classdef_helper(comp, body, emit_options)) {
                return;
            }
            name = leaf_qstr(body->nodes[0]);
            break;
        case RULE_funcdef:
            if (compile_funcdef_helper(comp, body, emit_options) == nullptr) {
                return;
            }
            name = leaf_qstr(body->nodes[0]);
            break;
        default: { // async_funcdef
            pns_t *fn = as_struct(body->nodes[0]);
            scope_t *s = compile_funcdef_helper(comp, fn, emit_options);
            if (s == nullptr) {
                return;
            }
            if (comp->pass == KR_PASS_SCOPE) {
                s->scope_flags |= SCOPE_FLAG_GENERATOR | SCOPE_FLAG_ASYNC;
            }
            name = leaf_qstr(fn->nodes[0]);
            break;
        }
    }
    for (size_t i = 0; i < n_ordinary; ++i) {
        kr_emit_bc_call_function(E(comp), 1, 0, 0);
    }
    compile_store_id(comp, name);
}

// ---- assignment ------------------------------------------------------------------

bool is_comprehension(kr_parse_node_t pn_testlist_comp) {
    if (!is_struct_kind(pn_testlist_comp, RULE_testlist_comp)) {
        return false;
    }
    pns_t *pns = as_struct(pn_testlist_comp);
    return num_nodes(pns) == 2 && is_struct_kind(pns->nodes[1], RULE_comp_for);
}

void c_assign_tuple(compiler_t *comp, kr_parse_node_t *items, size_t n) {
    size_t star = n;
    for (size_t i = 0; i < n; ++i) {
        if (is_struct_kind(items[i], RULE_star_expr)) {
            if (star != n) {
                syntax_error(comp, items[i], KR_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star = i;
        }
    }
    if (star == n) {
        kr_emit_bc_unpack_sequence(E(comp), n);
    } else {
        // UNPACK_EX packs both counts into one byte each.
        if (star > 255 || n - 1 - star > 255) {
            syntax_error(comp, items[star], KR_ERROR_TEXT("too many expressions in star-unpacking assignment"));
            return;
        }
        kr_emit_bc_unpack_ex(E(comp), star, n - 1 - star);
    }
    for (size_t i = 0; i < n; ++i) {
        if (i == star) {
            c_assign(comp, as_struct(items[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, items[i], ASSIGN_STORE);
        }
    }
}

// Splits an atom_expr_normal into atom and trailers.
size_t atom_expr_trailers(pns_t *pns, kr_parse_node_t **trailers) {
    return extract_list(&pns->nodes[1], RULE_atom_expr_trailers, trailers);
}

void c_assign_atom_expr(compiler_t *comp, pns_t *pns, assign_kind_t kind) {
    kr_parse_node_t *trailers;
    size_t n = atom_expr_trailers(pns, &trailers);
    kr_parse_node_t last = trailers[n - 1];
    if (kind != ASSIGN_AUG_STORE) {
        compile_atom_expr(comp, pns->nodes[0], trailers, n - 1);
    }
    if (is_struct_kind(last, RULE_trailer_bracket)) {
        if (kind == ASSIGN_AUG_STORE) {
            kr_emit_bc_rot_three(E(comp));
            kr_emit_bc_subscr(E(comp), KR_EMIT_STORE);
        } else {
            compile_node(comp, as_struct(last)->nodes[0]);
            if (kind == ASSIGN_AUG_LOAD) {
                kr_emit_bc_dup_top_two(E(comp));
                kr_emit_bc_subscr(E(comp), KR_EMIT_LOAD);
            } else {
                kr_emit_bc_subscr(E(comp), KR_EMIT_STORE);
            }
        }
    } else if (is_struct_kind(last, RULE_trailer_period)) {
        qstr attr = leaf_qstr(as_struct(last)->nodes[0]);
        if (kind == ASSIGN_AUG_LOAD) {
            kr_emit_bc_dup_top(E(comp));
            kr_emit_bc_attr(E(comp), attr, KR_EMIT_LOAD);
        } else {
            if (kind == ASSIGN_AUG_STORE) {
                kr_emit_bc_rot_two(E(comp));
            }
            kr_emit_bc_attr(E(comp), attr, KR_EMIT_STORE);
        }
    } else {
        syntax_error(comp, reinterpret_cast<kr_parse_node_t>(pns), KR_ERROR_TEXT("can't assign to expression"));
    }
}

void c_assign(compiler_t *comp, kr_parse_node_t pn, assign_kind_t kind) {
    kr_cstack_check();
    if (kr_parse_node_is_id(pn)) {
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, leaf_qstr(pn));
        } else {
            compile_store_id(comp, leaf_qstr(pn));
        }
        return;
    }
    if (!kr_parse_node_is_struct(pn)) {
        syntax_error(comp, pn, KR_ERROR_TEXT("can't assign to literal"));
        return;
    }
    pns_t *pns = as_struct(pn);
    unsigned rule = kr_parse_node_struct_kind(pns);
    if (rule == RULE_atom_expr_normal) {
        c_assign_atom_expr(comp, pns, kind);
        return;
    }
    if (kind != ASSIGN_STORE) {
        // Augmented assignment needs a single target.
        syntax_error(comp, pn, KR_ERROR_TEXT("illegal expression for augmented assignment"));
        return;
    }
    switch (rule) {
        case RULE_testlist_star_expr:
        case RULE_exprlist:
            c_assign_tuple(comp, pns->nodes, num_nodes(pns));
            return;
        case RULE_atom_paren:
            if (kr_parse_node_is_null(pns->nodes[0]) || is_comprehension(pns->nodes[0])) {
                break;
            }
            // A parenthesised target list: (a, b) or (a,).
            c_assign_tuple(comp, as_struct(pns->nodes[0])->nodes, num_nodes(as_struct(pns->nodes[0])));
            return;
        case RULE_atom_bracket:
            if (kr_parse_node_is_null(pns->nodes[0])) {
                kr_emit_bc_unpack_sequence(E(comp), 0);
                return;
            }
            if (is_comprehension(pns->nodes[0])) {
                break;
            }
            if (is_struct_kind(pns->nodes[0], RULE_testlist_comp)) {
                c_assign_tuple(comp, as_struct(pns->nodes[0])->nodes, num_nodes(as_struct(pns->nodes[0])));
            } else {
                c_assign_tuple(comp, &pns->nodes[0], 1);
            }
            return;
        case RULE_star_expr:
            syntax_error(comp, pn, KR_ERROR_TEXT("starred assignment target must be in a list or tuple"));
            return;
        default:
            break;
    }
    syntax_error(comp, pn, KR_ERROR_TEXT("can't assign to expression"));
}

void compile_expr_stmt(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t target = pns->nodes[0];
    kr_parse_node_t rhs = pns->nodes[1];
    if (kr_parse_node_is_null(rhs)) {
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, KR_QSTR___repl_print__);
            compile_node(comp, target);
            kr_emit_bc_call_function(E(comp), 1, 0, 0);
            kr_emit_bc_pop_top(E(comp));
        } else if ((kr_parse_node_is_leaf(target) && !kr_parse_node_is_id(target)) ||
                   is_struct_kind(target, RULE_const_object)) {
            // A lonely constant does nothing.
        } else {
            compile_node(comp, target);
            kr_emit_bc_pop_top(E(comp));
        }
        return;
    }
    if (is_struct_kind(rhs, RULE_annassign)) {
        pns_t *ann = as_struct(rhs);
        if (kr_parse_node_is_null(ann->nodes[1])) {
            // "x: T" binds nothing but makes x local to a function.
            if (comp->pass == KR_PASS_SCOPE && comp->scope_cur->kind == SCOPE_FUNCTION && kr_parse_node_is_id(target)) {
                kr_emit_common_get_id_for_modification(comp->scope_cur, leaf_qstr(target));
            }
            return;
        }
        compile_node(comp, ann->nodes[1]);
        c_assign(comp, target, ASSIGN_STORE);
        return;
    }
    if (is_struct_kind(rhs, RULE_expr_stmt_augassign)) {
        pns_t *aug = as_struct(rhs);
        c_assign(comp, target, ASSIGN_AUG_LOAD);
        compile_node(comp, aug->nodes[1]);
        unsigned op = static_cast<unsigned>(kr_parse_node_leaf_arg(aug->nodes[0])) - 62;
        kr_emit_bc_binary_op(E(comp), op);
        c_assign(comp, target, ASSIGN_AUG_STORE);
        return;
    }
    if (is_struct_kind(rhs, RULE_expr_stmt_assign_list)) {
        pns_t *list = as_struct(rhs);
        size_t n = num_nodes(list);
        compile_node(comp, list->nodes[n - 1]);
        kr_emit_bc_dup_top(E(comp));
        c_assign(comp, target, ASSIGN_STORE);
        for (size_t i = 0; i + 1 < n; ++i) {
            if (i + 2 < n) {
                kr_emit_bc_dup_top(E(comp));
            }
            c_assign(comp, list->nodes[i], ASSIGN_STORE);
        }
        return;
    }
    // Plain assignment; a, b = c, d swaps without a tuple.
    if (is_struct_kind(target, RULE_testlist_star_expr) && is_struct_kind(rhs, RULE_testlist_star_expr)) {
        pns_t *l = as_struct(target), *r = as_struct(rhs);
        if (num_nodes(l) == 2 && num_nodes(r) == 2 && !is_struct_kind(l->nodes[0], RULE_star_expr) &&
            !is_struct_kind(l->nodes[1], RULE_star_expr) && !is_struct_kind(r->nodes[0], RULE_star_expr) &&
            !is_struct_kind(r->nodes[1], RULE_star_expr)) {
            compile_node(comp, r->nodes[0]);
            compile_node(comp, r->nodes[1]);
            kr_emit_bc_rot_two(E(comp));
            c_assign(comp, l->nodes[0], ASSIGN_STORE);
            c_assign(comp, l->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    compile_node(comp, rhs);
    c_assign(comp, target, ASSIGN_STORE);
}

// name := value, from a namedexpr_test or from a call argument; [pn] is the
// whole expression, for error lines.
void compile_assignment_expr(compiler_t *comp, kr_parse_node_t pn, kr_parse_node_t target, kr_parse_node_t value) {
    if (!kr_parse_node_is_id(target)) {
        syntax_error(comp, pn, KR_ERROR_TEXT("can't assign to expression"));
        return;
    }
    qstr q = leaf_qstr(target);
    scope_t *scope = comp->scope_cur;
    if (comp->pass == KR_PASS_SCOPE && scope_is_comp_like(scope->kind)) {
        // The name belongs to the scope around the comprehension.
        id_info_t *id_parent = kr_emit_common_get_id_for_modification(scope->parent, q);
        id_info_t *id = scope_find_or_add_id(scope, q, ID_INFO_KIND_UNDECIDED);
        if (id_parent->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        } else {
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                id->kind = ID_INFO_KIND_UNDECIDED;
            }
            if (scope->parent->kind == SCOPE_MODULE) {
                declare_global(comp, pn, id);
            } else {
                declare_nonlocal(comp, pn, scope, id);
            }
        }
    }
    compile_node(comp, value);
    kr_emit_bc_dup_top(E(comp));
    compile_store_id(comp, q);
}

void compile_namedexpr(compiler_t *comp, pns_t *pns) {
    compile_assignment_expr(comp, reinterpret_cast<kr_parse_node_t>(pns), pns->nodes[0], pns->nodes[1]);
}

// ---- deletion ----------------------------------------------------------------------

void c_del_target(compiler_t *comp, kr_parse_node_t pn) {
    if (kr_parse_node_is_id(pn)) {
        compile_delete_id(comp, leaf_qstr(pn));
        return;
    }
    if (is_struct_kind(pn, RULE_atom_expr_normal)) {
        pns_t *pns = as_struct(pn);
        kr_parse_node_t *trailers;
        size_t n = atom_expr_trailers(pns, &trailers);
        kr_parse_node_t last = trailers[n - 1];
        if (is_struct_kind(last, RULE_trailer_bracket)) {
            compile_atom_expr(comp, pns->nodes[0], trailers, n - 1);
            compile_node(comp, as_struct(last)->nodes[0]);
            kr_emit_bc_subscr(E(comp), KR_EMIT_DELETE);
            return;
        }
        if (is_struct_kind(last, RULE_trailer_period)) {
            compile_atom_expr(comp, pns->nodes[0], trailers, n - 1);
            kr_emit_bc_attr(E(comp), leaf_qstr(as_struct(last)->nodes[0]), KR_EMIT_DELETE);
            return;
        }
    } else if (is_struct_kind(pn, RULE_atom_paren)) {
        kr_parse_node_t inner = as_struct(pn)->nodes[0];
        if (is_struct_kind(inner, RULE_testlist_comp) && !is_comprehension(inner)) {
            pns_t *list = as_struct(inner);
            for (size_t i = 0; i < num_nodes(list); ++i) {
                c_del_target(comp, list->nodes[i]);
            }
            return;
        }
    }
    syntax_error(comp, pn, KR_ERROR_TEXT("can't delete expression"));
}

void compile_del_stmt(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t *targets;
    size_t n = extract_list(&pns->nodes[0], RULE_exprlist, &targets);
    for (size_t i = 0; i < n; ++i) {
        c_del_target(comp, targets[i]);
    }
}

// ---- simple statements ----------------------------------------------------------------

void compile_break_continue(compiler_t *comp, pns_t *pns, bool is_break) {
    uint16_t label = is_break ? comp->break_label : comp->continue_label;
    if (label == NO_LABEL) {
        syntax_error(comp, reinterpret_cast<kr_parse_node_t>(pns),
                     is_break ? KR_ERROR_TEXT("'break' outside loop") : KR_ERROR_TEXT("'continue' outside loop"));
        return;
    }
    kr_emit_bc_unwind_jump(E(comp), label, comp->cur_except_level - comp->break_continue_except_level);
}

void compile_return_stmt(compiler_t *comp, pns_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        syntax_error(comp, reinterpret_cast<kr_parse_node_t>(pns), KR_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (kr_parse_node_is_null(pns->nodes[0])) {
        kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    kr_emit_bc_return_value(E(comp));
}

void compile_raise_stmt(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t arg = pns->nodes[0];
    if (kr_parse_node_is_null(arg)) {
        kr_emit_bc_raise_varargs(E(comp), 0);
    } else if (is_struct_kind(arg, RULE_raise_stmt_arg)) {
        compile_node(comp, as_struct(arg)->nodes[0]);
        compile_node(comp, as_struct(arg)->nodes[1]);
        kr_emit_bc_raise_varargs(E(comp), 2);
    } else {
        compile_node(comp, arg);
        kr_emit_bc_raise_varargs(E(comp), 1);
    }
}

void compile_import_name(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t *names;
    size_t n = extract_list(&pns->nodes[0], RULE_dotted_as_names, &names);
    for (size_t i = 0; i < n; ++i) {
        kr_parse_node_t dotted = names[i];
        kr_parse_node_t as_name = KR_PARSE_NODE_NULL;
        if (is_struct_kind(dotted, RULE_dotted_as_name)) {
            as_name = as_struct(dotted)->nodes[1];
            dotted = as_struct(dotted)->nodes[0];
        }
        kr_emit_bc_load_const_small_int(E(comp), 0);
        kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
        kr_emit_bc_import(E(comp), dotted_name_qstr(dotted), KR_EMIT_IMPORT_NAME);
        kr_parse_node_t *parts;
        size_t n_parts = extract_list(&dotted, RULE_dotted_name, &parts);
        if (kr_parse_node_is_null(as_name)) {
            compile_store_id(comp, leaf_qstr(parts[0]));
        } else {
            for (size_t j = 1; j < n_parts; ++j) {
                kr_emit_bc_attr(E(comp), leaf_qstr(parts[j]), KR_EMIT_LOAD);
            }
            compile_store_id(comp, leaf_qstr(as_name));
        }
    }
}

size_t count_dots(kr_parse_node_t pn) {
    if (kr_parse_node_is_token_kind(pn, KR_TOKEN_ELLIPSIS)) {
        return 3;
    }
    if (kr_parse_node_is_token(pn)) {
        return 1;
    }
    kr_parse_node_t *dots;
    size_t n = extract_list(&pn, RULE_one_or_more_period_or_ellipsis, &dots);
    size_t level = 0;
    for (size_t i = 0; i < n; ++i) {
        level += kr_parse_node_is_token_kind(dots[i], KR_TOKEN_ELLIPSIS) ? 3 : 1;
    }
    return level;
}

void compile_import_from(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t from = pns->nodes[0];
    size_t level = 0;
    qstr module = KR_QSTR_;
    if (is_struct_kind(from, RULE_import_from_2b)) {
        level = count_dots(as_struct(from)->nodes[0]);
        module = dotted_name_qstr(as_struct(from)->nodes[1]);
    } else if (kr_parse_node_is_token(from) || is_struct_kind(from, RULE_one_or_more_period_or_ellipsis)) {
        level = count_dots(from);
    } else {
        module = dotted_name_qstr(from);
    }

    if (kr_parse_node_is_token_kind(pns->nodes[1], KR_TOKEN_OP_STAR)) {
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            syntax_error(comp, reinterpret_cast<kr_parse_node_t>(pns), KR_ERROR_TEXT("import * not at module level"));
            return;
        }
        kr_emit_bc_load_const_small_int(E(comp), static_cast<kr_int_t>(level));
        kr_emit_bc_load_const_str(E(comp), KR_QSTR__0x2a_);
        kr_emit_bc_build(E(comp), 1, KR_EMIT_BUILD_TUPLE);
        kr_emit_bc_import(E(comp), module, KR_EMIT_IMPORT_NAME);
        kr_emit_bc_import(E(comp), KR_QSTR_NULL, KR_EMIT_IMPORT_STAR);
        return;
    }
    kr_parse_node_t *names;
    size_t n = extract_list(&pns->nodes[1], RULE_import_as_names, &names);
    kr_emit_bc_load_const_small_int(E(comp), static_cast<kr_int_t>(level));
    for (size_t i = 0; i < n; ++i) {
        kr_emit_bc_load_const_str(E(comp), leaf_qstr(as_struct(names[i])->nodes[0]));
    }
    kr_emit_bc_build(E(comp), n, KR_EMIT_BUILD_TUPLE);
    kr_emit_bc_import(E(comp), module, KR_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; ++i) {
        pns_t *item = as_struct(names[i]);
        qstr name = leaf_qstr(item->nodes[0]);
        kr_emit_bc_import(E(comp), name, KR_EMIT_IMPORT_FROM);
        compile_store_id(comp, kr_parse_node_is_null(item->nodes[1]) ? name : leaf_qstr(item->nodes[1]));
    }
    kr_emit_bc_pop_top(E(comp));
}

void compile_assert_stmt(compiler_t *comp, pns_t *pns) {
    unsigned l_ok = new_label(comp);
    c_if_cond(comp, pns->nodes[0], true, l_ok);
    kr_emit_bc_load_global(E(comp), KR_QSTR_AssertionError, KR_EMIT_GLOBAL_GLOBAL);
    if (!kr_parse_node_is_null(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        kr_emit_bc_call_function(E(comp), 1, 0, 0);
    }
    kr_emit_bc_raise_varargs(E(comp), 1);
    kr_emit_bc_label_assign(E(comp), l_ok);
}

// ---- conditions and control flow ---------------------------------------------------------

void c_if_cond(compiler_t *comp, kr_parse_node_t pn, bool jump_if, unsigned label) {
    kr_cstack_check();
    if (kr_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            kr_emit_bc_jump(E(comp), label);
        }
        return;
    }
    if (kr_parse_node_is_const_true(pn)) {
        if (jump_if) {
            kr_emit_bc_jump(E(comp), label);
        }
        return;
    }
    if (kr_parse_node_is_struct(pn)) {
        pns_t *pns = as_struct(pn);
        unsigned rule = kr_parse_node_struct_kind(pns);
        size_t n = num_nodes(pns);
        if (rule == RULE_or_test || rule == RULE_and_test) {
            // "or" jumping when true (and "and" jumping when false) passes
            // the same jump to every operand; otherwise all but the last
            // skip past it with the inverted sense.
            bool same = (rule == RULE_or_test) == jump_if;
            if (same) {
                for (size_t i = 0; i < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                unsigned l_skip = new_label(comp);
                for (size_t i = 0; i + 1 < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], !jump_if, l_skip);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                kr_emit_bc_label_assign(E(comp), l_skip);
            }
            return;
        }
        if (rule == RULE_not_test_2) {
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    compile_node(comp, pn);
    kr_emit_bc_pop_jump_if(E(comp), jump_if, label);
}

void compile_if_stmt(compiler_t *comp, pns_t *pns) {
    unsigned l_end = new_label(comp);
    kr_parse_node_t *elifs;
    size_t n_elif = extract_list(&pns->nodes[2], RULE_if_stmt_elif_list, &elifs);
    bool has_else = !kr_parse_node_is_null(pns->nodes[3]);

    if (!kr_parse_node_is_const_false(pns->nodes[0])) {
        unsigned l_fail = new_label(comp);
        c_if_cond(comp, pns->nodes[0], false, l_fail);
        compile_node(comp, pns->nodes[1]);
        if (kr_parse_node_is_const_true(pns->nodes[0])) {
            kr_emit_bc_label_assign(E(comp), l_end);
            return;
        }
        if (n_elif > 0 || has_else) {
            kr_emit_bc_jump(E(comp), l_end);
        }
        kr_emit_bc_label_assign(E(comp), l_fail);
    }
    for (size_t i = 0; i < n_elif; ++i) {
        pns_t *elif = as_struct(elifs[i]);
        if (kr_parse_node_is_const_false(elif->nodes[0])) {
            continue;
        }
        kr_emit_bc_set_source_line(E(comp), elif->source_line);
        unsigned l_fail = new_label(comp);
        c_if_cond(comp, elif->nodes[0], false, l_fail);
        compile_node(comp, elif->nodes[1]);
        if (kr_parse_node_is_const_true(elif->nodes[0])) {
            kr_emit_bc_label_assign(E(comp), l_end);
            return;
        }
        if (i + 1 < n_elif || has_else) {
            kr_emit_bc_jump(E(comp), l_end);
        }
        kr_emit_bc_label_assign(E(comp), l_fail);
    }
    compile_node(comp, pns->nodes[3]);
    kr_emit_bc_label_assign(E(comp), l_end);
}

void compile_while_stmt(compiler_t *comp, pns_t *pns) {
    loop_saved_t saved = start_loop(comp, false);
    unsigned l_break = break_target(comp);
    unsigned l_continue = comp->continue_label;
    if (!kr_parse_node_is_const_false(pns->nodes[0])) {
        unsigned l_top = new_label(comp);
        if (!kr_parse_node_is_const_true(pns->nodes[0])) {
            kr_emit_bc_jump(E(comp), l_continue);
        }
        kr_emit_bc_label_assign(E(comp), l_top);
        compile_node(comp, pns->nodes[1]);
        kr_emit_bc_label_assign(E(comp), l_continue);
        c_if_cond(comp, pns->nodes[0], true, l_top);
    }
    end_loop(comp, saved);
    compile_node(comp, pns->nodes[2]);
    kr_emit_bc_label_assign(E(comp), l_break);
}

// for x in range(start, end, step) counting on the stack, without an iterator.
void compile_for_range(compiler_t *comp, kr_parse_node_t target, kr_parse_node_t start, kr_parse_node_t end,
                       kr_parse_node_t step, kr_parse_node_t body, kr_parse_node_t pn_else) {
    loop_saved_t saved = start_loop(comp, false);
    unsigned l_break = break_target(comp);
    unsigned l_continue = comp->continue_label;
    unsigned l_top = new_label(comp);
    unsigned l_entry = new_label(comp);
    bool end_on_stack = !kr_parse_node_is_small_int(end);
    if (end_on_stack) {
        compile_node(comp, end);
    }
    compile_node(comp, start);
    kr_emit_bc_jump(E(comp), l_entry);
    kr_emit_bc_label_assign(E(comp), l_top);
    kr_emit_bc_dup_top(E(comp));
    c_assign(comp, target, ASSIGN_STORE);
    compile_node(comp, body);
    kr_emit_bc_label_assign(E(comp), l_continue);
    compile_node(comp, step);
    kr_emit_bc_binary_op(E(comp), KR_BINARY_OP_INPLACE_ADD);
    kr_emit_bc_label_assign(E(comp), l_entry);
    if (end_on_stack) {
        kr_emit_bc_dup_top_two(E(comp));
        kr_emit_bc_rot_two(E(comp));
    } else {
        kr_emit_bc_dup_top(E(comp));
        compile_node(comp, end);
    }
    bool step_negative = kr_parse_node_leaf_small_int(step) < 0;
    kr_emit_bc_binary_op(E(comp), step_negative ? KR_BINARY_OP_MORE : KR_BINARY_OP_LESS);
    kr_emit_bc_pop_jump_if(E(comp), true, l_top);
    end_loop(comp, saved);

    unsigned n_pop = end_on_stack ? 2 : 1;
    unsigned l_end = 0;
    if (!kr_parse_node_is_null(pn_else)) {
        l_end = new_label(comp);
        for (unsigned i = 0; i < n_pop; ++i) {
            kr_emit_bc_pop_top(E(comp));
        }
        compile_node(comp, pn_else);
        kr_emit_bc_jump(E(comp), l_end);
        // A break arrives with the counter (and end) still on the stack.
        kr_emit_bc_adjust_stack_size(E(comp), static_cast<int>(n_pop));
    }
    kr_emit_bc_label_assign(E(comp), l_break);
    for (unsigned i = 0; i < n_pop; ++i) {
        kr_emit_bc_pop_top(E(comp));
    }
    if (!kr_parse_node_is_null(pn_else)) {
        kr_emit_bc_label_assign(E(comp), l_end);
    }
}

// Recognises for NAME in range(...) with one to three plain arguments and a
// non-zero constant step; fills start, end and step on success.
bool match_for_range(pns_t *pns, kr_parse_node_t *start, kr_parse_node_t *end, kr_parse_node_t *step) {
    if (!kr_parse_node_is_id(pns->nodes[0]) || !is_struct_kind(pns->nodes[1], RULE_atom_expr_normal)) {
        return false;
    }
    pns_t *call = as_struct(pns->nodes[1]);
    if (!kr_parse_node_is_id(call->nodes[0]) || leaf_qstr(call->nodes[0]) != KR_QSTR_range ||
        !is_struct_kind(call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    kr_parse_node_t arglist = as_struct(call->nodes[1])->nodes[0];
    if (kr_parse_node_is_null(arglist)) {
        return false;
    }
    kr_parse_node_t *args;
    size_t n = extract_list(&arglist, RULE_arglist, &args);
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (is_struct_kind(args[i], RULE_arglist_star) || is_struct_kind(args[i], RULE_arglist_dbl_star) ||
            is_struct_kind(args[i], RULE_argument)) {
            return false;
        }
    }
    *start = kr_parse_node_new_small_int(0);
    *step = kr_parse_node_new_small_int(1);
    if (n == 1) {
        *end = args[0];
    } else {
        *start = args[0];
        *end = args[1];
    }
    if (n == 3) {
        if (!kr_parse_node_is_small_int(args[2]) || kr_parse_node_leaf_small_int(args[2]) == 0) {
            return false;
        }
        *step = args[2];
    }
    return true;
}

void compile_for_stmt(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t start, end, step;
    if (match_for_range(pns, &start, &end, &step)) {
        compile_for_range(comp, pns->nodes[0], start, end, step, pns->nodes[2], pns->nodes[3]);
        return;
    }
    loop_saved_t saved = start_loop(comp, true);
    unsigned l_break = break_target(comp);
    unsigned l_continue = comp->continue_label;
    unsigned l_pop = new_label(comp);
    compile_node(comp, pns->nodes[1]);
    kr_emit_bc_get_iter(E(comp), true);
    kr_emit_bc_label_assign(E(comp), l_continue);
    kr_emit_bc_for_iter(E(comp), l_pop);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    kr_emit_bc_jump(E(comp), l_continue);
    kr_emit_bc_label_assign(E(comp), l_pop);
    kr_emit_bc_for_iter_end(E(comp));
    end_loop(comp, saved);
    compile_node(comp, pns->nodes[3]);
    kr_emit_bc_label_assign(E(comp), l_break);
}

// ---- exceptions ---------------------------------------------------------------------------

void compile_try_except(compiler_t *comp, kr_parse_node_t pn_body, size_t n_except, kr_parse_node_t *excepts,
                        kr_parse_node_t pn_else) {
    unsigned l_handler = new_label(comp);
    unsigned l_else = new_label(comp);
    increase_except_level(comp, l_handler, KR_EMIT_SETUP_EXCEPT);
    compile_node(comp, pn_body);
    kr_emit_bc_pop_except_jump(E(comp), l_else);
    kr_emit_bc_label_assign(E(comp), l_handler);
    kr_emit_bc_start_except_handler(E(comp));

    unsigned l_done = new_label(comp);
    for (size_t i = 0; i < n_except; ++i) {
        pns_t *clause = as_struct(excepts[i]);
        kr_emit_bc_set_source_line(E(comp), clause->source_line);
        unsigned l_next = new_label(comp);
        qstr name = KR_QSTR_NULL;
        unsigned l_cleanup = 0;
        if (kr_parse_node_is_null(clause->nodes[0])) {
            if (i + 1 < n_except) {
                syntax_error(comp, excepts[i], KR_ERROR_TEXT("default 'except' must be last"));
                return;
            }
            kr_emit_bc_pop_top(E(comp));
        } else {
            kr_parse_node_t pn_type = clause->nodes[0];
            if (is_struct_kind(pn_type, RULE_try_stmt_as_name)) {
                name = leaf_qstr(as_struct(pn_type)->nodes[1]);
                pn_type = as_struct(pn_type)->nodes[0];
            }
            kr_emit_bc_dup_top(E(comp));
            compile_node(comp, pn_type);
            kr_emit_bc_binary_op(E(comp), KR_BINARY_OP_EXCEPTION_MATCH);
            kr_emit_bc_pop_jump_if(E(comp), false, l_next);
            if (name != KR_QSTR_NULL) {
                compile_store_id(comp, name);
                l_cleanup = new_label(comp);
                increase_except_level(comp, l_cleanup, KR_EMIT_SETUP_FINALLY);
            } else {
                kr_emit_bc_pop_top(E(comp));
            }
        }
        compile_node(comp, clause->nodes[1]);
        if (name != KR_QSTR_NULL) {
            // The name is cleared however the handler body is left.
            kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
            kr_emit_bc_label_assign(E(comp), l_cleanup);
            kr_emit_bc_adjust_stack_size(E(comp), 1);
            kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            kr_emit_bc_adjust_stack_size(E(comp), -1);
            decrease_except_level(comp);
        }
        kr_emit_bc_pop_except_jump(E(comp), l_done);
        kr_emit_bc_label_assign(E(comp), l_next);
        kr_emit_bc_adjust_stack_size(E(comp), 1);
    }
    decrease_except_level(comp);
    kr_emit_bc_end_except_handler(E(comp));
    kr_emit_bc_label_assign(E(comp), l_else);
    compile_node(comp, pn_else);
    kr_emit_bc_label_assign(E(comp), l_done);
}

void compile_try_finally(compiler_t *comp, kr_parse_node_t pn_body, size_t n_except, kr_parse_node_t *excepts,
                         kr_parse_node_t pn_else, kr_parse_node_t pn_finally) {
    unsigned l_finally = new_label(comp);
    increase_except_level(comp, l_finally, KR_EMIT_SETUP_FINALLY);
    if (n_except == 0) {
        kr_emit_bc_adjust_stack_size(E(comp), 3);
        compile_node(comp, pn_body);
        kr_emit_bc_adjust_stack_size(E(comp), -3);
    } else {
        compile_try_except(comp, pn_body, n_except, excepts, pn_else);
    }
    kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
    kr_emit_bc_label_assign(E(comp), l_finally);
    kr_emit_bc_adjust_stack_size(E(comp), 1);
    compile_node(comp, pn_finally);
    kr_emit_bc_adjust_stack_size(E(comp), -1);
    decrease_except_level(comp);
}

void compile_try_stmt(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t pn_rest = pns->nodes[1];
    if (is_struct_kind(pn_rest, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, KR_PARSE_NODE_NULL, as_struct(pn_rest)->nodes[0]);
        return;
    }
    kr_parse_node_t pn_excepts = pn_rest;
    kr_parse_node_t pn_else = KR_PARSE_NODE_NULL;
    kr_parse_node_t pn_finally = KR_PARSE_NODE_NULL;
    if (is_struct_kind(pn_rest, RULE_try_stmt_except_and_more)) {
        pns_t *more = as_struct(pn_rest);
        pn_excepts = more->nodes[0];
        pn_else = more->nodes[1];
        pn_finally = more->nodes[2];
    }
    kr_parse_node_t *excepts;
    size_t n = extract_list(&pn_excepts, RULE_try_stmt_except_list, &excepts);
    if (is_struct_kind(pn_finally, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], n, excepts, pn_else, as_struct(pn_finally)->nodes[0]);
    } else {
        compile_try_except(comp, pns->nodes[0], n, excepts, pn_else);
    }
}

void compile_with_items(compiler_t *comp, size_t n, kr_parse_node_t *items, kr_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    unsigned l_end = new_label(comp);
    if (is_struct_kind(items[0], RULE_with_item)) {
        pns_t *item = as_struct(items[0]);
        compile_node(comp, item->nodes[0]);
        increase_except_level(comp, l_end, KR_EMIT_SETUP_WITH);
        c_assign(comp, item->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, items[0]);
        increase_except_level(comp, l_end, KR_EMIT_SETUP_WITH);
        kr_emit_bc_pop_top(E(comp));
    }
    compile_with_items(comp, n - 1, items + 1, body);
    kr_emit_bc_with_cleanup(E(comp), l_end);
    decrease_except_level(comp);
}

void compile_with_stmt(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t *items;
    size_t n = extract_list(&pns->nodes[0], RULE_with_stmt_list, &items);
    compile_with_items(comp, n, items, pns->nodes[1]);
}

// ---- async ----------------------------------------------------------------------------

void compile_await_method(compiler_t *comp, qstr method) {
    kr_emit_bc_load_method(E(comp), method, false);
    kr_emit_bc_call_method(E(comp), 0, 0, 0);
    kr_emit_bc_get_iter(E(comp), false);
    kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
    kr_emit_bc_yield(E(comp), KR_EMIT_YIELD_FROM);
}

void compile_async_for_stmt(compiler_t *comp, pns_t *pns) {
    unsigned l_else = new_label(comp);
    unsigned l_handler = new_label(comp);
    unsigned l_body = new_label(comp);
    unsigned l_nomatch = new_label(comp);

    compile_node(comp, pns->nodes[1]);
    kr_emit_bc_load_method(E(comp), KR_QSTR___aiter__, false);
    kr_emit_bc_call_method(E(comp), 0, 0, 0);

    loop_saved_t saved = start_loop(comp, false);
    unsigned l_break = break_target(comp);
    unsigned l_continue = comp->continue_label;
    kr_emit_bc_label_assign(E(comp), l_continue);
    increase_except_level(comp, l_handler, KR_EMIT_SETUP_EXCEPT);
    kr_emit_bc_dup_top(E(comp));
    compile_await_method(comp, KR_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    kr_emit_bc_pop_except_jump(E(comp), l_body);

    kr_emit_bc_label_assign(E(comp), l_handler);
    kr_emit_bc_start_except_handler(E(comp));
    kr_emit_bc_dup_top(E(comp));
    kr_emit_bc_load_global(E(comp), KR_QSTR_StopAsyncIteration, KR_EMIT_GLOBAL_GLOBAL);
    kr_emit_bc_binary_op(E(comp), KR_BINARY_OP_EXCEPTION_MATCH);
    kr_emit_bc_pop_jump_if(E(comp), false, l_nomatch);
    kr_emit_bc_pop_top(E(comp));
    kr_emit_bc_pop_except_jump(E(comp), l_else);

    kr_emit_bc_label_assign(E(comp), l_nomatch);
    kr_emit_bc_adjust_stack_size(E(comp), 1);
    decrease_except_level(comp);
    kr_emit_bc_end_except_handler(E(comp));

    kr_emit_bc_label_assign(E(comp), l_body);
    compile_node(comp, pns->nodes[2]);
    kr_emit_bc_jump(E(comp), l_continue);
    end_loop(comp, saved);

    kr_emit_bc_label_assign(E(comp), l_else);
    compile_node(comp, pns->nodes[3]);
    kr_emit_bc_label_assign(E(comp), l_break);
    kr_emit_bc_pop_top(E(comp));
}

void compile_async_with_items(compiler_t *comp, size_t n, kr_parse_node_t *items, kr_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    unsigned l_finally = new_label(comp);
    unsigned l_no_exc = new_label(comp);
    unsigned l_unwind = new_label(comp);
    unsigned l_end = new_label(comp);
    emit_t *e = E(comp);

    kr_parse_node_t ctx = items[0], target = KR_PARSE_NODE_NULL;
    if (is_struct_kind(ctx, RULE_with_item)) {
        target = as_struct(ctx)->nodes[1];
        ctx = as_struct(ctx)->nodes[0];
    }
    compile_node(comp, ctx);
    kr_emit_bc_dup_top(e);
    compile_await_method(comp, KR_QSTR___aenter__);
    if (kr_parse_node_is_null(target)) {
        kr_emit_bc_pop_top(e);
    } else {
        c_assign(comp, target, ASSIGN_STORE);
    }

    increase_except_level(comp, l_finally, KR_EMIT_SETUP_FINALLY);
    kr_emit_bc_adjust_stack_size(e, 3);
    compile_async_with_items(comp, n - 1, items + 1, body);
    kr_emit_bc_adjust_stack_size(e, -3);

    // Left normally: no exception.
    kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
    kr_emit_bc_rot_two(e);
    kr_emit_bc_jump(e, l_no_exc);

    // The finally block: an exception, or a return / unwind jump passing through.
    kr_emit_bc_label_assign(e, l_finally);
    kr_emit_bc_dup_top(e);
    kr_emit_bc_load_global(e, KR_QSTR_BaseException, KR_EMIT_GLOBAL_GLOBAL);
    kr_emit_bc_binary_op(e, KR_BINARY_OP_EXCEPTION_MATCH);
    kr_emit_bc_pop_jump_if(e, false, l_unwind);

    // An exception: __aexit__(type, exc, None); a true result swallows it.
    kr_emit_bc_dup_top(e);
    kr_emit_bc_rot_three(e);
    kr_emit_bc_rot_two(e);
    kr_emit_bc_load_method(e, KR_QSTR___aexit__, false);
    kr_emit_bc_rot_three(e);
    kr_emit_bc_rot_three(e);
    kr_emit_bc_dup_top(e);
    kr_emit_bc_attr(e, KR_QSTR___class__, KR_EMIT_LOAD);
    kr_emit_bc_rot_two(e);
    kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
    kr_emit_bc_call_method(e, 3, 0, 0);
    kr_emit_bc_get_iter(e, false);
    kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
    kr_emit_bc_yield(e, KR_EMIT_YIELD_FROM);
    kr_emit_bc_pop_jump_if(e, false, l_end);
    kr_emit_bc_pop_top(e);
    kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
    kr_emit_bc_jump(e, l_end);

    kr_emit_bc_label_assign(e, l_unwind);
    kr_emit_bc_adjust_stack_size(e, 2);
    kr_emit_bc_rot_three(e);
    kr_emit_bc_rot_three(e);

    // No exception: __aexit__(None, None, None).
    kr_emit_bc_label_assign(e, l_no_exc);
    kr_emit_bc_load_method(e, KR_QSTR___aexit__, false);
    kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
    kr_emit_bc_dup_top(e);
    kr_emit_bc_dup_top(e);
    kr_emit_bc_call_method(e, 3, 0, 0);
    kr_emit_bc_get_iter(e, false);
    kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
    kr_emit_bc_yield(e, KR_EMIT_YIELD_FROM);
    kr_emit_bc_pop_top(e);
    kr_emit_bc_adjust_stack_size(e, -1);

    kr_emit_bc_label_assign(e, l_end);
    decrease_except_level(comp);
}

void compile_async_stmt(compiler_t *comp, pns_t *pns) {
    pns_t *inner = as_struct(pns->nodes[0]);
    unsigned rule = kr_parse_node_struct_kind(inner);
    if (rule == RULE_funcdef) {
        scope_t *s = compile_funcdef_helper(comp, inner, KR_EMIT_OPT_BYTECODE);
        if (s == nullptr) {
            return;
        }
        if (comp->pass == KR_PASS_SCOPE) {
            s->scope_flags |= SCOPE_FLAG_GENERATOR | SCOPE_FLAG_ASYNC;
        }
        compile_store_id(comp, leaf_qstr(inner->nodes[0]));
        return;
    }
    if (!(comp->scope_cur->scope_flags & SCOPE_FLAG_ASYNC)) {
        syntax_error(comp, pns->nodes[0],
                     rule == RULE_for_stmt ? KR_ERROR_TEXT("'async for' outside async function")
                                           : KR_ERROR_TEXT("'async with' outside async function"));
        return;
    }
    if (rule == RULE_for_stmt) {
        compile_async_for_stmt(comp, inner);
    } else {
        kr_parse_node_t *items;
        size_t n = extract_list(&inner->nodes[0], RULE_with_stmt_list, &items);
        compile_async_with_items(comp, n, items, inner->nodes[1]);
    }
}

// ---- expressions -------------------------------------------------------------------------

void compile_test_if_expr(compiler_t *comp, pns_t *pns) {
    pns_t *pns_else = as_struct(pns->nodes[1]);
    unsigned l_fail = new_label(comp);
    unsigned l_end = new_label(comp);
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    kr_emit_bc_jump(E(comp), l_end);
    kr_emit_bc_label_assign(E(comp), l_fail);
    kr_emit_bc_adjust_stack_size(E(comp), -1);
    compile_node(comp, pns_else->nodes[1]);
    kr_emit_bc_label_assign(E(comp), l_end);
}

void compile_or_and_test(compiler_t *comp, pns_t *pns, bool cond) {
    unsigned l_end = new_label(comp);
    size_t n = num_nodes(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        if (i + 1 < n) {
            kr_emit_bc_jump_if_or_pop(E(comp), cond, l_end);
        }
    }
    kr_emit_bc_label_assign(E(comp), l_end);
}

unsigned comparison_op(kr_parse_node_t pn_op) {
    if (kr_parse_node_is_token(pn_op)) {
        unsigned tok = static_cast<unsigned>(kr_parse_node_leaf_arg(pn_op));
        if (tok == KR_TOKEN_KW_IN) {
            return KR_BINARY_OP_IN;
        }
        return tok - KR_TOKEN_OP_LESS + KR_BINARY_OP_LESS;
    }
    pns_t *pns = as_struct(pn_op);
    if (kr_parse_node_struct_kind(pns) == RULE_comp_op_not_in) {
        return KR_BINARY_OP_NOT_IN;
    }
    // comp_op_is: "is" or, with a child, "is not".
    return kr_parse_node_is_null(pns->nodes[0]) ? KR_BINARY_OP_IS : KR_BINARY_OP_IS_NOT;
}

void compile_comparison(compiler_t *comp, pns_t *pns) {
    size_t n = num_nodes(pns);
    size_t n_ops = n / 2;
    compile_node(comp, pns->nodes[0]);
    if (n_ops == 1) {
        compile_node(comp, pns->nodes[2]);
        kr_emit_bc_binary_op(E(comp), comparison_op(pns->nodes[1]));
        return;
    }
    unsigned l_fail = new_label(comp);
    for (size_t i = 0; i < n_ops; ++i) {
        bool last = i + 1 == n_ops;
        compile_node(comp, pns->nodes[2 * i + 2]);
        if (!last) {
            kr_emit_bc_dup_top(E(comp));
            kr_emit_bc_rot_three(E(comp));
        }
        kr_emit_bc_binary_op(E(comp), comparison_op(pns->nodes[2 * i + 1]));
        if (!last) {
            kr_emit_bc_jump_if_or_pop(E(comp), false, l_fail);
        }
    }
    unsigned l_end = new_label(comp);
    kr_emit_bc_jump(E(comp), l_end);
    kr_emit_bc_label_assign(E(comp), l_fail);
    kr_emit_bc_adjust_stack_size(E(comp), 1);
    kr_emit_bc_rot_two(E(comp));
    kr_emit_bc_pop_top(E(comp));
    kr_emit_bc_label_assign(E(comp), l_end);
}

void compile_binary_list(compiler_t *comp, pns_t *pns, unsigned op) {
    size_t n = num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        kr_emit_bc_binary_op(E(comp), op);
    }
}

// shift_expr, arith_expr, term: operand (operator operand)*.
void compile_operator_list(compiler_t *comp, pns_t *pns) {
    size_t n = num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        kr_emit_bc_binary_op(E(comp), static_cast<unsigned>(kr_parse_node_leaf_arg(pns->nodes[i])) - 36);
    }
}

void compile_factor_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[1]);
    switch (kr_parse_node_leaf_arg(pns->nodes[0])) {
        case KR_TOKEN_OP_PLUS: kr_emit_bc_unary_op(E(comp), KR_UNARY_OP_POSITIVE); break;
        case KR_TOKEN_OP_MINUS: kr_emit_bc_unary_op(E(comp), KR_UNARY_OP_NEGATIVE); break;
        default: kr_emit_bc_unary_op(E(comp), KR_UNARY_OP_INVERT); break;
    }
}

void compile_await(compiler_t *comp, pns_t *pns) {
    unsigned kind = comp->scope_cur->kind;
    if (kind != SCOPE_FUNCTION && kind != SCOPE_LAMBDA) {
        syntax_error(comp, reinterpret_cast<kr_parse_node_t>(pns), KR_ERROR_TEXT("'await' outside function"));
        return;
    }
    kr_parse_node_t *trailers;
    size_t n = extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    compile_atom_expr(comp, pns->nodes[0], trailers, n);
    kr_emit_bc_load_method(E(comp), KR_QSTR___await__, false);
    kr_emit_bc_call_method(E(comp), 0, 0, 0);
    kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
    kr_emit_bc_yield(E(comp), KR_EMIT_YIELD_FROM);
}

void compile_yield_expr(compiler_t *comp, pns_t *pns) {
    unsigned kind = comp->scope_cur->kind;
    kr_parse_node_t pn = reinterpret_cast<kr_parse_node_t>(pns);
    if (kind != SCOPE_FUNCTION && kind != SCOPE_LAMBDA) {
        syntax_error(comp, pn, KR_ERROR_TEXT("'yield' outside function"));
        return;
    }
    kr_parse_node_t arg = pns->nodes[0];
    if (kr_parse_node_is_null(arg)) {
        kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
        kr_emit_bc_yield(E(comp), KR_EMIT_YIELD_VALUE);
    } else if (is_struct_kind(arg, RULE_yield_arg_from)) {
        if (comp->scope_cur->scope_flags & SCOPE_FLAG_ASYNC) {
            syntax_error(comp, pn, KR_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, as_struct(arg)->nodes[0]);
        kr_emit_bc_get_iter(E(comp), false);
        kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
        kr_emit_bc_yield(E(comp), KR_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, arg);
        kr_emit_bc_yield(E(comp), KR_EMIT_YIELD_VALUE);
    }
}

// Arguments of a call (after the callee, and [n_positional_extra] values
// the caller pushed already). Positional and * arguments go first, then
// keywords and **, the order in which they are evaluated.
void compile_trailer_paren_helper(compiler_t *comp, kr_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra) {
    kr_parse_node_t *args;
    size_t n = extract_list(&pn_arglist, RULE_arglist, &args);

    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    unsigned star_flags = 0;
    kr_uint_t star_args = 0;
    bool seen_keyword = false, seen_dbl_star = false;
    for (size_t i = 0; i < n; ++i) {
        kr_parse_node_t arg = args[i];
        if (is_struct_kind(arg, RULE_arglist_star)) {
            if (seen_dbl_star) {
                syntax_error(comp, arg, KR_ERROR_TEXT("* arg after **"));
                return;
            }
            size_t pos = n_positional - n_positional_extra;
            if (pos >= MAX_STAR_ARG_POSITION) {
                syntax_error(comp, arg, KR_ERROR_TEXT("too many args"));
                return;
            }
            star_flags |= KR_EMIT_STAR_FLAG_SINGLE;
            star_args |= kr_uint_t(1) << pos;
            compile_node(comp, as_struct(arg)->nodes[0]);
            ++n_positional;
        } else if (is_struct_kind(arg, RULE_arglist_dbl_star)) {
            seen_dbl_star = true;
            star_flags |= KR_EMIT_STAR_FLAG_DOUBLE;
        } else if (is_struct_kind(arg, RULE_argument) &&
                   !is_struct_kind(as_struct(arg)->nodes[1], RULE_comp_for) &&
                   !is_struct_kind(as_struct(arg)->nodes[1], RULE_argument_3)) {
            if (!kr_parse_node_is_id(as_struct(arg)->nodes[0])) {
                syntax_error(comp, arg, KR_ERROR_TEXT("LHS of keyword arg must be an id"));
                return;
            }
            seen_keyword = true;
        } else {
            if (seen_dbl_star) {
                syntax_error(comp, arg, KR_ERROR_TEXT("positional arg after **"));
                return;
            }
            if (seen_keyword) {
                syntax_error(comp, arg, KR_ERROR_TEXT("positional arg after keyword arg"));
                return;
            }
            if (is_struct_kind(arg, RULE_argument)) {
                pns_t *pns_arg = as_struct(arg);
                if (is_struct_kind(pns_arg->nodes[1], RULE_comp_for)) {
                    compile_comprehension(comp, pns_arg, SCOPE_GEN_EXPR);
                } else {
                    // name := value passed positionally.
                    compile_assignment_expr(comp, arg, pns_arg->nodes[0], as_struct(pns_arg->nodes[1])->nodes[0]);
                }
            } else {
                compile_node(comp, arg);
            }
            ++n_positional;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        kr_parse_node_t arg = args[i];
        if (is_struct_kind(arg, RULE_arglist_dbl_star)) {
            kr_emit_bc_load_null(E(comp));
            compile_node(comp, as_struct(arg)->nodes[0]);
            ++n_keyword;
        } else if (is_struct_kind(arg, RULE_argument) &&
                   !is_struct_kind(as_struct(arg)->nodes[1], RULE_comp_for) &&
                   !is_struct_kind(as_struct(arg)->nodes[1], RULE_argument_3)) {
            kr_emit_bc_load_const_str(E(comp), leaf_qstr(as_struct(arg)->nodes[0]));
            compile_node(comp, as_struct(arg)->nodes[1]);
            ++n_keyword;
        }
    }
    // The call's count operand packs both counts into one byte each.
    if (n_positional > 255 || n_keyword > 255) {
        syntax_error(comp, pn_arglist, KR_ERROR_TEXT("too many arguments"));
        return;
    }
    if (star_flags != 0) {
        kr_emit_bc_load_const_small_int(E(comp), static_cast<kr_int_t>(star_args));
    }
    if (is_method_call) {
        kr_emit_bc_call_method(E(comp), n_positional, n_keyword, star_flags);
    } else {
        kr_emit_bc_call_function(E(comp), n_positional, n_keyword, star_flags);
    }
}

// The items of a brace display that is a dict (the first item is k: v);
// false for sets and comprehensions.
bool brace_items(pns_t *pns_brace, kr_parse_node_t **items, size_t *n, kr_parse_node_t *first) {
    kr_parse_node_t pn = pns_brace->nodes[0];
    if (is_struct_kind(pn, RULE_dictorsetmaker)) {
        pns_t *dsm = as_struct(pn);
        if (is_struct_kind(dsm->nodes[1], RULE_comp_for)) {
            return false;
        }
        *first = dsm->nodes[0];
        *n = extract_list(&as_struct(dsm->nodes[1])->nodes[0], RULE_dictorsetmaker_list2, items);
        return true;
    }
    *first = pn;
    *n = 0;
    *items = nullptr;
    return true;
}

void compile_store_map_item(compiler_t *comp, kr_parse_node_t item) {
    if (!is_struct_kind(item, RULE_dictorsetmaker_item)) {
        syntax_error(comp, item, KR_ERROR_TEXT("expecting key:value for dict"));
        return;
    }
    compile_node(comp, item);
    kr_emit_bc_store_map(E(comp));
}

void compile_atom_brace(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t pn = pns->nodes[0];
    if (kr_parse_node_is_null(pn)) {
        kr_emit_bc_build(E(comp), 0, KR_EMIT_BUILD_MAP);
        return;
    }
    if (is_struct_kind(pn, RULE_dictorsetmaker) && is_struct_kind(as_struct(pn)->nodes[1], RULE_comp_for)) {
        pns_t *dsm = as_struct(pn);
        compile_comprehension(comp, dsm,
                              is_struct_kind(dsm->nodes[0], RULE_dictorsetmaker_item) ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    kr_parse_node_t *rest, first;
    size_t n_rest;
    brace_items(pns, &rest, &n_rest, &first);
    size_t n = 1 + n_rest;
    if (is_struct_kind(first, RULE_dictorsetmaker_item)) {
        kr_emit_bc_build(E(comp), n, KR_EMIT_BUILD_MAP);
        compile_store_map_item(comp, first);
        for (size_t i = 0; i < n_rest; ++i) {
            compile_store_map_item(comp, rest[i]);
        }
    } else {
        compile_node(comp, first);
        for (size_t i = 0; i < n_rest; ++i) {
            if (is_struct_kind(rest[i], RULE_dictorsetmaker_item)) {
                syntax_error(comp, rest[i], KR_ERROR_TEXT("expecting just a value for set"));
                return;
            }
            compile_node(comp, rest[i]);
        }
        kr_emit_bc_build(E(comp), n, KR_EMIT_BUILD_SET);
    }
}

// The atom followed by [n_trailers] trailers, with the call shapes that
// have a cheaper form: super() in a method, OrderedDict({...}), obj.m(...).
void compile_atom_expr(compiler_t *comp, kr_parse_node_t pn_atom, kr_parse_node_t *trailers, size_t n_trailers) {
    size_t i = 0;
    if (kr_parse_node_is_id(pn_atom) && n_trailers >= 1 && is_struct_kind(trailers[0], RULE_trailer_paren)) {
        qstr name = leaf_qstr(pn_atom);
        kr_parse_node_t call_args = as_struct(trailers[0])->nodes[0];
        if (name == KR_QSTR_super && comp->scope_cur->kind == SCOPE_FUNCTION && kr_parse_node_is_null(call_args)) {
            compile_load_id(comp, KR_QSTR_super);
            compile_load_id(comp, KR_QSTR___class__);
            const id_info_t *self = nullptr;
            for (size_t k = 0; k < comp->scope_cur->id_info_len; ++k) {
                if (comp->scope_cur->id_info[k].flags & ID_FLAG_IS_PARAM) {
                    self = &comp->scope_cur->id_info[k];
                    break;
                }
            }
            if (self == nullptr) {
                syntax_error(comp, trailers[0], KR_ERROR_TEXT("super() can't find self"));
                return;
            }
            compile_load_id(comp, self->qst);
            if (n_trailers >= 3 && is_struct_kind(trailers[1], RULE_trailer_period) &&
                is_struct_kind(trailers[2], RULE_trailer_paren)) {
                kr_emit_bc_load_method(E(comp), leaf_qstr(as_struct(trailers[1])->nodes[0]), true);
                compile_trailer_paren_helper(comp, as_struct(trailers[2])->nodes[0], true, 0);
                i = 3;
            } else {
                kr_emit_bc_call_function(E(comp), 2, 0, 0);
                i = 1;
            }
        } else if (name == KR_QSTR_OrderedDict && n_trailers == 1 && is_struct_kind(call_args, RULE_atom_brace) &&
                   !kr_parse_node_is_null(as_struct(call_args)->nodes[0])) {
            pns_t *brace = as_struct(call_args);
            kr_parse_node_t *rest, first;
            size_t n_rest;
            if (brace_items(brace, &rest, &n_rest, &first) && is_struct_kind(first, RULE_dictorsetmaker_item)) {
                compile_load_id(comp, name);
                kr_emit_bc_call_function(E(comp), 0, 0, 0);
                compile_store_map_item(comp, first);
                for (size_t k = 0; k < n_rest; ++k) {
                    compile_store_map_item(comp, rest[k]);
                }
                return;
            }
        }
    }
    if (i == 0) {
        compile_node(comp, pn_atom);
    }
    for (; i < n_trailers; ++i) {
        if (i + 1 < n_trailers && is_struct_kind(trailers[i], RULE_trailer_period) &&
            is_struct_kind(trailers[i + 1], RULE_trailer_paren)) {
            kr_emit_bc_load_method(E(comp), leaf_qstr(as_struct(trailers[i])->nodes[0]), false);
            compile_trailer_paren_helper(comp, as_struct(trailers[i + 1])->nodes[0], true, 0);
            ++i;
        } else {
            compile_node(comp, trailers[i]);
        }
    }
}

void compile_subscript(compiler_t *comp, pns_t *pns) {
    pns_t *pns3 = pns;
    if (kr_parse_node_struct_kind(pns) == RULE_subscript_2) {
        compile_node(comp, pns->nodes[0]);
        pns3 = as_struct(pns->nodes[1]);
    } else {
        kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
    }
    // pns3 is subscript_3: ":" followed by nothing, "y", "y:z", ":z" or ":".
    kr_parse_node_t rest = pns3->nodes[0];
    if (kr_parse_node_is_null(rest)) {
        kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
        kr_emit_bc_build(E(comp), 2, KR_EMIT_BUILD_SLICE);
    } else if (is_struct_kind(rest, RULE_subscript_3c)) {
        kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
        kr_parse_node_t step = as_struct(rest)->nodes[0];
        if (kr_parse_node_is_null(step)) {
            kr_emit_bc_build(E(comp), 2, KR_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, step);
            kr_emit_bc_build(E(comp), 3, KR_EMIT_BUILD_SLICE);
        }
    } else if (is_struct_kind(rest, RULE_subscript_3d)) {
        compile_node(comp, as_struct(rest)->nodes[0]);
        kr_parse_node_t step = as_struct(as_struct(rest)->nodes[1])->nodes[0];
        if (kr_parse_node_is_null(step)) {
            kr_emit_bc_build(E(comp), 2, KR_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, step);
            kr_emit_bc_build(E(comp), 3, KR_EMIT_BUILD_SLICE);
        }
    } else {
        compile_node(comp, rest);
        kr_emit_bc_build(E(comp), 2, KR_EMIT_BUILD_SLICE);
    }
}

void compile_atom_paren(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t pn = pns->nodes[0];
    if (kr_parse_node_is_null(pn)) {
        kr_emit_bc_build(E(comp), 0, KR_EMIT_BUILD_TUPLE);
    } else if (is_comprehension(pn)) {
        compile_comprehension(comp, as_struct(pn), SCOPE_GEN_EXPR);
    } else if (is_struct_kind(pn, RULE_testlist_comp)) {
        compile_build_tuple(comp, as_struct(pn));
    } else {
        compile_node(comp, pn);
    }
}

void compile_atom_bracket(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t pn = pns->nodes[0];
    if (kr_parse_node_is_null(pn)) {
        kr_emit_bc_build(E(comp), 0, KR_EMIT_BUILD_LIST);
    } else if (is_comprehension(pn)) {
        compile_comprehension(comp, as_struct(pn), SCOPE_LIST_COMP);
    } else if (is_struct_kind(pn, RULE_testlist_comp)) {
        pns_t *list = as_struct(pn);
        size_t n = num_nodes(list);
        for (size_t i = 0; i < n; ++i) {
            compile_node(comp, list->nodes[i]);
        }
        kr_emit_bc_build(E(comp), n, KR_EMIT_BUILD_LIST);
    } else {
        compile_node(comp, pn);
        kr_emit_bc_build(E(comp), 1, KR_EMIT_BUILD_LIST);
    }
}

// [pns] holds the item (nodes[0]) and the outermost comp_for (nodes[1]).
void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind) {
    pns_t *comp_for = as_struct(pns->nodes[1]);
    if (comp->pass == KR_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, kind, reinterpret_cast<kr_parse_node_t>(pns), KR_EMIT_OPT_BYTECODE);
        comp_for->nodes[3] = reinterpret_cast<kr_parse_node_t>(s);
    }
    scope_t *scope = node_scope(comp_for->nodes[3]);
    if (scope == nullptr) {
        return;
    }
    close_over_variables_etc(comp, scope, 0, 0);
    compile_node(comp, comp_for->nodes[1]);
    if (kind == SCOPE_GEN_EXPR) {
        kr_emit_bc_get_iter(E(comp), false);
    }
    kr_emit_bc_call_function(E(comp), 1, 0, 0);
}

void compile_scope_comp_iter(compiler_t *comp, pns_t *comp_for, kr_parse_node_t pn_inner, int for_depth) {
    unsigned l_top = new_label(comp);
    unsigned l_end = new_label(comp);
    kr_emit_bc_label_assign(E(comp), l_top);
    kr_emit_bc_for_iter(E(comp), l_end);
    c_assign(comp, comp_for->nodes[0], ASSIGN_STORE);
    kr_parse_node_t pn_iter = comp_for->nodes[2];
    for (;;) {
        if (kr_parse_node_is_null(pn_iter)) {
            compile_node(comp, pn_inner);
            if (comp->scope_cur->kind == SCOPE_GEN_EXPR) {
                kr_emit_bc_yield(E(comp), KR_EMIT_YIELD_VALUE);
                kr_emit_bc_pop_top(E(comp));
            } else {
                kr_emit_bc_store_comp(E(comp), comp->scope_cur->kind, 4 * static_cast<size_t>(for_depth) + 5);
            }
            break;
        }
        pns_t *pns_iter = as_struct(pn_iter);
        if (kr_parse_node_struct_kind(pns_iter) == RULE_comp_if) {
            c_if_cond(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        // A nested for.
        compile_node(comp, pns_iter->nodes[1]);
        kr_emit_bc_get_iter(E(comp), true);
        compile_scope_comp_iter(comp, pns_iter, pn_inner, for_depth + 1);
        break;
    }
    kr_emit_bc_jump(E(comp), l_top);
    kr_emit_bc_label_assign(E(comp), l_end);
    kr_emit_bc_for_iter_end(E(comp));
}

// ---- dispatch ----------------------------------------------------------------------------

void compile_node_struct(compiler_t *comp, pns_t *pns) {
    switch (kr_parse_node_struct_kind(pns)) {
        case RULE_file_input:
        case RULE_file_input_2:
        case RULE_simple_stmt_2:
        case RULE_suite_block_stmts:
        case RULE_pass_stmt:
            compile_all_nodes(comp, pns);
            break;
        case RULE_decorated: compile_decorated(comp, pns); break;
        case RULE_funcdef: compile_funcdef(comp, pns); break;
        case RULE_expr_stmt: compile_expr_stmt(comp, pns); break;
        case RULE_testlist_star_expr:
        case RULE_testlist:
        case RULE_subscriptlist:
            compile_build_tuple(comp, pns);
            break;
        case RULE_del_stmt: compile_del_stmt(comp, pns); break;
        case RULE_break_stmt: compile_break_continue(comp, pns, true); break;
        case RULE_continue_stmt: compile_break_continue(comp, pns, false); break;
        case RULE_return_stmt: compile_return_stmt(comp, pns); break;
        case RULE_yield_stmt:
            compile_node(comp, pns->nodes[0]);
            kr_emit_bc_pop_top(E(comp));
            break;
        case RULE_raise_stmt: compile_raise_stmt(comp, pns); break;
        case RULE_import_name: compile_import_name(comp, pns); break;
        case RULE_import_from: compile_import_from(comp, pns); break;
        case RULE_global_stmt: compile_global_nonlocal_stmt(comp, pns, true); break;
        case RULE_nonlocal_stmt: compile_global_nonlocal_stmt(comp, pns, false); break;
        case RULE_assert_stmt: compile_assert_stmt(comp, pns); break;
        case RULE_async_stmt: compile_async_stmt(comp, pns); break;
        case RULE_if_stmt: compile_if_stmt(comp, pns); break;
        case RULE_while_stmt: compile_while_stmt(comp, pns); break;
        case RULE_for_stmt: compile_for_stmt(comp, pns); break;
        case RULE_try_stmt: compile_try_stmt(comp, pns); break;
        case RULE_with_stmt: compile_with_stmt(comp, pns); break;
        case RULE_namedexpr_test: compile_namedexpr(comp, pns); break;
        case RULE_test_if_expr: compile_test_if_expr(comp, pns); break;
        case RULE_lambdef:
        case RULE_lambdef_nocond:
            compile_lambdef(comp, pns);
            break;
        case RULE_or_test: compile_or_and_test(comp, pns, true); break;
        case RULE_and_test: compile_or_and_test(comp, pns, false); break;
        case RULE_not_test_2:
            compile_node(comp, pns->nodes[0]);
            kr_emit_bc_unary_op(E(comp), KR_UNARY_OP_NOT);
            break;
        case RULE_comparison: compile_comparison(comp, pns); break;
        case RULE_star_expr:
            syntax_error(comp, reinterpret_cast<kr_parse_node_t>(pns), KR_ERROR_TEXT("*x must be assignment target"));
            break;
        case RULE_expr: compile_binary_list(comp, pns, KR_BINARY_OP_OR); break;
        case RULE_xor_expr: compile_binary_list(comp, pns, KR_BINARY_OP_XOR); break;
        case RULE_and_expr: compile_binary_list(comp, pns, KR_BINARY_OP_AND); break;
        case RULE_shift_expr:
        case RULE_arith_expr:
        case RULE_term:
            compile_operator_list(comp, pns);
            break;
        case RULE_factor_2: compile_factor_2(comp, pns); break;
        case RULE_power: compile_binary_list(comp, pns, KR_BINARY_OP_POWER); break;
        case RULE_atom_expr_await: compile_await(comp, pns); break;
        case RULE_atom_expr_normal: {
            kr_parse_node_t *trailers;
            size_t n = atom_expr_trailers(pns, &trailers);
            compile_atom_expr(comp, pns->nodes[0], trailers, n);
            break;
        }
        case RULE_atom_paren: compile_atom_paren(comp, pns); break;
        case RULE_atom_bracket: compile_atom_bracket(comp, pns); break;
        case RULE_atom_brace: compile_atom_brace(comp, pns); break;
        case RULE_trailer_paren: compile_trailer_paren_helper(comp, pns->nodes[0], false, 0); break;
        case RULE_trailer_bracket:
            compile_node(comp, pns->nodes[0]);
            kr_emit_bc_subscr(E(comp), KR_EMIT_LOAD);
            break;
        case RULE_trailer_period: kr_emit_bc_attr(E(comp), leaf_qstr(pns->nodes[0]), KR_EMIT_LOAD); break;
        case RULE_subscript_2:
        case RULE_subscript_3:
            compile_subscript(comp, pns);
            break;
        case RULE_dictorsetmaker_item:
            compile_node(comp, pns->nodes[1]);
            compile_node(comp, pns->nodes[0]);
            break;
        case RULE_classdef: compile_classdef(comp, pns); break;
        case RULE_yield_expr: compile_yield_expr(comp, pns); break;
        case RULE_const_object: kr_emit_bc_load_const_obj(E(comp), kr_parse_node_const_object(pns)); break;
        default:
            // Rules above const_object are read only through their parents;
            // reaching one means the tree has a shape this compiler does not know.
            compile_error(comp, reinterpret_cast<kr_parse_node_t>(pns), &kr_type_SyntaxError,
                          KR_ERROR_TEXT("invalid syntax"));
            break;
    }
}

void compile_node(compiler_t *comp, kr_parse_node_t pn) {
    if (kr_parse_node_is_null(pn)) {
        return;
    }
    // The walk recurses with the nesting of the source; the parser does not.
    kr_cstack_check();
    if (kr_parse_node_is_small_int(pn)) {
        kr_emit_bc_load_const_small_int(E(comp), kr_parse_node_leaf_small_int(pn));
    } else if (kr_parse_node_is_id(pn)) {
        compile_load_id(comp, leaf_qstr(pn));
    } else if (kr_parse_node_is_string(pn)) {
        kr_emit_bc_load_const_str(E(comp), leaf_qstr(pn));
    } else if (kr_parse_node_is_token(pn)) {
        unsigned tok = static_cast<unsigned>(kr_parse_node_leaf_arg(pn));
        if (tok == KR_TOKEN_KW_FALSE || tok == KR_TOKEN_KW_NONE || tok == KR_TOKEN_KW_TRUE || tok == KR_TOKEN_ELLIPSIS) {
            kr_emit_bc_load_const_tok(E(comp), tok);
        }
        // NEWLINE and separators produce nothing.
    } else {
        pns_t *pns = as_struct(pn);
        kr_emit_bc_set_source_line(E(comp), pns->source_line);
        compile_node_struct(comp, pns);
    }
}

// ---- scopes ----------------------------------------------------------------------------

void record_param(compiler_t *comp, kr_parse_node_t pn) {
    scope_t *scope = comp->scope_cur;
    if (scope->scope_flags & SCOPE_FLAG_VARKEYWORDS) {
        syntax_error(comp, pn, KR_ERROR_TEXT("invalid syntax"));
        return;
    }
    param_parts_t p = param_parts(pn);
    uint8_t flags = ID_FLAG_IS_PARAM;
    if (p.kind == 0) {
        if (comp->have_star) {
            scope->num_kwonly_args++;
        } else {
            scope->num_pos_args++;
        }
    } else if (p.kind == 1) {
        if (comp->have_star) {
            syntax_error(comp, pn, KR_ERROR_TEXT("invalid syntax"));
            return;
        }
        comp->have_star = true;
        if (kr_parse_node_is_null(p.name)) {
            return; // bare *: only what follows is keyword-only
        }
        scope->scope_flags |= SCOPE_FLAG_VARARGS;
        flags |= ID_FLAG_IS_STAR_PARAM;
    } else {
        scope->scope_flags |= SCOPE_FLAG_VARKEYWORDS;
        flags |= ID_FLAG_IS_DBL_STAR_PARAM;
    }
    bool added;
    id_info_t *id = scope_find_or_add_id(scope, leaf_qstr(p.name), ID_INFO_KIND_UNDECIDED, &added);
    if (!added) {
        syntax_error(comp, pn, KR_ERROR_TEXT("argument name reused"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
}

void record_params(compiler_t *comp, kr_parse_node_t pn_params, unsigned list_rule) {
    comp->have_star = false;
    kr_parse_node_t *params;
    size_t n = extract_list(&pn_params, list_rule, &params);
    for (size_t i = 0; i < n && !has_error(comp); ++i) {
        record_param(comp, params[i]);
    }
}

kr_emit_end_t compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    comp->pass = pass;
    comp->next_label = 0;
    comp->scope_cur = scope;
    comp->cur_except_level = 0;
    comp->break_label = NO_LABEL;
    comp->continue_label = NO_LABEL;
    kr_emit_common_t *ec = &comp->emit_common;
    if (pass == KR_PASS_CODE_SIZE) {
        size_t n = ec->ct_cur_child;
        ec->children = n ? static_cast<kr_raw_code_t **>(m_malloc(n * sizeof(kr_raw_code_t *))) : nullptr;
    } else if (pass == KR_PASS_STACK_SIZE || pass == KR_PASS_SCOPE) {
        ec->children = nullptr;
    }
    ec->ct_cur_child = 0;
    if (pass == KR_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }
    emit_t *e = E(comp);
    kr_emit_bc_start_pass(e, pass, scope);

    pns_t *pns = kr_parse_node_is_struct(scope->pn) ? as_struct(scope->pn) : nullptr;
    switch (scope->kind) {
        case SCOPE_MODULE:
            if (pns != nullptr && kr_parse_node_struct_kind(pns) == RULE_eval_input) {
                compile_node(comp, pns->nodes[0]);
            } else {
                compile_node(comp, scope->pn);
                kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
            }
            kr_emit_bc_return_value(e);
            break;
        case SCOPE_FUNCTION:
            if (pass == KR_PASS_SCOPE) {
                record_params(comp, pns->nodes[1], RULE_typedargslist);
            }
            compile_node(comp, pns->nodes[3]);
            kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
            kr_emit_bc_return_value(e);
            break;
        case SCOPE_LAMBDA:
            kr_emit_bc_set_source_line(e, pns->source_line);
            if (pass == KR_PASS_SCOPE) {
                record_params(comp, pns->nodes[0], RULE_varargslist);
            }
            compile_node(comp, pns->nodes[1]);
            if (scope->scope_flags & SCOPE_FLAG_GENERATOR) {
                kr_emit_bc_pop_top(e);
                kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
            }
            kr_emit_bc_return_value(e);
            break;
        case SCOPE_CLASS: {
            if (pass == KR_PASS_SCOPE) {
                scope_find_or_add_id(scope, KR_QSTR___class__, ID_INFO_KIND_LOCAL)->kind = ID_INFO_KIND_LOCAL;
            }
            compile_load_id(comp, KR_QSTR___name__);
            compile_store_id(comp, KR_QSTR___module__);
            kr_emit_bc_load_const_str(e, scope->simple_name);
            compile_store_id(comp, KR_QSTR___qualname__);
            compile_node(comp, pns->nodes[2]);
            const id_info_t *id = scope_find(scope, KR_QSTR___class__);
            if (id == nullptr || id->kind == ID_INFO_KIND_LOCAL) {
                kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
            } else {
                kr_emit_bc_load_local(e, KR_QSTR___class__, id->local_num, KR_EMIT_LOCAL_FAST);
            }
            kr_emit_bc_return_value(e);
            break;
        }
        default: { // comprehensions and generator expressions
            pns_t *comp_for = as_struct(pns->nodes[1]);
            if (pass == KR_PASS_SCOPE) {
                id_info_t *id = scope_find_or_add_id(scope, KR_QSTR_, ID_INFO_KIND_LOCAL);
                id->kind = ID_INFO_KIND_LOCAL;
                id->flags = ID_FLAG_IS_PARAM;
                scope->num_pos_args = 1;
            }
            kr_emit_bc_set_source_line(e, pns->source_line);
            if (scope->kind == SCOPE_LIST_COMP) {
                kr_emit_bc_build(e, 0, KR_EMIT_BUILD_LIST);
            } else if (scope->kind == SCOPE_DICT_COMP) {
                kr_emit_bc_build(e, 0, KR_EMIT_BUILD_MAP);
            } else if (scope->kind == SCOPE_SET_COMP) {
                kr_emit_bc_build(e, 0, KR_EMIT_BUILD_SET);
            }
            if (scope->kind == SCOPE_GEN_EXPR) {
                // A four-slot iterator around the iterator object passed in.
                kr_emit_bc_load_null(e);
                compile_load_id(comp, KR_QSTR_);
                kr_emit_bc_load_null(e);
                kr_emit_bc_load_null(e);
            } else {
                compile_load_id(comp, KR_QSTR_);
                kr_emit_bc_get_iter(e, true);
            }
            compile_scope_comp_iter(comp, comp_for, pns->nodes[0], 0);
            if (scope->kind == SCOPE_GEN_EXPR) {
                kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
            }
            kr_emit_bc_return_value(e);
            break;
        }
    }
    kr_emit_end_t r = kr_emit_bc_end_pass(e);
    if (comp->cur_except_level != 0 && r == KR_EMIT_END_DONE) {
        r = KR_EMIT_END_INTERNAL;
    }
    return r;
}

// Turns an emitter failure into the pending error.
void note_emit_failure(compiler_t *comp, kr_emit_end_t r) {
    if (r == KR_EMIT_END_OVERFLOW) {
        compile_error(comp, KR_PARSE_NODE_NULL, &kr_type_RuntimeError, KR_ERROR_TEXT("jump too long for bytecode"));
    } else if (r == KR_EMIT_END_INTERNAL) {
        compile_error(comp, KR_PARSE_NODE_NULL, &kr_type_RuntimeError, KR_ERROR_TEXT("internal compiler error"));
    }
}

void compile_scope_code(compiler_t *comp, scope_t *scope) {
    kr_emit_end_t r = compile_scope(comp, scope, KR_PASS_STACK_SIZE);
    if (r == KR_EMIT_END_DONE && !has_error(comp)) {
        r = compile_scope(comp, scope, KR_PASS_CODE_SIZE);
    }
    for (int i = 0; r == KR_EMIT_END_DONE && !has_error(comp); ++i) {
        if (i == MAX_ADAPTIVE_EMIT_PASSES) {
            kr_emit_bc_set_all_long(E(comp), true);
        }
        r = compile_scope(comp, scope, KR_PASS_EMIT);
        if (r == KR_EMIT_END_AGAIN) {
            r = i < MAX_ADAPTIVE_EMIT_PASSES + 4 ? KR_EMIT_END_DONE : KR_EMIT_END_INTERNAL;
            continue;
        }
        break;
    }
    kr_emit_bc_set_all_long(E(comp), false);
    note_emit_failure(comp, r);
}

} // namespace

kr_raw_code_t *kr_compile_to_raw_code(kr_parse_tree_t *tree, qstr source_file, bool is_repl,
                                      kr_module_context_t *context) {
    compiler_t comp_state = {};
    compiler_t *comp = &comp_state;
    comp->is_repl = is_repl;
    comp->break_label = NO_LABEL;
    comp->continue_label = NO_LABEL;
    kr_emit_common_init(&comp->emit_common, source_file);

    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, tree->root, KR_EMIT_OPT_BYTECODE);
    comp->emit = kr_emit_bc_new(&comp->emit_common);

    // Scope pass: the list grows while it is walked.
    size_t max_labels = 0;
    for (scope_t *s = comp->scope_head; s != nullptr && !has_error(comp); s = s->next) {
        compile_scope(comp, s, KR_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; ++i) {
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
        if (comp->next_label > max_labels) {
            max_labels = comp->next_label;
        }
    }
    if (!has_error(comp)) {
        for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
            scope_compute_things(s);
            // The cell list of the prelude holds one byte per slot.
            for (size_t i = 0; i < s->id_info_len; ++i) {
                if (s->id_info[i].kind == ID_INFO_KIND_CELL && s->id_info[i].local_num > 255) {
                    comp->scope_cur = s;
                    syntax_error(comp, s->pn, KR_ERROR_TEXT("too many local variables"));
                }
            }
        }
    }
    kr_emit_bc_set_max_num_labels(comp->emit, max_labels);

    scope_t *error_scope = comp->scope_cur;
    for (scope_t *s = comp->scope_head; s != nullptr && !has_error(comp); s = s->next) {
        compile_scope_code(comp, s);
        error_scope = s;
    }
    if (has_error(comp) && comp->scope_cur != nullptr) {
        error_scope = comp->scope_cur;
    }

    kr_raw_code_t *result = module_scope->raw_code;
    if (!has_error(comp)) {
        // One block: the qstr table (16-bit entries, padded to a word) then
        // the constant objects.
        kr_emit_common_t *ec = &comp->emit_common;
        size_t qstr_bytes = (ec->qstr_len * sizeof(uint16_t) + sizeof(kr_obj_t) - 1) & ~(sizeof(kr_obj_t) - 1);
        uint8_t *block = static_cast<uint8_t *>(m_malloc(qstr_bytes + ec->const_len * sizeof(kr_obj_t) + 1));
        uint16_t *qtab = reinterpret_cast<uint16_t *>(block);
        kr_obj_t *otab = reinterpret_cast<kr_obj_t *>(block + qstr_bytes);
        std::memcpy(qtab, ec->qstr_list, ec->qstr_len * sizeof(uint16_t));
        if (ec->const_len > 0) {
            std::memcpy(otab, ec->const_list, ec->const_len * sizeof(kr_obj_t));
        }
        context->constants.qstr_table = qtab;
        context->constants.obj_table = otab;
        context->constants.n_qstr = ec->qstr_len;
        context->constants.n_obj = ec->const_len;
    }

    // The pending error's traceback entry names the scope it was found in.
    const kr_obj_type_t *err_type = comp->compile_error_type;
    kr_rom_error_text_t err_msg = comp->compile_error_msg;
    size_t err_line = comp->compile_error_line;
    if (has_error(comp) && err_line == 0 && error_scope != nullptr) {
        kr_parse_node_t pn = error_scope->pn;
        err_line = kr_parse_node_is_struct(pn) ? as_struct(pn)->source_line : 0;
    }
    qstr err_block = error_scope != nullptr ? error_scope->simple_name : KR_QSTR__0x3c_module_0x3e_;

    kr_emit_bc_free(comp->emit);
    kr_parse_tree_clear(tree);
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    kr_emit_common_free(&comp->emit_common);

    if (err_msg != nullptr) {
        kr_obj_t exc = kr_obj_new_exception_msg(err_type, err_msg);
        kr_obj_exception_add_traceback(exc, source_file, err_line, err_block);
        kr_raise_obj(exc);
    }
    return result;
}
