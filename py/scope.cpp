// Scope records, the name table of each scope and the numbering of local
// slots (see py/scope.h for the layout the interpreter relies on).
#include "py/scope.h"
#include "py/malloc.h"

namespace {

constexpr uint16_t ID_INFO_INITIAL = 4;
constexpr uint16_t ID_INFO_GROW = 6;

// Simple names of the scopes that have none of their own, by kind.
constexpr qstr scope_simple_name_table[] = {
    KR_QSTR__0x3c_module_0x3e_, 0, KR_QSTR__0x3c_lambda_0x3e_, KR_QSTR__0x3c_listcomp_0x3e_,
    KR_QSTR__0x3c_dictcomp_0x3e_, KR_QSTR__0x3c_setcomp_0x3e_, KR_QSTR__0x3c_genexpr_0x3e_,
};

} // namespace

scope_t *scope_new(scope_kind_t kind, kr_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = static_cast<scope_t *>(m_malloc(sizeof(scope_t)));
    scope->kind = kind;
    scope->pn = pn;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        // The name is the first child of funcdef and classdef.
        kr_parse_node_struct_t *pns = kr_parse_node_struct(pn);
        scope->simple_name = static_cast<uint16_t>(kr_parse_node_leaf_arg(pns->nodes[0]));
    } else {
        scope->simple_name = static_cast<uint16_t>(scope_simple_name_table[kind]);
    }
    scope->raw_code = kr_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = ID_INFO_INITIAL;
    scope->id_info = static_cast<id_info_t *>(m_malloc(ID_INFO_INITIAL * sizeof(id_info_t)));
    return scope;
}

void scope_free(scope_t *scope) {
    m_free(scope->id_info);
    m_free(scope);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    if (added != nullptr) {
        *added = id == nullptr;
    }
    if (id != nullptr) {
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        size_t n = scope->id_info_alloc + ID_INFO_GROW;
        scope->id_info = static_cast<id_info_t *>(m_realloc(scope->id_info, n * sizeof(id_info_t)));
        scope->id_info_alloc = static_cast<uint16_t>(n);
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = static_cast<uint16_t>(qst);
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

namespace {

void close_over_variable_in_parents(scope_t *scope, qstr qst) {
    for (scope_t *s = scope->parent; s != nullptr && s->parent != nullptr; s = s->parent) {
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_UNDECIDED);
        if (id->kind == ID_INFO_KIND_UNDECIDED) {
            // The name passes through this scope on its way inwards.
            id->kind = ID_INFO_KIND_FREE;
        } else if (id->kind == ID_INFO_KIND_LOCAL) {
            id->kind = ID_INFO_KIND_CELL;
            return;
        } else {
            // CELL or FREE already: the chain is in place further out.
            return;
        }
    }
}

} // namespace

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    for (scope_t *s = scope->parent; s != nullptr && s->parent != nullptr; s = s->parent) {
        id_info_t *outer = scope_find(s, id->qst);
        if (outer == nullptr) {
            continue;
        }
        if (outer->kind == ID_INFO_KIND_LOCAL || outer->kind == ID_INFO_KIND_CELL || outer->kind == ID_INFO_KIND_FREE) {
            id->kind = ID_INFO_KIND_FREE;
            close_over_variable_in_parents(scope, id->qst);
        }
        return;
    }
}

id_info_t *kr_emit_common_get_id_for_modification(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = scope_is_function_like(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
    return id;
}

void scope_compute_things(scope_t *scope) {
    // Put *args after every other parameter except **kwargs; keyword-only
    // names may trade places, they are bound by name.
    if (scope->scope_flags & SCOPE_FLAG_VARARGS) {
        id_info_t *last_plain = nullptr;
        for (size_t i = scope->id_info_len; i-- > 0;) {
            id_info_t *id = &scope->id_info[i];
            if (id->flags == ID_FLAG_IS_PARAM && last_plain == nullptr) {
                last_plain = id;
            } else if (id->flags & ID_FLAG_IS_STAR_PARAM) {
                if (last_plain != nullptr) {
                    id_info_t tmp = *id;
                    *id = *last_plain;
                    *last_plain = tmp;
                }
                break;
            }
        }
    }

    scope->num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == KR_QSTR___class__) {
            // Not a local of the class body; it gets a slot below only if a
            // method captured it.
            continue;
        }
        if (scope_is_function_like(scope->kind) && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }

    // Free variables come first, in the order of the parent's cells and
    // free variables, so the closure's cells arrive as leading arguments.
    if (scope->parent != nullptr) {
        uint16_t num_free = 0;
        scope_t *parent = scope->parent;
        for (size_t i = 0; i < parent->id_info_len; ++i) {
            const id_info_t *pid = &parent->id_info[i];
            if (pid->kind != ID_INFO_KIND_CELL && pid->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; ++j) {
                id_info_t *id = &scope->id_info[j];
                if (id->kind == ID_INFO_KIND_FREE && id->qst == pid->qst) {
                    id->local_num = num_free++;
                    break;
                }
            }
        }
        if (num_free > 0) {
            for (size_t i = 0; i < scope->id_info_len; ++i) {
                id_info_t *id = &scope->id_info[i];
                if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
                    id->local_num += num_free;
                }
            }
            scope->num_pos_args += num_free;
            scope->num_locals += num_free;
        }
    }
}
