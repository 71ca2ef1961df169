// The table-driven parser: one loop interprets the grammar tables with an
// explicit rule stack and result stack, building the tree in sequential
// chunks and simplifying it on the way (lonely constants, parentheses,
// constant folding, `const()` names, constant tuples).
#include "py/parse.h"

#include <array>
#include <cstring>

#include "py/malloc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

// Services of the object layer that the parser builds constants with and
// that have no header of their own yet; declared with the signatures the
// parser relies on.
struct kr_obj_module_t;
kr_obj_t kr_obj_new_bytes(const byte *data, size_t len);
extern const kr_obj_module_t kr_module_errno;

// ---- Grammar tables, computed from py/grammar.h -----------------------------

namespace {

enum class rule_form : uint8_t { OR, AND, AND_IDENT, AND_BLANK, LIST, ONE_OR_MORE, LIST_WITH_END, NOT_PARSED };

constexpr uint16_t ARG_KIND_MASK = 0xf000;
constexpr uint16_t ARG_VALUE_MASK = 0x0fff;
constexpr uint16_t ARG_TOK = 0x1000;
constexpr uint16_t ARG_RULE = 0x2000;
constexpr uint16_t ARG_OPT_RULE = 0x3000;

constexpr uint8_t ACT_ARG_MASK = 0x0f;
constexpr uint8_t ACT_KIND_MASK = 0x30;
constexpr uint8_t ACT_OR = 0x10;
constexpr uint8_t ACT_AND = 0x20;
constexpr uint8_t ACT_LIST = 0x30;
constexpr uint8_t ACT_ALLOW_IDENT = 0x40;
constexpr uint8_t ACT_ADD_BLANK = 0x80;

// The list variants, in the argument bits of a LIST action byte.
constexpr uint8_t LIST_SEPARATED = 1;
constexpr uint8_t LIST_ONE_OR_MORE = 2;
constexpr uint8_t LIST_SEPARATED_WITH_END = 3;

constexpr size_t MAX_RULE_ARGS = 13;

struct rule_def_t {
    rule_form form;
    uint8_t num_args;
    uint16_t args[MAX_RULE_ARGS];
};

template <typename... A> constexpr rule_def_t make_rule(rule_form form, A... args) {
    static_assert(sizeof...(A) <= MAX_RULE_ARGS, "too many arguments for one rule");
    return rule_def_t{form, uint8_t(sizeof...(A)), {uint16_t(args)...}};
}

constexpr rule_def_t rule_defs[] = {
#define TOK(kind) (ARG_TOK | KR_TOKEN_##kind)
#define RULE(name) (ARG_RULE | RULE_##name)
#define OPT(name) (ARG_OPT_RULE | RULE_##name)
#define KR_RULE(name, form, ...) make_rule(rule_form::form __VA_OPT__(, ) __VA_ARGS__),
#include "py/grammar.h"
#undef KR_RULE
#undef OPT
#undef RULE
#undef TOK
};
static_assert(std::size(rule_defs) == RULE_NUMBER_OF);

constexpr uint8_t act_of(const rule_def_t &d) {
    switch (d.form) {
        case rule_form::OR: return ACT_OR | d.num_args;
        case rule_form::AND: return ACT_AND | d.num_args;
        case rule_form::AND_IDENT: return ACT_AND | ACT_ALLOW_IDENT | d.num_args;
        case rule_form::AND_BLANK: return ACT_AND | ACT_ADD_BLANK | d.num_args;
        case rule_form::LIST: return ACT_LIST | LIST_SEPARATED;
        case rule_form::ONE_OR_MORE: return ACT_LIST | LIST_ONE_OR_MORE;
        case rule_form::LIST_WITH_END: return ACT_LIST | LIST_SEPARATED_WITH_END;
        case rule_form::NOT_PARSED: return 0;
    }
    return 0;
}

constexpr bool grammar_is_well_formed() {
    size_t total = 0;
    for (size_t r = 0; r < RULE_NUMBER_OF; ++r) {
        const rule_def_t &d = rule_defs[r];
        bool is_list = d.form == rule_form::LIST || d.form == rule_form::ONE_OR_MORE ||
                       d.form == rule_form::LIST_WITH_END;
        if (is_list && d.num_args != (d.form == rule_form::ONE_OR_MORE ? 1 : 2)) {
            return false;
        }
        if (!is_list && d.form != rule_form::NOT_PARSED && (d.num_args == 0 || d.num_args > 15)) {
            return false;
        }
        // The offset byte holds the position less 256 from rule 100 on.
        size_t off = total - (r >= 100 ? 256 : 0);
        if (total < (r >= 100 ? 256u : 0u) || off > 255) {
            return false;
        }
        for (size_t i = 0; i < d.num_args; ++i) {
            uint16_t kind = d.args[i] & ARG_KIND_MASK, value = d.args[i] & ARG_VALUE_MASK;
            if (kind == ARG_TOK ? value >= KR_TOKEN_NUMBER_OF : value >= RULE_NUMBER_OF || value == RULE_const_object) {
                return false;
            }
        }
        total += d.num_args;
    }
    return total == KR_PARSE_RULE_ARG_COUNT;
}
static_assert(grammar_is_well_formed(), "py/grammar.h does not fit the table layout");

constexpr std::array<uint8_t, RULE_NUMBER_OF> make_act_table() {
    std::array<uint8_t, RULE_NUMBER_OF> t{};
    for (size_t r = 0; r < RULE_NUMBER_OF; ++r) {
        t[r] = act_of(rule_defs[r]);
    }
    return t;
}

constexpr std::array<uint8_t, RULE_NUMBER_OF> make_offset_table() {
    std::array<uint8_t, RULE_NUMBER_OF> t{};
    size_t total = 0;
    for (size_t r = 0; r < RULE_NUMBER_OF; ++r) {
        t[r] = uint8_t(total - (r >= 100 ? 256 : 0));
        total += rule_defs[r].num_args;
    }
    return t;
}

constexpr std::array<uint16_t, KR_PARSE_RULE_ARG_COUNT> make_arg_table() {
    std::array<uint16_t, KR_PARSE_RULE_ARG_COUNT> t{};
    size_t total = 0;
    for (size_t r = 0; r < RULE_NUMBER_OF; ++r) {
        for (size_t i = 0; i < rule_defs[r].num_args; ++i) {
            t[total++] = rule_defs[r].args[i];
        }
    }
    return t;
}

constexpr auto act_table = make_act_table();
constexpr auto offset_table = make_offset_table();
constexpr auto arg_table = make_arg_table();

} // namespace

// The tables as the parser reads them (and tests check them).
const uint8_t kr_parse_rule_act_table[RULE_NUMBER_OF] = {
#define KR_RULE(name, ...) act_table[RULE_##name],
#include "py/grammar.h"
#undef KR_RULE
};
const uint8_t kr_parse_rule_arg_offset_table[RULE_NUMBER_OF] = {
#define KR_RULE(name, ...) offset_table[RULE_##name],
#include "py/grammar.h"
#undef KR_RULE
};
const uint16_t *const kr_parse_rule_arg_combined_table = arg_table.data();

static inline const uint16_t *rule_args(unsigned rule) {
    return &arg_table[kr_parse_rule_arg_offset_table[rule] + (rule >= 100 ? 256 : 0)];
}

// ---- Parser state -------------------------------------------------------------

namespace {

struct rule_stack_t {
    uint32_t src_line : 24; // line where the rule started
    uint32_t rule_id : 8;
    size_t arg_i; // next argument to try
};

struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    kr_parse_node_t *result_stack;

    kr_lexer_t *lexer;

    kr_parse_tree_t tree; // retired chunks accumulate in tree.chunk
    kr_parse_chunk_t *cur_chunk;

    kr_map_t consts; // names bound by const(): qstr object -> value
};

constexpr size_t RULE_STACK_INIT = 64;
constexpr size_t RESULT_STACK_INIT = 32;
constexpr size_t STACK_GROW = 16;
constexpr size_t CHUNK_MIN = 16;

// Folded results of `**` and `<<` on integers are kept only up to this many
// bits, so that a line such as `x = 7 ** 10 ** 6` in a function that never
// runs does not stall the board (or exhaust the heap) at compile time. Larger
// values are computed at run time, as written.
constexpr kr_int_t FOLD_MAX_INT_BITS = 1024;

} // namespace

[[noreturn]] static void raise_syntax_error_at(parser_t *parser, const kr_obj_type_t *type, kr_rom_error_text_t msg,
                                               size_t line) {
    kr_obj_t exc = kr_obj_new_exception_msg(type, msg);
    kr_obj_exception_add_traceback(exc, parser->lexer->source_name, line, KR_QSTR_NULL);
    kr_raise_obj(exc);
}

[[noreturn]] static void raise_syntax_error(parser_t *parser) {
    kr_lexer_t *lex = parser->lexer;
    const kr_obj_type_t *type = &kr_type_SyntaxError;
    kr_rom_error_text_t msg = KR_ERROR_TEXT("invalid syntax");
    if (lex->tok_kind == KR_TOKEN_INDENT) {
        type = &kr_type_IndentationError;
        msg = KR_ERROR_TEXT("unexpected indent");
    } else if (lex->tok_kind == KR_TOKEN_DEDENT_MISMATCH) {
        type = &kr_type_IndentationError;
        msg = KR_ERROR_TEXT("unindent doesn't match any outer indent level");
    } else if (lex->tok_kind == KR_TOKEN_MALFORMED_FSTRING) {
        msg = KR_ERROR_TEXT("malformed f-string");
    }
    raise_syntax_error_at(parser, type, msg, lex->tok_line);
}

// ---- Chunks and node storage ------------------------------------------------------

static void retire_chunk(parser_t *parser) {
    kr_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr) {
        return;
    }
    // Give the unused tail back (in place, so the result is ignored).
    (void)m_realloc_maybe(chunk, sizeof(kr_parse_chunk_t) + chunk->union_.used, false);
    chunk->alloc = chunk->union_.used;
    chunk->union_.next = parser->tree.chunk;
    parser->tree.chunk = chunk;
    parser->cur_chunk = nullptr;
}

static void *parser_alloc(parser_t *parser, size_t num_bytes) {
    kr_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Grow in place if the heap allows; a moved chunk would invalidate
        // every node pointer into it.
        if (m_realloc_maybe(chunk, sizeof(kr_parse_chunk_t) + chunk->alloc + num_bytes, false) != nullptr) {
            chunk->alloc += num_bytes;
        } else {
            retire_chunk(parser);
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = num_bytes > CHUNK_MIN ? num_bytes : CHUNK_MIN;
        chunk = static_cast<kr_parse_chunk_t *>(m_malloc(sizeof(kr_parse_chunk_t) + alloc));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    byte *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

// ---- The two stacks ---------------------------------------------------------------

static void push_rule(parser_t *parser, size_t src_line, unsigned rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        size_t n = parser->rule_stack_alloc + STACK_GROW;
        parser->rule_stack = static_cast<rule_stack_t *>(m_realloc(parser->rule_stack, n * sizeof(rule_stack_t)));
        parser->rule_stack_alloc = n;
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = uint32_t(src_line);
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}

static void push_rule_from_arg(parser_t *parser, uint16_t arg) {
    push_rule(parser, parser->lexer->tok_line, arg & ARG_VALUE_MASK, 0);
}

static void pop_rule(parser_t *parser, unsigned *rule_id, size_t *arg_i, size_t *src_line) {
    rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *rule_id = rs->rule_id;
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
}

static void push_result_node(parser_t *parser, kr_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        size_t n = parser->result_stack_alloc + STACK_GROW;
        parser->result_stack =
            static_cast<kr_parse_node_t *>(m_realloc(parser->result_stack, n * sizeof(kr_parse_node_t)));
        parser->result_stack_alloc = n;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

static kr_parse_node_t pop_result(parser_t *parser) {
    return parser->result_stack[--parser->result_stack_top];
}

// The result [pos] entries below the top (0 is the top).
static kr_parse_node_t peek_result(const parser_t *parser, size_t pos) {
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// ---- Node makers ----------------------------------------------------------------------

static kr_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, kr_obj_t obj) {
    auto *pns = static_cast<kr_parse_node_struct_t *>(
        parser_alloc(parser, sizeof(kr_parse_node_struct_t) + sizeof(kr_parse_node_t)));
    pns->source_line = uint32_t(src_line);
    pns->kind_num_nodes = RULE_const_object | (1 << 8);
    pns->nodes[0] = kr_parse_node_t(obj);
    return kr_parse_node_t(pns);
}

// A small int as a leaf, anything else in a const_object node.
static kr_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line, kr_obj_t obj) {
    if (kr_obj_is_small_int(obj)) {
        return kr_parse_node_new_small_int(kr_obj_small_int_value(obj));
    }
    return make_node_const_object(parser, src_line, obj);
}

// Pushes the node for the current token.
static void push_result_token(parser_t *parser, unsigned rule_id) {
    kr_lexer_t *lex = parser->lexer;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    kr_parse_node_t pn;
    switch (lex->tok_kind) {
        case KR_TOKEN_NAME: {
            qstr id = qstr_from_strn(text, len);
            pn = kr_parse_node_new_leaf(KR_PARSE_NODE_ID, id);
            if (rule_id == RULE_atom) {
                kr_map_elem_t *elem = kr_map_lookup(&parser->consts, kr_obj_new_qstr(id), KR_MAP_LOOKUP);
                if (elem != nullptr) {
                    pn = make_node_const_object_optimised(parser, lex->tok_line, elem->value);
                }
            }
            break;
        }
        case KR_TOKEN_INTEGER:
            pn = make_node_const_object_optimised(parser, lex->tok_line, kr_parse_num_integer(text, len, 0, lex));
            break;
        case KR_TOKEN_FLOAT_OR_IMAG:
            pn = make_node_const_object(parser, lex->tok_line, kr_parse_num_decimal(text, len, true, false, lex));
            break;
        case KR_TOKEN_STRING: {
            // A str holds UTF-8 only: source bytes that are not are the
            // program's error, reported where they stand.
            if (!utf8_check(reinterpret_cast<const byte *>(text), len)) {
                raise_syntax_error_at(parser, &kr_type_SyntaxError, KR_ERROR_TEXT("invalid UTF-8 in string literal"),
                                      lex->tok_line);
            }
            // Short strings are interned now; long ones only reuse an
            // existing qstr, so that big literals do not fill the pools.
            qstr q = len <= 10 ? qstr_from_strn(text, len) : qstr_find_strn(text, len);
            if (q != KR_QSTR_NULL) {
                pn = kr_parse_node_new_leaf(KR_PARSE_NODE_STRING, q);
            } else {
                pn = make_node_const_object(parser, lex->tok_line, kr_obj_new_str(text, len));
            }
            break;
        }
        case KR_TOKEN_BYTES:
            pn = make_node_const_object(parser, lex->tok_line, kr_obj_new_bytes(reinterpret_cast<const byte *>(text), len));
            break;
        default:
            pn = kr_parse_node_new_leaf(KR_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(parser, pn);
}

// ---- Constants ------------------------------------------------------------------------

bool kr_parse_node_is_const(kr_parse_node_t pn) {
    if (kr_parse_node_is_small_int(pn) || kr_parse_node_is_string(pn)) {
        return true;
    }
    if (kr_parse_node_is_token(pn)) {
        kr_uint_t k = kr_parse_node_leaf_arg(pn);
        return k == KR_TOKEN_ELLIPSIS || k == KR_TOKEN_KW_FALSE || k == KR_TOKEN_KW_NONE || k == KR_TOKEN_KW_TRUE;
    }
    if (kr_parse_node_is_struct_kind(pn, RULE_const_object)) {
        return true;
    }
    return kr_parse_node_is_struct_kind(pn, RULE_atom_paren) &&
           kr_parse_node_is_null(kr_parse_node_struct(pn)->nodes[0]);
}

kr_obj_t kr_parse_node_convert_to_obj(kr_parse_node_t pn) {
    if (kr_parse_node_is_small_int(pn)) {
        return kr_obj_new_small_int(kr_parse_node_leaf_small_int(pn));
    }
    if (kr_parse_node_is_string(pn)) {
        return kr_obj_new_qstr(kr_parse_node_leaf_arg(pn));
    }
    if (kr_parse_node_is_token(pn)) {
        switch (kr_parse_node_leaf_arg(pn)) {
            case KR_TOKEN_KW_FALSE: return kr_const_false;
            case KR_TOKEN_KW_NONE: return kr_const_none;
            case KR_TOKEN_KW_TRUE: return kr_const_true;
            default: return KR_CONST_ELLIPSIS;
        }
    }
    if (kr_parse_node_is_struct_kind(pn, RULE_const_object)) {
        return kr_parse_node_const_object(kr_parse_node_struct(pn));
    }
    // An atom_paren with a NULL child.
    return KR_CONST_EMPTY_TUPLE;
}

static bool parse_node_is_const_truth(kr_parse_node_t pn, bool truth) {
    if (!kr_parse_node_is_const(pn)) {
        return false;
    }
    if (kr_parse_node_is_small_int(pn)) {
        return (kr_parse_node_leaf_small_int(pn) != 0) == truth;
    }
    if (kr_parse_node_is_string(pn)) {
        return (kr_parse_node_leaf_arg(pn) != KR_QSTR_) == truth;
    }
    if (kr_parse_node_is_token(pn)) {
        kr_uint_t k = kr_parse_node_leaf_arg(pn);
        return (k == KR_TOKEN_KW_TRUE || k == KR_TOKEN_ELLIPSIS) == truth;
    }
    if (kr_parse_node_is_struct_kind(pn, RULE_atom_paren)) {
        return !truth; // the empty tuple
    }
    return kr_obj_is_true(kr_parse_node_convert_to_obj(pn)) == truth;
}

bool kr_parse_node_is_const_false(kr_parse_node_t pn) { return parse_node_is_const_truth(pn, false); }
bool kr_parse_node_is_const_true(kr_parse_node_t pn) { return parse_node_is_const_truth(pn, true); }

size_t kr_parse_node_extract_list(kr_parse_node_t *pn, unsigned rule, kr_parse_node_t **nodes) {
    if (kr_parse_node_is_null(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (kr_parse_node_is_struct_kind(*pn, rule)) {
        kr_parse_node_struct_t *pns = kr_parse_node_struct(*pn);
        *nodes = pns->nodes;
        return kr_parse_node_struct_num_nodes(pns);
    }
    *nodes = pn;
    return 1;
}

// ---- Constant folding ---------------------------------------------------------------

// A number operand: a small int, or a const_object holding an int or a float.
static bool get_number(kr_parse_node_t pn, kr_obj_t *o) {
    if (kr_parse_node_is_small_int(pn)) {
        *o = kr_obj_new_small_int(kr_parse_node_leaf_small_int(pn));
        return true;
    }
    if (kr_parse_node_is_struct_kind(pn, RULE_const_object)) {
        kr_obj_t obj = kr_parse_node_const_object(kr_parse_node_struct(pn));
        if (kr_obj_is_int(obj) || kr_obj_is_float(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

static kr_int_t small_int_bits(kr_int_t v) {
    kr_uint_t u = v < 0 ? kr_uint_t(-v) : kr_uint_t(v);
    kr_int_t n = 0;
    while (u != 0) {
        ++n;
        u >>= 1;
    }
    return n;
}

// Whether `lhs op rhs` on integers stays small enough to fold (see
// FOLD_MAX_INT_BITS). Other operations grow at most linearly in the
// operands, which the source text itself bounds.
static bool fold_result_is_bounded(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    if (op != KR_BINARY_OP_POWER && op != KR_BINARY_OP_LSHIFT) {
        return true;
    }
    if (kr_obj_is_float(lhs) || kr_obj_is_float(rhs)) {
        return true;
    }
    if (!kr_obj_is_small_int(lhs) || !kr_obj_is_small_int(rhs)) {
        return false;
    }
    kr_int_t r = kr_obj_small_int_value(rhs);
    if (r < 0) {
        // A negative exponent gives a float; a negative shift raises.
        return true;
    }
    kr_int_t bits = small_int_bits(kr_obj_small_int_value(lhs));
    if (op == KR_BINARY_OP_LSHIFT) {
        return bits == 0 || r <= FOLD_MAX_INT_BITS - bits;
    }
    return bits <= 1 || r <= FOLD_MAX_INT_BITS / bits;
}

// [lhs] [op] [rhs] under a local handler: false when the operation raises or
// gives a complex number (both are left for run time).
static bool binary_op_maybe(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs, kr_obj_t *res) {
    if (!fold_result_is_bounded(op, lhs, rhs)) {
        return false;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_obj_t tmp = kr_binary_op(op, lhs, rhs);
        nlr_pop();
        if (kr_obj_is_type(tmp, &kr_type_complex)) {
            return false;
        }
        *res = tmp;
        return true;
    }
    return false;
}

// The table of compile-time constant modules: `errno` only.
static bool lookup_const_module(qstr name, kr_obj_t *module) {
    if (name == KR_QSTR_errno) {
        *module = kr_obj_from_ptr(&kr_module_errno);
        return true;
    }
    return false;
}

// Folds the rule on top of the result stack if it is a constant
// expression. On success the children are replaced by the value.
static bool fold_constants(parser_t *parser, unsigned rule_id, size_t num_args) {
    kr_obj_t arg0;
    if (rule_id == RULE_expr || rule_id == RULE_xor_expr || rule_id == RULE_and_expr || rule_id == RULE_power) {
        // Operands only: a | b | c, a ^ b, a & b, a ** b.
        if (!get_number(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        kr_binary_op_t op = rule_id == RULE_expr       ? KR_BINARY_OP_OR
                            : rule_id == RULE_xor_expr ? KR_BINARY_OP_XOR
                            : rule_id == RULE_and_expr ? KR_BINARY_OP_AND
                                                       : KR_BINARY_OP_POWER;
        for (size_t i = num_args - 1; i-- > 0;) {
            kr_obj_t arg1;
            if (!get_number(peek_result(parser, i), &arg1) || !binary_op_maybe(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == RULE_shift_expr || rule_id == RULE_arith_expr || rule_id == RULE_term) {
        // Operand, operator token, operand, ...
        if (!get_number(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        for (size_t i = num_args - 1; i >= 2; i -= 2) {
            kr_parse_node_t tok = peek_result(parser, i - 1);
            kr_obj_t arg1;
            if (!kr_parse_node_is_token(tok) || !get_number(peek_result(parser, i - 2), &arg1)) {
                return false;
            }
            auto op = kr_binary_op_t(int(kr_parse_node_leaf_arg(tok)) - (int(KR_TOKEN_OP_PIPE) - int(KR_BINARY_OP_OR)));
            if (!binary_op_maybe(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == RULE_factor_2) {
        kr_parse_node_t tok = peek_result(parser, 1);
        if (!get_number(peek_result(parser, 0), &arg0)) {
            return false;
        }
        if (kr_parse_node_is_token_kind(tok, KR_TOKEN_OP_TILDE)) {
            if (!kr_obj_is_int(arg0)) {
                return false;
            }
            arg0 = kr_unary_op(KR_UNARY_OP_INVERT, arg0);
        } else if (kr_parse_node_is_token_kind(tok, KR_TOKEN_OP_PLUS)) {
            arg0 = kr_unary_op(KR_UNARY_OP_POSITIVE, arg0);
        } else if (kr_parse_node_is_token_kind(tok, KR_TOKEN_OP_MINUS)) {
            arg0 = kr_unary_op(KR_UNARY_OP_NEGATIVE, arg0);
        } else {
            return false;
        }
    } else if (rule_id == RULE_atom_expr_normal) {
        // module.NAME for a compile-time constant module.
        kr_parse_node_t pn0 = peek_result(parser, 1);
        kr_parse_node_t pn1 = peek_result(parser, 0);
        kr_obj_t module;
        if (!kr_parse_node_is_id(pn0) || !kr_parse_node_is_struct_kind(pn1, RULE_trailer_period) ||
            !lookup_const_module(kr_parse_node_leaf_arg(pn0), &module)) {
            return false;
        }
        kr_parse_node_t attr = kr_parse_node_struct(pn1)->nodes[0];
        kr_obj_t dest[2];
        kr_load_method_maybe(module, kr_parse_node_leaf_arg(attr), dest);
        if (dest[0] == KR_OBJ_NULL || dest[1] != KR_OBJ_NULL || !(kr_obj_is_int(dest[0]) || kr_obj_is_float(dest[0]))) {
            return false;
        }
        arg0 = dest[0];
    } else {
        return false;
    }
    parser->result_stack_top -= num_args;
    push_result_node(parser, make_node_const_object_optimised(parser, 0, arg0));
    return true;
}

// Replaces [num_args] constant children by one constant tuple; false if
// any child is not a constant.
static bool build_const_tuple(parser_t *parser, size_t src_line, size_t num_args) {
    for (size_t i = 0; i < num_args; ++i) {
        if (!kr_parse_node_is_const(peek_result(parser, i))) {
            return false;
        }
    }
    kr_obj_t tuple = kr_obj_new_tuple(num_args, nullptr);
    size_t len;
    kr_obj_t *items;
    kr_obj_get_array(tuple, &len, &items);
    for (size_t i = num_args; i-- > 0;) {
        kr_parse_node_t pn = pop_result(parser);
        items[i] = kr_parse_node_convert_to_obj(pn);
        // A const_object node that ends the current chunk is dead now: give
        // its storage back. Nodes elsewhere stay (something after them may
        // still be live), which only wastes a few bytes.
        kr_parse_chunk_t *chunk = parser->cur_chunk;
        if (kr_parse_node_is_struct_kind(pn, RULE_const_object) && chunk != nullptr) {
            constexpr size_t node_size = sizeof(kr_parse_node_struct_t) + sizeof(kr_parse_node_t);
            byte *p = reinterpret_cast<byte *>(pn);
            if (p >= chunk->data && p + node_size == chunk->data + chunk->union_.used) {
                chunk->union_.used -= node_size;
            }
        }
    }
    push_result_node(parser, make_node_const_object(parser, src_line, tuple));
    return true;
}

// ---- Building nodes ---------------------------------------------------------------------

static void build_node(parser_t *parser, size_t src_line, unsigned rule_id, size_t num_args) {
    auto *pns = static_cast<kr_parse_node_struct_t *>(
        parser_alloc(parser, sizeof(kr_parse_node_struct_t) + num_args * sizeof(kr_parse_node_t)));
    pns->source_line = uint32_t(src_line);
    pns->kind_num_nodes = rule_id | uint32_t(num_args << 8);
    for (size_t i = num_args; i-- > 0;) {
        pns->nodes[i] = pop_result(parser);
    }
    push_result_node(parser, kr_parse_node_t(pns));
}

static bool node_is_id_qstr(kr_parse_node_t pn, qstr q) {
    return kr_parse_node_is_id(pn) && kr_parse_node_leaf_arg(pn) == q;
}

// `X = const(value)`: records X -> value. Returns true when the statement
// is gone (names starting with `_` create no variable).
static bool handle_const_assignment(parser_t *parser) {
    kr_parse_node_t pn1 = peek_result(parser, 0);
    kr_parse_node_t pn0 = peek_result(parser, 1);
    if (kr_parse_node_is_null(pn1) || kr_parse_node_is_struct_kind(pn1, RULE_expr_stmt_augassign) ||
        kr_parse_node_is_struct_kind(pn1, RULE_expr_stmt_assign_list)) {
        return false;
    }
    if (!kr_parse_node_is_id(pn0) || !kr_parse_node_is_struct_kind(pn1, RULE_atom_expr_normal)) {
        return false;
    }
    kr_parse_node_struct_t *call = kr_parse_node_struct(pn1);
    if (kr_parse_node_struct_num_nodes(call) != 2 || !node_is_id_qstr(call->nodes[0], KR_QSTR_const) ||
        !kr_parse_node_is_struct_kind(call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    kr_parse_node_t pn_value = kr_parse_node_struct(call->nodes[1])->nodes[0];
    if (!kr_parse_node_is_const(pn_value)) {
        raise_syntax_error_at(parser, &kr_type_SyntaxError, KR_ERROR_TEXT("not a constant"), call->source_line);
    }
    qstr id = kr_parse_node_leaf_arg(pn0);
    kr_map_elem_t *elem = kr_map_lookup(&parser->consts, kr_obj_new_qstr(id), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    elem->value = kr_parse_node_convert_to_obj(pn_value);
    if (qstr_str(id)[0] == '_') {
        parser->result_stack_top -= 2;
        build_node(parser, 0, RULE_pass_stmt, 0);
        return true;
    }
    pop_result(parser);
    push_result_node(parser, pn_value);
    return false;
}

// Builds the node of [rule_id] over its [num_args] children on the result
// stack, after the simplifications that may make it unnecessary.
static void push_result_rule(parser_t *parser, size_t src_line, unsigned rule_id, size_t num_args) {
    switch (rule_id) {
        case RULE_atom_paren: {
            // (x) is x; only () and tuples keep their parentheses.
            kr_parse_node_t pn = peek_result(parser, 0);
            if (!kr_parse_node_is_null(pn) && !kr_parse_node_is_struct_kind(pn, RULE_testlist_comp)) {
                return;
            }
            break;
        }
        case RULE_testlist_comp: {
            kr_parse_node_t pn = peek_result(parser, 0);
            if (kr_parse_node_is_struct_kind(pn, RULE_testlist_comp_3b)) {
                // (x,): the trailing comma only made it a tuple.
                pop_result(parser);
                --num_args;
            } else if (kr_parse_node_is_struct_kind(pn, RULE_testlist_comp_3c)) {
                // The items were gathered by testlist_comp_3c, which was
                // pushed twice: keep one copy under this rule's name.
                pop_result(parser);
                kr_parse_node_struct_t *pns = kr_parse_node_struct(peek_result(parser, 0));
                pns->kind_num_nodes = (pns->kind_num_nodes & ~0xffu) | RULE_testlist_comp;
                return;
            }
            break;
        }
        case RULE_testlist_comp_3c: {
            // Take in the first item, which lies just below these ones.
            ++num_args;
            size_t top = parser->rule_stack_top;
            if (top >= 3 && parser->rule_stack[top - 3].rule_id == RULE_atom_paren &&
                build_const_tuple(parser, src_line, num_args)) {
                // The testlist_comp_3b and testlist_comp entries are done.
                parser->rule_stack_top -= 2;
                return;
            }
            build_node(parser, src_line, rule_id, num_args);
            push_result_node(parser, peek_result(parser, 0));
            return;
        }
        case RULE_or_test:
        case RULE_and_test: {
            // A constant that decides the outcome ends the operands; one
            // that cannot is dropped. The last operand always stays.
            bool is_or = rule_id == RULE_or_test;
            size_t base = parser->result_stack_top - num_args;
            size_t w = base;
            for (size_t j = 0; j < num_args; ++j) {
                kr_parse_node_t pn = parser->result_stack[base + j];
                bool last = j + 1 == num_args;
                if (!last && (is_or ? kr_parse_node_is_const_false(pn) : kr_parse_node_is_const_true(pn))) {
                    continue;
                }
                parser->result_stack[w++] = pn;
                if (is_or ? kr_parse_node_is_const_true(pn) : kr_parse_node_is_const_false(pn)) {
                    break;
                }
            }
            parser->result_stack_top = w;
            num_args = w - base;
            if (num_args == 1) {
                return;
            }
            break;
        }
        case RULE_not_test_2: {
            kr_parse_node_t pn = peek_result(parser, 0);
            if (kr_parse_node_is_const_false(pn)) {
                pop_result(parser);
                push_result_node(parser, kr_parse_node_new_leaf(KR_PARSE_NODE_TOKEN, KR_TOKEN_KW_TRUE));
                return;
            }
            if (kr_parse_node_is_const_true(pn)) {
                pop_result(parser);
                push_result_node(parser, kr_parse_node_new_leaf(KR_PARSE_NODE_TOKEN, KR_TOKEN_KW_FALSE));
                return;
            }
            break;
        }
        case RULE_expr_stmt:
            if (handle_const_assignment(parser)) {
                return;
            }
            break;
        default:
            if (rule_id >= RULE_expr && rule_id <= RULE_atom_expr_normal &&
                fold_constants(parser, rule_id, num_args)) {
                return;
            }
            break;
    }

    // Tuples of constants become one constant.
    if (rule_id == RULE_testlist_star_expr || rule_id == RULE_testlist || rule_id == RULE_subscriptlist ||
        (rule_id == RULE_testlist_comp && parser->rule_stack_top > 0 &&
         parser->rule_stack[parser->rule_stack_top - 1].rule_id == RULE_atom_paren)) {
        if (build_const_tuple(parser, src_line, num_args)) {
            return;
        }
    }

    build_node(parser, src_line, rule_id, num_args);
}

// ---- The parse loop -------------------------------------------------------------------

// The unwind node that frees the lexer when a parse ends, either way.
struct parse_cleanup_t {
    nlr_jump_callback_node_t callback; // first, so the node is the record
    kr_lexer_t *lexer;
};

static void free_lexer_callback(void *ctx) { kr_lexer_free(static_cast<parse_cleanup_t *>(ctx)->lexer); }

// A stack of up to [want] entries of [size] bytes, halving the request down
// to 2 entries when the heap is short. Returns the capacity, 0 on failure.
// A stack that holds no pointers ([scanned] false) is never read by the
// collector, which matters when deep nesting makes it large.
static size_t alloc_stack(void **stack, size_t want, size_t size, bool scanned) {
    for (size_t n = want; n >= 2; n /= 2) {
        *stack = scanned ? m_malloc_maybe(n * size) : m_malloc_maybe_without_collect(n * size);
        if (*stack != nullptr) {
            return n;
        }
    }
    return 0;
}

kr_parse_tree_t kr_parse(kr_lexer_t *lex, kr_parse_input_kind_t input_kind) {
    // The lexer is freed on every way out of here.
    parse_cleanup_t cleanup;
    cleanup.lexer = lex;
    nlr_push_jump_callback(&cleanup.callback, free_lexer_callback);

    parser_t parser_storage{};
    parser_t *parser = &parser_storage;
    parser->lexer = lex;

    void *stack = nullptr;
    parser->rule_stack_alloc = alloc_stack(&stack, RULE_STACK_INIT, sizeof(rule_stack_t), false);
    parser->rule_stack = static_cast<rule_stack_t *>(stack);
    stack = nullptr;
    parser->result_stack_alloc = alloc_stack(&stack, RESULT_STACK_INIT, sizeof(kr_parse_node_t), true);
    parser->result_stack = static_cast<kr_parse_node_t *>(stack);
    if (parser->rule_stack_alloc == 0 || parser->result_stack_alloc == 0) {
        kr_raise_msg(&kr_type_MemoryError, KR_ERROR_TEXT("no memory to parse"));
    }

    kr_map_init(&parser->consts, 0);

    unsigned top_level_rule = input_kind == KR_PARSE_SINGLE_INPUT ? RULE_single_input
                              : input_kind == KR_PARSE_EVAL_INPUT ? RULE_eval_input
                                                                  : RULE_file_input;
    push_rule(parser, lex->tok_line, top_level_rule, 0);

    bool backtrack = false;
    while (parser->rule_stack_top > 0) {
        unsigned rule_id;
        size_t i, rule_src_line;
        pop_rule(parser, &rule_id, &i, &rule_src_line);
        uint8_t act = kr_parse_rule_act_table[rule_id];
        const uint16_t *arg = rule_args(rule_id);
        size_t n = act & ACT_ARG_MASK;

        switch (act & ACT_KIND_MASK) {
            case ACT_OR: {
                if (i > 0 && !backtrack) {
                    break; // an alternative matched
                }
                backtrack = false;
                bool pushed = false;
                for (; i < n; ++i) {
                    uint16_t a = arg[i];
                    if ((a & ARG_KIND_MASK) == ARG_TOK) {
                        if (lex->tok_kind == (a & ARG_VALUE_MASK)) {
                            push_result_token(parser, rule_id);
                            kr_lexer_to_next(lex);
                            pushed = true;
                            break;
                        }
                    } else {
                        if (i + 1 < n) {
                            push_rule(parser, rule_src_line, rule_id, i + 1);
                        }
                        push_rule_from_arg(parser, a);
                        pushed = true;
                        break;
                    }
                }
                if (!pushed) {
                    backtrack = true;
                }
                break;
            }

            case ACT_AND: {
                if (backtrack) {
                    // Part i - 1 did not match.
                    if ((arg[i - 1] & ARG_KIND_MASK) == ARG_OPT_RULE) {
                        push_result_node(parser, KR_PARSE_NODE_NULL);
                        backtrack = false;
                    } else if (i > 1) {
                        raise_syntax_error(parser);
                    } else {
                        break; // the rule fails
                    }
                }
                bool descended = false;
                for (; i < n; ++i) {
                    uint16_t a = arg[i];
                    if ((a & ARG_KIND_MASK) == ARG_TOK) {
                        if (lex->tok_kind != (a & ARG_VALUE_MASK)) {
                            if (i == 0) {
                                backtrack = true;
                                break;
                            }
                            raise_syntax_error(parser);
                        }
                        if (lex->tok_kind == KR_TOKEN_NAME) {
                            push_result_token(parser, rule_id);
                        }
                        kr_lexer_to_next(lex);
                    } else {
                        push_rule(parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(parser, a);
                        descended = true;
                        break;
                    }
                }
                if (backtrack || descended) {
                    break;
                }

                // Every part matched. A constant alone as a statement (a
                // doc string) produces no code, except at the prompt,
                // where its value is printed.
                if (input_kind != KR_PARSE_SINGLE_INPUT && rule_id == RULE_expr_stmt &&
                    kr_parse_node_is_null(peek_result(parser, 0))) {
                    kr_parse_node_t p = peek_result(parser, 1);
                    if ((kr_parse_node_is_leaf(p) && !kr_parse_node_is_id(p)) ||
                        kr_parse_node_is_struct_kind(p, RULE_const_object)) {
                        parser->result_stack_top -= 2;
                        build_node(parser, rule_src_line, RULE_pass_stmt, 0);
                        break;
                    }
                }

                size_t num_args = 0;
                for (size_t x = 0; x < n; ++x) {
                    if ((arg[x] & ARG_KIND_MASK) != ARG_TOK || (arg[x] & ARG_VALUE_MASK) == KR_TOKEN_NAME) {
                        ++num_args;
                    }
                }
                if (act & ACT_ALLOW_IDENT) {
                    size_t num_not_null = 0;
                    kr_parse_node_t only = KR_PARSE_NODE_NULL;
                    for (size_t x = 0; x < num_args; ++x) {
                        kr_parse_node_t pn = peek_result(parser, x);
                        if (!kr_parse_node_is_null(pn)) {
                            ++num_not_null;
                            only = pn;
                        }
                    }
                    if (num_not_null == 1 && rule_id == RULE_file_input &&
                        kr_parse_node_is_token_kind(only, KR_TOKEN_NEWLINE)) {
                        // Blank lines and comments only: the empty module.
                        parser->result_stack[parser->result_stack_top - 1] = KR_PARSE_NODE_NULL;
                    } else if (num_not_null == 1 && rule_id != RULE_eval_input) {
                        // (The eval root keeps its shape even when a line
                        // continuation swallowed its final NEWLINE.)
                        parser->result_stack_top -= num_args;
                        push_result_node(parser, only);
                        break;
                    }
                }
                if (act & ACT_ADD_BLANK) {
                    push_result_node(parser, KR_PARSE_NODE_NULL);
                    ++num_args;
                }
                push_result_rule(parser, rule_src_line, rule_id, num_args);
                break;
            }

            case ACT_LIST: {
                bool separated = n != LIST_ONE_OR_MORE;
                size_t fail_at = 0;
                if (backtrack) {
                    fail_at = i - 1;
                    backtrack = false;
                } else {
                    bool descended = false;
                    for (;;) {
                        bool at_sep = separated && (i & 1) != 0;
                        uint16_t a = at_sep ? arg[1] : arg[0];
                        if ((a & ARG_KIND_MASK) == ARG_TOK) {
                            if (lex->tok_kind != (a & ARG_VALUE_MASK)) {
                                fail_at = i;
                                break;
                            }
                            if (!at_sep) {
                                push_result_token(parser, rule_id);
                            }
                            kr_lexer_to_next(lex);
                            ++i;
                        } else {
                            push_rule(parser, rule_src_line, rule_id, i + 1);
                            push_rule_from_arg(parser, a);
                            descended = true;
                            break;
                        }
                    }
                    if (descended) {
                        break;
                    }
                }
                if (fail_at == 0) {
                    backtrack = true; // not even one item
                    break;
                }
                bool trailing_sep = false;
                if (separated && (fail_at & 1) == 0) {
                    // An item is missing after a separator.
                    if (n != LIST_SEPARATED_WITH_END) {
                        raise_syntax_error(parser);
                    }
                    trailing_sep = true;
                }
                size_t num_children = fail_at;
                if (separated && (arg[1] & ARG_KIND_MASK) == ARG_TOK) {
                    num_children = (fail_at + 1) / 2;
                }
                if (num_children == 1 && !trailing_sep) {
                    break; // a single item stands for the list
                }
                push_result_rule(parser, rule_src_line, rule_id, num_children);
                break;
            }

            default:
                // Rules without an action byte are never pushed.
                raise_syntax_error(parser);
        }
    }

    kr_map_deinit(&parser->consts);
    retire_chunk(parser);

    if (lex->tok_kind != KR_TOKEN_END || parser->result_stack_top != 1) {
        raise_syntax_error(parser);
    }

    kr_parse_tree_t tree = parser->tree;
    tree.root = parser->result_stack[0];
    m_free(parser->rule_stack);
    m_free(parser->result_stack);
    nlr_pop_jump_callback(true);
    return tree;
}

void kr_parse_tree_clear(kr_parse_tree_t *tree) {
    kr_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        kr_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
}

size_t kr_parse_num_base(const char *str, size_t len, kr_int_t *base) {
    if (len < 2 || str[0] != '0') {
        if (*base == 0) {
            *base = 10;
        }
        return 0;
    }
    char c = char(str[1] | 0x20);
    kr_int_t prefix_base = c == 'x' ? 16 : c == 'o' ? 8 : c == 'b' ? 2 : 0;
    if (prefix_base == 0) {
        if (*base == 0) {
            *base = 1; // decimal in which only zeros may follow the leading zero
        }
        return 0;
    }
    if (*base == 0 || *base == prefix_base) {
        *base = prefix_base;
        return 2;
    }
    return 0;
}
