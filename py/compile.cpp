// The compiler. One recursive walk over the parse tree, dispatched on the
// rule number, runs unchanged in every pass of every scope: the scope pass
// records names and creates the nested scopes, the later passes drive the
// emitter, which alone behaves differently per pass. Errors are remembered
// (the first one wins) and raised once the passes have stopped. This file
// holds the driver, names, functions and classes, and the dispatch.
#include "py/compile_internal.h"

namespace kr_compiler {

// ---- small helpers -------------------------------------------------------------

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

// ---- names -------------------------------------------------------------------

namespace {

// A class body's own __class__ entry has no slot unless a method captured
// it: the body then reaches the name like any other class-body name.
bool is_slotless_class_name(compiler_t *comp, qstr q) {
    if (comp->scope_cur->kind != SCOPE_CLASS || q != KR_QSTR___class__) {
        return false;
    }
    const id_info_t *id = scope_find(comp->scope_cur, q);
    return id != nullptr && id->kind == ID_INFO_KIND_LOCAL;
}

void emit_name_access(compiler_t *comp, kr_emit_access_t op, qstr q) {
    if (is_slotless_class_name(comp, q)) {
        if (op == KR_EMIT_LOAD) {
            kr_emit_bc_load_global(E(comp), q, KR_EMIT_GLOBAL_NAME);
        } else if (op == KR_EMIT_STORE) {
            kr_emit_bc_store_global(E(comp), q, KR_EMIT_GLOBAL_NAME);
        } else {
            kr_emit_bc_delete_global(E(comp), q, KR_EMIT_GLOBAL_NAME);
        }
        return;
    }
    kr_emit_common_id_op(E(comp), op, comp->scope_cur, q);
}

} // namespace

void compile_load_id(compiler_t *comp, qstr q) {
    if (comp->pass == KR_PASS_SCOPE) {
        scope_find_or_add_id(comp->scope_cur, q, ID_INFO_KIND_GLOBAL_IMPLICIT);
    } else {
        emit_name_access(comp, KR_EMIT_LOAD, q);
    }
}

void compile_store_id(compiler_t *comp, qstr q) {
    if (comp->pass == KR_PASS_SCOPE) {
        kr_emit_common_get_id_for_modification(comp->scope_cur, q);
    } else {
        emit_name_access(comp, KR_EMIT_STORE, q);
    }
}

void compile_delete_id(compiler_t *comp, qstr q) {
    if (comp->pass == KR_PASS_SCOPE) {
        kr_emit_common_get_id_for_modification(comp->scope_cur, q);
    } else {
        emit_name_access(comp, KR_EMIT_DELETE, q);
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

} // namespace kr_compiler

using namespace kr_compiler;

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
