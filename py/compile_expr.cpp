// The compiler's expressions: operators and comparisons, calls and their
// argument forms, displays, subscripts and comprehensions.
#include "py/compile_internal.h"

namespace kr_compiler {

// ---- expressions -------------------------------------------------------------------------

void compile_test_if_expr(compiler_t *comp, pns_t *pns) {
    // The tree is split as value, then a pair of condition and alternative: in "a if c else b",
    // nodes[0] is a and the second struct holds c and b. The condition is emitted first even
    // though it comes second in the source.
    pns_t *pns_else = as_struct(pns->nodes[1]);
    unsigned l_fail = new_label(comp);
    unsigned l_end = new_label(comp);
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    kr_emit_bc_jump(E(comp), l_end);
    kr_emit_bc_label_assign(E(comp), l_fail);
    // The emitter still counts the value left by the first branch, but the path that jumps here
    // has not pushed it. Without this step the alternative would be counted one slot too deep, and
    // the two paths would meet at the end label with different depths.
    kr_emit_bc_adjust_stack_size(E(comp), -1);
    compile_node(comp, pns_else->nodes[1]);
    kr_emit_bc_label_assign(E(comp), l_end);
}

// [cond] is the truth value that ends the evaluation early: true gives "or", false gives "and". An
// operand that decides the result stays on the stack as the result; otherwise it is popped before
// the next one is compiled. The last operand needs no test, because whatever it yields is the
// result.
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

// Turns an operator node into its binary operation number. One-word operators arrive as bare
// tokens, while "not in", "is" and "is not" arrive as structs.
unsigned comparison_op(kr_parse_node_t pn_op) {
    if (kr_parse_node_is_token(pn_op)) {
        unsigned tok = static_cast<unsigned>(kr_parse_node_leaf_arg(pn_op));
        if (tok == KR_TOKEN_KW_IN) {
            return KR_BINARY_OP_IN;
        }
        // This maps by distance from "<", so the comparison tokens and the binary operations must
        // list their members in the same order from that point on. Adding an operator to one
        // enumeration alone would shift the ones after it.
        return tok - KR_TOKEN_OP_LESS + KR_BINARY_OP_LESS;
    }
    pns_t *pns = as_struct(pn_op);
    if (kr_parse_node_struct_kind(pns) == RULE_comp_op_not_in) {
        return KR_BINARY_OP_NOT_IN;
    }
    // comp_op_is: "is" or, with a child, "is not".
    return kr_parse_node_is_null(pns->nodes[0]) ? KR_BINARY_OP_IS : KR_BINARY_OP_IS_NOT;
}

// Operands and operators alternate in the children, so "a < b < c" has 5 nodes and 5 / 2 = 2
// operators; operand k is at index 2k and operator k at 2k + 1. Each operand is evaluated at most
// once, and those after a false comparison are not evaluated at all.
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
            // The right operand is also the left operand of the next comparison, so a copy is
            // tucked below the pair: a b becomes a b b, then b a b. The comparison uses up the
            // upper two and leaves b with the result on top.
            kr_emit_bc_dup_top(E(comp));
            kr_emit_bc_rot_three(E(comp));
        }
        kr_emit_bc_binary_op(E(comp), comparison_op(pns->nodes[2 * i + 1]));
        if (!last) {
            // When the result is true it is popped, leaving b ready for the next round. When it is
            // false the jump is taken with both b and the result still on the stack.
            kr_emit_bc_jump_if_or_pop(E(comp), false, l_fail);
        }
    }
    unsigned l_end = new_label(comp);
    kr_emit_bc_jump(E(comp), l_end);
    kr_emit_bc_label_assign(E(comp), l_fail);
    // The path that falls through ends with one value, the last result, but a jump to the failure
    // label arrives with two. The count is raised to match, then the swap and pop drop the saved
    // operand so that only the false result remains.
    kr_emit_bc_adjust_stack_size(E(comp), 1);
    kr_emit_bc_rot_two(E(comp));
    kr_emit_bc_pop_top(E(comp));
    kr_emit_bc_label_assign(E(comp), l_end);
}

// Folds from the left with a single operation: for three operands the first two are combined
// before the third is even evaluated.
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
    // Each round takes an operator at i and its operand at i + 1, so "a - b + c" is emitted as a,
    // b, subtract, c, add, which keeps it left associative.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        // The operation number is taken straight from the token number by a fixed distance. The
        // arithmetic and shift tokens must therefore keep the order of the binary operations, and
        // renumbering either enumeration means revisiting this constant.
        kr_emit_bc_binary_op(E(comp), static_cast<unsigned>(kr_parse_node_leaf_arg(pns->nodes[i])) - 36);
    }
}

void compile_factor_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[1]);
    switch (kr_parse_node_leaf_arg(pns->nodes[0])) {
        case KR_TOKEN_OP_PLUS: kr_emit_bc_unary_op(E(comp), KR_UNARY_OP_POSITIVE); break;
        case KR_TOKEN_OP_MINUS: kr_emit_bc_unary_op(E(comp), KR_UNARY_OP_NEGATIVE); break;
        // Every operator token other than plus and minus ends up here, so a new prefix operator in
        // this grammar rule needs its own case above.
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
    // The atom and all its trailers are compiled as one operand, so "await a.b(c)" waits on the
    // result of the call and not on a.
    compile_atom_expr(comp, pns->nodes[0], trailers, n);
    kr_emit_bc_load_method(E(comp), KR_QSTR___await__, false);
    kr_emit_bc_call_method(E(comp), 0, 0, 0);
    // Delegation expects the iterator with the first value to send above it, and None starts the
    // iterator. The result of __await__ is used as the iterator directly, whereas "yield from"
    // converts its operand first.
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
        // An async function delegates through await instead, so this form is refused before any of
        // its operand is emitted.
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
    // Two passes run over the same list. The first checks the order of the arguments and emits
    // positional and * values; the second emits the name and value pairs. For f(a, *b, k=1, **c)
    // the stack receives a, b, "k", 1, null, c, with 2 positional values, 2 keyword pairs and a
    // star mask of 1 << 1 = 2.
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
            // Only a preceding ** is refused. A * argument may follow a keyword, and then its
            // value is evaluated before that keyword's value, because keywords wait for the second
            // pass.
            if (seen_dbl_star) {
                syntax_error(comp, arg, KR_ERROR_TEXT("* arg after **"));
                return;
            }
            // The bit numbers every positional value of the call, the leading
            // ones the caller pushed (class body and name) included.
            size_t pos = n_positional;
            // The limit is tested before the shift below, so the mask never gets a bit at or
            // beyond it. With two values already pushed by the caller, a leading * argument takes
            // position 2 and sets the mask to 4.
            if (pos >= MAX_STAR_ARG_POSITION) {
                syntax_error(comp, arg, KR_ERROR_TEXT("too many args"));
                return;
            }
            star_flags |= KR_EMIT_STAR_FLAG_SINGLE;
            star_args |= kr_uint_t(1) << pos;
            compile_node(comp, as_struct(arg)->nodes[0]);
            ++n_positional;
        } else if (is_struct_kind(arg, RULE_arglist_dbl_star)) {
            // Only noted here, so that later arguments can be checked against it; the mapping
            // itself is compiled in the second pass.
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
                    // A bare generator expression, as in f(x for x in y), shares the argument node
                    // with keywords and is told apart by its second child. It counts as one
                    // positional value.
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
            // Null stands where a keyword's name would be, so a ** argument fills the same two
            // slots as a keyword pair and can be counted as one.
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
        // A * or ** argument counts as one here whatever it expands to at run time, so the limit
        // applies to what is written in the call.
        syntax_error(comp, pn_arglist, KR_ERROR_TEXT("too many arguments"));
        return;
    }
    if (star_flags != 0) {
        // The mask goes on last, above all the arguments, and is present exactly when the flags
        // are non-zero. A call with only ** still pushes it, with the value 0.
        kr_emit_bc_load_const_small_int(E(comp), static_cast<kr_int_t>(star_args));
    }
    if (is_method_call) {
        // The method load has already left what the call needs below the arguments, and the count
        // covers the explicit arguments only: calling __await__ above passes 0.
        kr_emit_bc_call_method(E(comp), n_positional, n_keyword, star_flags);
    } else {
        kr_emit_bc_call_function(E(comp), n_positional, n_keyword, star_flags);
    }
}

// The items of a brace display that is a dict (the first item is k: v);
// false for sets and comprehensions.
bool brace_items(pns_t *pns_brace, kr_parse_node_t **items, size_t *n, kr_parse_node_t *first) {
    // By the code, only a comprehension returns false, and then the outputs are left unset. A set
    // display returns true as well, so callers must look at the kind of [first] to tell a dict
    // from a set. An empty display yields a null [first], which callers rule out beforehand.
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
    // A display with a single item has no list around it: for {a: 1} the child itself is the item
    // and there is nothing more to collect.
    return true;
}

// Expects the map on top of the stack and leaves it there: the item pushes its key and value, and
// the store consumes both. That lets calls follow one another for a whole display.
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
        // Empty braces mean a dict, never a set.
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
    // The return value can be ignored because comprehensions were handled above, so all three
    // outputs are set.
    brace_items(pns, &rest, &n_rest, &first);
    size_t n = 1 + n_rest;
    if (is_struct_kind(first, RULE_dictorsetmaker_item)) {
        // The first item decides the kind of the whole display. A dict is created before its
        // items, with their number given up front, and filled one by one; a set is built at the
        // end from values that are all on the stack.
        kr_emit_bc_build(E(comp), n, KR_EMIT_BUILD_MAP);
        compile_store_map_item(comp, first);
        for (size_t i = 0; i < n_rest; ++i) {
            compile_store_map_item(comp, rest[i]);
        }
    } else {
        compile_node(comp, first);
        for (size_t i = 0; i < n_rest; ++i) {
            // Catches a mix such as {1, 2: 3}; the opposite mix, {1: 2, 3}, is reported by the map
            // store helper.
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
    // Counts the trailers already consumed by a special form. While it is 0, nothing has been
    // emitted and the atom itself still has to be compiled.
    size_t i = 0;
    if (kr_parse_node_is_id(pn_atom) && n_trailers >= 1 && is_struct_kind(trailers[0], RULE_trailer_paren)) {
        qstr name = leaf_qstr(pn_atom);
        kr_parse_node_t call_args = as_struct(trailers[0])->nodes[0];
        if (name == KR_QSTR_super && comp->scope_cur->kind == SCOPE_FUNCTION && kr_parse_node_is_null(call_args)) {
            // The call without arguments is completed from the scope: __class__ and the first
            // parameter are loaded as if they had been written out. Both go through the normal
            // name lookup, so closure variables work too.
            compile_load_id(comp, KR_QSTR_super);
            compile_load_id(comp, KR_QSTR___class__);
            const id_info_t *self = nullptr;
            // The first entry marked as a parameter is taken as self, so parameters must enter
            // this table in declaration order.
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
                // For super().m(...) the three loaded values feed the method load directly, and
                // the call that would create a super object is skipped. Three trailers are used
                // up: the empty call, the name and its arguments.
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
            // A dict display is stored pair by pair into a new, empty OrderedDict, in source order
            // and without an intermediate dict. If the argument is a set or a comprehension,
            // nothing has been emitted yet and the general path below takes over.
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
        // A name followed directly by a call is emitted as one method call. In a.b.c(x), .b is an
        // ordinary attribute load, while .c and (x) are taken together, which is why the index
        // advances twice.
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

// Pushes start, stop and possibly step, with None for a missing start or stop. A missing step is
// left out and the slice is built from 2 values: x[1:] pushes 1 and None, while x[::2] pushes
// None, None and 2 and builds from 3.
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
        // The second child is a struct even when no step follows the second colon, as in x[1:2:];
        // only its own child is null then.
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
        // Parentheses around a single expression only group, so they add no code of their own.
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
        // A lone item comes without a list node around it, so the count is given as 1 here.
        kr_emit_bc_build(E(comp), 1, KR_EMIT_BUILD_LIST);
    }
}

// [pns] holds the item (nodes[0]) and the outermost comp_for (nodes[1]).
void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind) {
    pns_t *comp_for = as_struct(pns->nodes[1]);
    // The scope is created once, in the first pass, and kept in the spare fourth child of the loop
    // node. Later passes pick it up from there; creating it again would give each pass a different
    // scope.
    if (comp->pass == KR_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, kind, reinterpret_cast<kr_parse_node_t>(pns), KR_EMIT_OPT_BYTECODE);
        comp_for->nodes[3] = reinterpret_cast<kr_parse_node_t>(s);
    }
    scope_t *scope = node_scope(comp_for->nodes[3]);
    if (scope == nullptr) {
        return;
    }
    close_over_variables_etc(comp, scope, 0, 0);
    // The outermost iterable is compiled here, in the enclosing scope, and handed to the
    // comprehension's function as its single argument. Everything else, inner iterables included,
    // is evaluated inside that function.
    compile_node(comp, comp_for->nodes[1]);
    if (kind == SCOPE_GEN_EXPR) {
        // Taking the iterator now makes a generator expression over something that cannot be
        // iterated fail where it is written, not when it is first advanced.
        kr_emit_bc_get_iter(E(comp), false);
    }
    kr_emit_bc_call_function(E(comp), 1, 0, 0);
}

// Emits one loop whose iterator is already on the stack, walks the clauses that follow it and
// recurses for a nested "for". [pn_inner] is passed down unchanged and compiled only where the
// chain of clauses ends, in the innermost loop.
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
                // Resuming a generator leaves the sent value on the stack. It is dropped so that
                // every round starts at the same depth.
                kr_emit_bc_pop_top(E(comp));
            } else {
                // The collection being filled lies below the state of all open loops, so the
                // offset to it grows with the nesting: 5 in the outermost loop, 9 one level
                // further in.
                kr_emit_bc_store_comp(E(comp), comp->scope_cur->kind, 4 * static_cast<size_t>(for_depth) + 5);
            }
            break;
        }
        pns_t *pns_iter = as_struct(pn_iter);
        if (kr_parse_node_struct_kind(pns_iter) == RULE_comp_if) {
            // A failed condition goes straight to the next item of this loop. Conditions may
            // follow one another, and each is tested only if those before it held.
            c_if_cond(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        // A nested for.
        compile_node(comp, pns_iter->nodes[1]);
        kr_emit_bc_get_iter(E(comp), true);
        // The call emits all remaining clauses and the item itself, so the walk stops after it.
        // When the inner loop runs out, control falls through to the jump below and the outer loop
        // advances.
        compile_scope_comp_iter(comp, pns_iter, pn_inner, for_depth + 1);
        break;
    }
    kr_emit_bc_jump(E(comp), l_top);
    kr_emit_bc_label_assign(E(comp), l_end);
    kr_emit_bc_for_iter_end(E(comp));
}

} // namespace kr_compiler
