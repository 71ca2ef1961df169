// The compiler's statements: assignment targets and deletion, simple
// statements and imports, conditions, loops, handlers and async blocks.
#include "py/compile_internal.h"

namespace kr_compiler {

// ---- assignment ------------------------------------------------------------------

bool is_comprehension(kr_parse_node_t pn_testlist_comp) {
    // "(a, b)" and "(x for x in y)" both give a testlist_comp with two children, so the kind of
    // the second child tells them apart.
    if (!is_struct_kind(pn_testlist_comp, RULE_testlist_comp)) {
        return false;
    }
    pns_t *pns = as_struct(pn_testlist_comp);
    return num_nodes(pns) == 2 && is_struct_kind(pns->nodes[1], RULE_comp_for);
}

// Unpacks the sequence on top of the stack and stores its items. The unpack instruction leaves the
// first item on top, so the stores have to follow source order. Each item goes back through
// c_assign, which is how nested targets such as a, (b, c) work.
void c_assign_tuple(compiler_t *comp, kr_parse_node_t *items, size_t n) {
    // The value n means "no star", since no index reaches it. For a, *b, c the loop sets star to
    // 1, and the unpack gets 1 item before the star and 3 - 1 - 1 = 1 after it.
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
            // The star node wraps the real target, so its child is stored. Passing the star node
            // itself would end in c_assign's error for a starred target outside a list.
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

// Handles targets that end in a subscript or an attribute. The trailers before the last are
// compiled as an ordinary load and the last one becomes the store: a.b[c].d = v loads a.b[c], then
// stores d. A target that ends in a call, such as f() = 1, gets the error.
void c_assign_atom_expr(compiler_t *comp, pns_t *pns, assign_kind_t kind) {
    kr_parse_node_t *trailers;
    size_t n = atom_expr_trailers(pns, &trailers);
    kr_parse_node_t last = trailers[n - 1];
    // For ASSIGN_AUG_STORE the object is still on the stack from the ASSIGN_AUG_LOAD visit.
    // Compiling it again would run its side effects twice.
    if (kind != ASSIGN_AUG_STORE) {
        compile_atom_expr(comp, pns->nodes[0], trailers, n - 1);
    }
    if (is_struct_kind(last, RULE_trailer_bracket)) {
        if (kind == ASSIGN_AUG_STORE) {
            // From the bottom up the stack holds object, index, result, but the store takes value,
            // object, index. One rotation puts the result beneath the other two.
            kr_emit_bc_rot_three(E(comp));
            kr_emit_bc_subscr(E(comp), KR_EMIT_STORE);
        } else {
            compile_node(comp, as_struct(last)->nodes[0]);
            if (kind == ASSIGN_AUG_LOAD) {
                // The load uses up one object and index pair; the other stays on the stack for the
                // later ASSIGN_AUG_STORE.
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
                // The attribute store wants the object above the value, and after the operation
                // the result is on top, so the two are swapped.
                kr_emit_bc_rot_two(E(comp));
            }
            kr_emit_bc_attr(E(comp), attr, KR_EMIT_STORE);
        }
    } else {
        syntax_error(comp, reinterpret_cast<kr_parse_node_t>(pns), KR_ERROR_TEXT("can't assign to expression"));
    }
}

// Stores the value on top of the stack into a target, or, for ASSIGN_AUG_LOAD, pushes the target's
// present value. Names and atom expressions work with each kind; unpacking targets are open to
// ASSIGN_STORE alone. Nested targets come back here through c_assign_tuple, so the C stack is
// checked on entry.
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
                // An empty list is a valid target but still unpacks, so [] = x raises at run time
                // unless x is empty.
                kr_emit_bc_unpack_sequence(E(comp), 0);
                return;
            }
            if (is_comprehension(pns->nodes[0])) {
                break;
            }
            if (is_struct_kind(pns->nodes[0], RULE_testlist_comp)) {
                c_assign_tuple(comp, as_struct(pns->nodes[0])->nodes, num_nodes(as_struct(pns->nodes[0])));
            } else {
                // In [a] the lone target sits directly in the child slot with no list node around
                // it. The slot then serves as an array of one, and the value is still unpacked:
                // [a] = [1] sets a to 1.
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

// Tells a bare expression and the forms of assignment apart by the kind of the second child.
// Except in the augmented form, the value is compiled before any target. Each path has to leave
// the stack as deep as it found it, which accounts for the pops and for the exact number of copies
// made below.
void compile_expr_stmt(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t target = pns->nodes[0];
    kr_parse_node_t rhs = pns->nodes[1];
    if (kr_parse_node_is_null(rhs)) {
        // An expression typed at the top level of an interactive unit is shown by passing it to
        // __repl_print__. The function is pushed before its argument, and the call's own result is
        // dropped. Expressions inside a function body take the ordinary path.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, KR_QSTR___repl_print__);
            compile_node(comp, target);
            kr_emit_bc_call_function(E(comp), 1, 0, 0);
            kr_emit_bc_pop_top(E(comp));
        } else if ((kr_parse_node_is_leaf(target) && !kr_parse_node_is_id(target)) ||
                   is_struct_kind(target, RULE_const_object)) {
            // A lonely constant does nothing.
        } else {
            // A lone name gets here too and is compiled like other expressions, because looking up
            // an unbound name has to raise.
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
                // Asking for the id for modification is enough to record the name as assigned in
                // this scope. No store is emitted, and the annotation itself isn't compiled in
                // this form or in the one with a value.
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
        // The order is load target, compile operand, operate, store. The operands left by this
        // first visit lie beneath the value until the last c_assign picks them up.
        c_assign(comp, target, ASSIGN_AUG_LOAD);
        compile_node(comp, aug->nodes[1]);
        // The operator number is the token number less a fixed offset, so the augmented-assignment
        // tokens and the binary operators have to keep the same relative order. Moving an entry in
        // one of them alone changes which operation is emitted.
        unsigned op = static_cast<unsigned>(kr_parse_node_leaf_arg(aug->nodes[0])) - 62;
        kr_emit_bc_binary_op(E(comp), op);
        c_assign(comp, target, ASSIGN_AUG_STORE);
        return;
    }
    if (is_struct_kind(rhs, RULE_expr_stmt_assign_list)) {
        pns_t *list = as_struct(rhs);
        size_t n = num_nodes(list);
        // The value is the last node, and the targets before it are stored from left to right. For
        // a = b = c the list is b, c: c is compiled and copied, a takes one copy and b the other.
        // No copy is made before the last target, so nothing is left over.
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
        // A starred item on either side needs real unpacking or building of a sequence, so it
        // takes the general path below.
        if (num_nodes(l) == 2 && num_nodes(r) == 2 && !is_struct_kind(l->nodes[0], RULE_star_expr) &&
            !is_struct_kind(l->nodes[1], RULE_star_expr) && !is_struct_kind(r->nodes[0], RULE_star_expr) &&
            !is_struct_kind(r->nodes[1], RULE_star_expr)) {
            compile_node(comp, r->nodes[0]);
            compile_node(comp, r->nodes[1]);
            // With c and d pushed, d is on top; the swap brings c up so that a is stored first.
            // Both values are computed before either store, which is what makes a, b = b, a work.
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
    // Just a plain name can be bound this way; an attribute or subscript to the left of := stops
    // here.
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
            // An earlier read inside the comprehension may have settled the name as an implicit
            // global. Going back to undecided lets the declaration below bind it afresh to the
            // enclosing scope.
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                id->kind = ID_INFO_KIND_UNDECIDED;
            }
            // Names assigned at module level are globals, so the comprehension reaches them as
            // globals. In other enclosing scopes the name has to be shared as a nonlocal.
            if (scope->parent->kind == SCOPE_MODULE) {
                declare_global(comp, pn, id);
            } else {
                declare_nonlocal(comp, pn, scope, id);
            }
        }
    }
    compile_node(comp, value);
    // One copy is stored and the other stays on the stack as the value of the whole expression.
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
    // As with a store, the trailers before the last are loaded and the last says what to remove:
    // del a.b[0] loads a.b, compiles 0 and deletes that item. No value is on the stack here. A
    // last trailer of another kind, as in del f(), falls through to the error at the end.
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
        // del (a, b) deletes the items one by one from left to right, and the recursion takes care
        // of nested groups. A generator expression has the same node kind and has to be kept out.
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
    // The label goes out with its for mark, if it has one, so that the jump also drops the loop's
    // iterator. The last argument counts the exception blocks between this statement and the loop:
    // it is 1 for a break in a single try inside the loop, and 0 directly in the loop body.
    kr_emit_bc_unwind_jump(E(comp), label, comp->cur_except_level - comp->break_continue_except_level);
}

void compile_return_stmt(compiler_t *comp, pns_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        syntax_error(comp, reinterpret_cast<kr_parse_node_t>(pns), KR_ERROR_TEXT("'return' outside function"));
        return;
    }
    // The return instruction takes its value from the stack, so a bare return has to push None.
    if (kr_parse_node_is_null(pns->nodes[0])) {
        kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    kr_emit_bc_return_value(E(comp));
}

void compile_raise_stmt(compiler_t *comp, pns_t *pns) {
    kr_parse_node_t arg = pns->nodes[0];
    // The operand count tells the forms apart at run time: 0 for a bare raise, which raises the
    // active exception again, 1 for raise x, and 2 for raise x from y, with the cause on top.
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
        // The import instruction takes a level and a list of wanted names from the stack. Level 0
        // means an absolute import, and None means that no names are picked out of the module.
        kr_emit_bc_load_const_small_int(E(comp), 0);
        kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
        kr_emit_bc_import(E(comp), dotted_name_qstr(dotted), KR_EMIT_IMPORT_NAME);
        kr_parse_node_t *parts;
        size_t n_parts = extract_list(&dotted, RULE_dotted_name, &parts);
        // Without wanted names the import gives the first package of the path, so import a.b binds
        // a. With "as" the remaining parts are loaded one after another: import a.b.c as d goes
        // from a to b to c and stores c under d.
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

// Gives the level of a relative import. Three dots in a row arrive as one ellipsis token, so "from
// .... import x" comes as an ellipsis and a period and gives 3 + 1 = 4.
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
    // The source part comes in three shapes: dots with a name (from ..a import x gives level 2 and
    // a), dots alone (from .. import x), and a name alone, which keeps level 0.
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
        // The operands go on in the same order as for named imports: the level, then a tuple of
        // wanted names, here with one entry. No pop follows, unlike in the named form, because the
        // star import uses up the module.
        kr_emit_bc_load_const_small_int(E(comp), static_cast<kr_int_t>(level));
        kr_emit_bc_load_const_str(E(comp), KR_QSTR__0x2a_);
        kr_emit_bc_build(E(comp), 1, KR_EMIT_BUILD_TUPLE);
        kr_emit_bc_import(E(comp), module, KR_EMIT_IMPORT_NAME);
        kr_emit_bc_import(E(comp), KR_QSTR_NULL, KR_EMIT_IMPORT_STAR);
        return;
    }
    kr_parse_node_t *names;
    size_t n = extract_list(&pns->nodes[1], RULE_import_as_names, &names);
    // The level has to lie beneath the tuple of names. After the import the module stays on the
    // stack while each IMPORT_FROM takes one name from it, and the pop after the loop removes it.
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

// Works like "if not test: raise AssertionError(message)". The message is compiled behind the
// jump, so it is evaluated just when the test fails. The exception class is loaded explicitly as a
// global, so a local variable of the same name doesn't get in the way.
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
    // Turns a condition straight into jumps: control goes to label when the truth of pn equals
    // jump_if and falls through otherwise, with nothing left on the stack. The recursion is as
    // deep as the source nests and, or and not, hence the stack check.
    kr_cstack_check();
    // A constant needs no test at run time. It becomes either a plain jump or no code at all,
    // depending on jump_if.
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
                // Take "a and b" with jump_if true: a false a goes to l_skip, and after a true a,
                // b alone decides about the jump to label. l_skip is placed behind the last
                // operand, so a failed test ends where falling through does.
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
            // A "not" costs no instruction, it just flips the sense: "not x" with jump_if false
            // jumps when x is true.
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

    // A branch whose test is constant false is left out together with its test, so its body takes
    // up no code.
    if (!kr_parse_node_is_const_false(pns->nodes[0])) {
        unsigned l_fail = new_label(comp);
        c_if_cond(comp, pns->nodes[0], false, l_fail);
        compile_node(comp, pns->nodes[1]);
        // After a constant true test nothing further can run, so the elif and else branches are
        // not emitted.
        if (kr_parse_node_is_const_true(pns->nodes[0])) {
            kr_emit_bc_label_assign(E(comp), l_end);
            return;
        }
        // With neither elif nor else, l_fail and l_end fall on the same spot, and a jump would
        // lead just to the next instruction.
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
        // The elif has a line of its own; without this, an error in its test would be reported at
        // a line of the branch before it.
        kr_emit_bc_set_source_line(E(comp), elif->source_line);
        unsigned l_fail = new_label(comp);
        c_if_cond(comp, elif->nodes[0], false, l_fail);
        compile_node(comp, elif->nodes[1]);
        if (kr_parse_node_is_const_true(elif->nodes[0])) {
            // Earlier branches have already emitted jumps to l_end, so the label has to be placed
            // before this early return as well.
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

// Places the test behind the body, so that a further round costs one conditional jump instead of a
// test plus a jump back. The first entry and a continue both go to l_continue, where the test
// stands.
void compile_while_stmt(compiler_t *comp, pns_t *pns) {
    loop_saved_t saved = start_loop(comp, false);
    unsigned l_break = break_target(comp);
    unsigned l_continue = comp->continue_label;
    if (!kr_parse_node_is_const_false(pns->nodes[0])) {
        unsigned l_top = new_label(comp);
        // A constant true test lets the first round run straight into the body. c_if_cond then
        // emits a plain jump back to l_top, or nothing more than that jump for the whole test.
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
    // The break label lies past the else block: a break skips the else, while a test that turns
    // false falls into it.
    kr_emit_bc_label_assign(E(comp), l_break);
}

// for x in range(start, end, step) counting on the stack, without an iterator.
void compile_for_range(compiler_t *comp, kr_parse_node_t target, kr_parse_node_t start, kr_parse_node_t end,
                       kr_parse_node_t step, kr_parse_node_t body, kr_parse_node_t pn_else) {
    // The loop isn't marked as a for loop, because no iterator lies on the stack. The counter, and
    // the end value if it is kept, are popped by the code at l_break itself.
    loop_saved_t saved = start_loop(comp, false);
    unsigned l_break = break_target(comp);
    unsigned l_continue = comp->continue_label;
    unsigned l_top = new_label(comp);
    unsigned l_entry = new_label(comp);
    // A small-integer end is simply pushed again for each test. Any other end is evaluated once
    // and kept beneath the counter, since evaluating it again could repeat side effects or give a
    // different limit.
    bool end_on_stack = !kr_parse_node_is_small_int(end);
    if (end_on_stack) {
        compile_node(comp, end);
    }
    compile_node(comp, start);
    kr_emit_bc_jump(E(comp), l_entry);
    kr_emit_bc_label_assign(E(comp), l_top);
    // The loop variable gets a copy of the counter, so an assignment to it in the body doesn't
    // disturb the counting.
    kr_emit_bc_dup_top(E(comp));
    c_assign(comp, target, ASSIGN_STORE);
    compile_node(comp, body);
    kr_emit_bc_label_assign(E(comp), l_continue);
    compile_node(comp, step);
    kr_emit_bc_binary_op(E(comp), KR_BINARY_OP_INPLACE_ADD);
    kr_emit_bc_label_assign(E(comp), l_entry);
    if (end_on_stack) {
        // From the bottom up, (end, counter) becomes (end, counter, counter, end). The comparison
        // then has the counter on its left and uses up the copies, leaving the original pair for
        // the next round.
        kr_emit_bc_dup_top_two(E(comp));
        kr_emit_bc_rot_two(E(comp));
    } else {
        kr_emit_bc_dup_top(E(comp));
        compile_node(comp, end);
    }
    // The direction is fixed at compile time, which works because match_for_range admits just
    // small-integer steps. For range(3, 0, -1) the loop goes on while the counter is more than 0,
    // so 3, 2 and 1 run and 0 ends it.
    bool step_negative = kr_parse_node_leaf_small_int(step) < 0;
    kr_emit_bc_binary_op(E(comp), step_negative ? KR_BINARY_OP_MORE : KR_BINARY_OP_LESS);
    kr_emit_bc_pop_jump_if(E(comp), true, l_top);
    end_loop(comp, saved);

    unsigned n_pop = end_on_stack ? 2 : 1;
    unsigned l_end = 0;
    if (!kr_parse_node_is_null(pn_else)) {
        l_end = new_label(comp);
        // The values are popped before the else block runs, because a break or continue in there
        // belongs to an enclosing loop, which doesn't know about this loop's values.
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
    // The call has to be the one trailer of the bare name, so obj.range(3) or range(9)[2:] stays
    // with the general loop.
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
        // Starred and keyword arguments can't be told apart as start, end and step at compile
        // time, so they are left to a real call.
        if (is_struct_kind(args[i], RULE_arglist_star) || is_struct_kind(args[i], RULE_arglist_dbl_star) ||
            is_struct_kind(args[i], RULE_argument)) {
            return false;
        }
    }
    *start = kr_parse_node_new_small_int(0);
    *step = kr_parse_node_new_small_int(1);
    // The defaults above cover the short forms: range(5) gives start 0, end 5, step 1, and
    // range(2, 5) gives 2, 5, 1.
    if (n == 1) {
        *end = args[0];
    } else {
        *start = args[0];
        *end = args[1];
    }
    if (n == 3) {
        // The sign of the step selects the comparison, so it has to be known now. A zero step is
        // left to the real range call, which raises at run time. The outputs have already been
        // written at this point, so callers must not use them after a false result.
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
    // An exhausted iterator leads to l_pop and from there into the else block, while a break goes
    // to l_break beyond both. Since a break skips the cleanup at l_pop, it depends on the for mark
    // in its label to drop the iterator.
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
    // The body's normal end jumps to l_else, which is placed after the except level has been
    // closed. An exception raised in the else block is therefore not caught by these clauses.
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
            // The match uses up its operands, so a copy is tested and the original stays for the
            // store or for the next clause.
            kr_emit_bc_dup_top(E(comp));
            compile_node(comp, pn_type);
            kr_emit_bc_binary_op(E(comp), KR_BINARY_OP_EXCEPTION_MATCH);
            kr_emit_bc_pop_jump_if(E(comp), false, l_next);
            if (name != KR_QSTR_NULL) {
                // The exception is stored before the cleanup block opens. From there the clause
                // behaves like "try: body, finally: e = None; del e", with the body as the guarded
                // part.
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
            // A return passing through the cleanup brings one more value than the normal way in,
            // so the counted depth is raised here and lowered again after the deletion.
            kr_emit_bc_adjust_stack_size(E(comp), 1);
            // The handler body may have deleted the name itself. Storing None first makes sure
            // that the deletion below finds something to delete.
            kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            kr_emit_bc_adjust_stack_size(E(comp), -1);
            decrease_except_level(comp);
        }
        kr_emit_bc_pop_except_jump(E(comp), l_done);
        kr_emit_bc_label_assign(E(comp), l_next);
        // The code just emitted has used up the exception, but a clause reached through l_next
        // still has it on the stack. This puts the counted depth right for that path.
        kr_emit_bc_adjust_stack_size(E(comp), 1);
    }
    decrease_except_level(comp);
    // This point is reached when no clause matched, and the exception then goes on to the outer
    // handlers.
    kr_emit_bc_end_except_handler(E(comp));
    kr_emit_bc_label_assign(E(comp), l_else);
    compile_node(comp, pn_else);
    kr_emit_bc_label_assign(E(comp), l_done);
}

// Compiles "try, except, else, finally" as a finally block wrapped around the whole try-except.
// The finally code thus also covers exceptions raised in the handlers and in the else block.
void compile_try_finally(compiler_t *comp, kr_parse_node_t pn_body, size_t n_except, kr_parse_node_t *excepts,
                         kr_parse_node_t pn_else, kr_parse_node_t pn_finally) {
    unsigned l_finally = new_label(comp);
    increase_except_level(comp, l_finally, KR_EMIT_SETUP_FINALLY);
    if (n_except == 0) {
        // Makes room in the counted depth for the state that an unwind jump out of the body may
        // hold on the stack while the finally code runs. The matching -3 takes it back after the
        // body.
        kr_emit_bc_adjust_stack_size(E(comp), 3);
        compile_node(comp, pn_body);
        kr_emit_bc_adjust_stack_size(E(comp), -3);
    } else {
        compile_try_except(comp, pn_body, n_except, excepts, pn_else);
    }
    // None tells the end of the finally block that nothing is pending. The other ways in arrive at
    // l_finally with an exception, or with the state of a return or jump, in its place.
    kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
    kr_emit_bc_label_assign(E(comp), l_finally);
    kr_emit_bc_adjust_stack_size(E(comp), 1);
    compile_node(comp, pn_finally);
    kr_emit_bc_adjust_stack_size(E(comp), -1);
    decrease_except_level(comp);
}

// The part after the body is a finally clause alone, the except clauses alone, or a combined node
// with excepts, else and finally. The three are brought to one set of variables, so that the
// choice at the end depends just on whether there is a finally.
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

// "with a, b: body" is compiled as "with a: with b: body", one item for each level of recursion.
// The cleanup is emitted after the recursive call, so b is left before a.
void compile_with_items(compiler_t *comp, size_t n, kr_parse_node_t *items, kr_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    unsigned l_end = new_label(comp);
    if (is_struct_kind(items[0], RULE_with_item)) {
        pns_t *item = as_struct(items[0]);
        compile_node(comp, item->nodes[0]);
        // The block opens before the target is stored, so if the store fails the manager is still
        // told to exit. The setup leaves the entered value on the stack, which is why the form
        // without a target pops it.
        increase_except_level(comp, l_end, KR_EMIT_SETUP_WITH);
        c_assign(comp, item->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, items[0]);
        increase_except_level(comp, l_end, KR_EMIT_SETUP_WITH);
        kr_emit_bc_pop_top(E(comp));
    }
    compile_with_items(comp, n - 1, items + 1, body);
    // l_end is also the handler label given to the setup, so both the normal end and an exception
    // run through this one cleanup.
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
    // Replaces the object on top of the stack with the awaited result of calling the method on it
    // without arguments. The None is the first value sent into the awaitable by the yield-from.
    kr_emit_bc_load_method(E(comp), method, false);
    kr_emit_bc_call_method(E(comp), 0, 0, 0);
    kr_emit_bc_get_iter(E(comp), false);
    kr_emit_bc_load_const_tok(E(comp), KR_TOKEN_KW_NONE);
    kr_emit_bc_yield(E(comp), KR_EMIT_YIELD_FROM);
}

// Runs as an endless loop that ends when __anext__ raises StopAsyncIteration. What __aiter__
// returned stays on the stack throughout and is popped behind l_break, which the else path reaches
// as well. That is why the loop is started without the for mark.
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
    // The await uses up the object it is called on, so a copy is passed and the original stays for
    // the next round.
    kr_emit_bc_dup_top(E(comp));
    compile_await_method(comp, KR_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    // The except block is left before the body starts. A StopAsyncIteration raised by the body
    // itself is therefore not mistaken for the end of the loop.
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
    // The matching path has popped the exception, but on arrival at l_nomatch it is still there,
    // so it is counted again. Such an exception then goes on outwards.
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

// Nests several items by recursion, as compile_with_items does. Because __aenter__ and __aexit__
// have to be awaited, the exit is written out here as a finally block. With ctx for the manager,
// control gets there with (ctx) after a normal end, (ctx, exc) after an exception, or ctx and two
// state values after a return or unwind jump.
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
    // __aenter__ uses up one copy of the manager; the other stays beneath the body for the
    // __aexit__ call.
    kr_emit_bc_dup_top(e);
    compile_await_method(comp, KR_QSTR___aenter__);
    if (kr_parse_node_is_null(target)) {
        kr_emit_bc_pop_top(e);
    } else {
        c_assign(comp, target, ASSIGN_STORE);
    }

    increase_except_level(comp, l_finally, KR_EMIT_SETUP_FINALLY);
    // Reserves counted depth for unwind state, as in compile_try_finally.
    kr_emit_bc_adjust_stack_size(e, 3);
    compile_async_with_items(comp, n - 1, items + 1, body);
    kr_emit_bc_adjust_stack_size(e, -3);

    // Left normally: no exception.
    kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
    // (ctx, None) becomes (None, ctx). The __aexit__ call then takes the manager, and the None
    // remains to tell the end of the finally block that nothing is pending.
    kr_emit_bc_rot_two(e);
    kr_emit_bc_jump(e, l_no_exc);

    // The finally block: an exception, or a return / unwind jump passing through.
    kr_emit_bc_label_assign(e, l_finally);
    // A copy of the top value is tested. An exception matches BaseException, while the state of a
    // return or jump does not and goes to l_unwind.
    kr_emit_bc_dup_top(e);
    kr_emit_bc_load_global(e, KR_QSTR_BaseException, KR_EMIT_GLOBAL_GLOBAL);
    kr_emit_bc_binary_op(e, KR_BINARY_OP_EXCEPTION_MATCH);
    kr_emit_bc_pop_jump_if(e, false, l_unwind);

    // An exception: __aexit__(type, exc, None); a true result swallows it.
    kr_emit_bc_dup_top(e);
    // (ctx, exc, exc) becomes (exc, ctx, exc) and then (exc, exc, ctx). The method load needs the
    // manager on top, and the lowest exc is kept in case it has to be raised again.
    kr_emit_bc_rot_three(e);
    kr_emit_bc_rot_two(e);
    kr_emit_bc_load_method(e, KR_QSTR___aexit__, false);
    // The load leaves (exc, exc, method, self). Rotating the top three twice gives (exc, method,
    // self, exc), which puts the exception where the arguments go.
    kr_emit_bc_rot_three(e);
    kr_emit_bc_rot_three(e);
    kr_emit_bc_dup_top(e);
    kr_emit_bc_attr(e, KR_QSTR___class__, KR_EMIT_LOAD);
    // The class was taken from the upper copy, so a swap puts it first, in the argument order
    // type, exc, None.
    kr_emit_bc_rot_two(e);
    kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
    kr_emit_bc_call_method(e, 3, 0, 0);
    kr_emit_bc_get_iter(e, false);
    kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
    kr_emit_bc_yield(e, KR_EMIT_YIELD_FROM);
    kr_emit_bc_pop_jump_if(e, false, l_end);
    // On a true result None takes the place of the exception, so the end of the finally block has
    // nothing to raise. On a false result the jump above has already left with the exception in
    // place.
    kr_emit_bc_pop_top(e);
    kr_emit_bc_load_const_tok(e, KR_TOKEN_KW_NONE);
    kr_emit_bc_jump(e, l_end);

    kr_emit_bc_label_assign(e, l_unwind);
    // The emitter's depth still follows the path that just jumped away, so the values present on
    // this path are added. Two rotations then bring the manager up over the two state values,
    // ready for the method load.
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
    // The unwind path holds two state values here, while the paths that jump to l_end hold a
    // single None or exception. Lowering the count by one makes the depths agree at the label.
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
            // An async function runs as a generator underneath, so it carries both flags. The
            // check for async for and async with below reads the same flag from the scope being
            // compiled.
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

} // namespace kr_compiler
