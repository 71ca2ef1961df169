// Names for parse trees: the rule names and a compact one-line rendering,
// for tests and debugging dumps: `rule(child child ...)` with leaves written
// as in the source.
#include <cstring>

#include "py/parse.h"
#include "py/print.h"

namespace {

// All rule names in one string, NUL-separated, in rule order.
constexpr char rule_names[] =
#define KR_RULE(name, ...) #name "\0"
#include "py/grammar.h"
#undef KR_RULE
    ;

// Spellings of the token kinds that can appear as token leaves, from
// KR_TOKEN_ELLIPSIS on, NUL-separated in kind order.
constexpr char token_texts[] =
    "...\0False\0None\0True\0__debug__\0and\0as\0assert\0async\0await\0break\0class\0continue\0def\0del\0"
    "elif\0else\0except\0finally\0for\0from\0global\0if\0import\0in\0is\0lambda\0nonlocal\0not\0or\0pass\0"
    "raise\0return\0try\0while\0with\0yield\0"
    ":=\0~\0<\0>\0==\0<=\0>=\0!=\0|\0^\0&\0<<\0>>\0+\0-\0*\0@\0//\0/\0%\0**\0"
    "|=\0^=\0&=\0<<=\0>>=\0+=\0-=\0*=\0@=\0//=\0/=\0%=\0**=\0"
    "(\0)\0[\0]\0{\0}\0,\0:\0.\0;\0=\0->\0";

const char *token_text(kr_uint_t kind) {
    if (kind == KR_TOKEN_NEWLINE) {
        return "NEWLINE";
    }
    if (kind < KR_TOKEN_ELLIPSIS || kind >= KR_TOKEN_NUMBER_OF) {
        return nullptr;
    }
    const char *s = token_texts;
    for (kr_uint_t k = KR_TOKEN_ELLIPSIS; k < kind; ++k) {
        s += std::strlen(s) + 1;
    }
    return s;
}

// Trees built from ordinary source are far shallower; the cap keeps a dump
// of a pathological tree from exhausting the machine stack.
constexpr unsigned MAX_PRINT_DEPTH = 200;

void print_node(const kr_print_t *print, kr_parse_node_t pn, unsigned depth) {
    if (kr_parse_node_is_null(pn)) {
        kr_print_str(print, "_");
    } else if (kr_parse_node_is_small_int(pn)) {
        kr_printf(print, "%d", int(kr_parse_node_leaf_small_int(pn)));
    } else if (kr_parse_node_is_id(pn)) {
        kr_printf(print, "%q", qstr(kr_parse_node_leaf_arg(pn)));
    } else if (kr_parse_node_is_string(pn)) {
        kr_printf(print, "'%q'", qstr(kr_parse_node_leaf_arg(pn)));
    } else if (kr_parse_node_is_token(pn)) {
        const char *text = token_text(kr_parse_node_leaf_arg(pn));
        if (text != nullptr) {
            kr_print_str(print, text);
        } else {
            kr_printf(print, "T%u", unsigned(kr_parse_node_leaf_arg(pn)));
        }
    } else {
        const kr_parse_node_struct_t *pns = kr_parse_node_struct(pn);
        unsigned rule = kr_parse_node_struct_kind(pns);
        if (rule == RULE_const_object) {
            kr_print_str(print, "const(");
            kr_obj_print_helper(print, kr_parse_node_const_object(pns), PRINT_REPR);
            kr_print_str(print, ")");
            return;
        }
        kr_print_str(print, kr_parse_rule_name(rule));
        kr_print_str(print, "(");
        if (depth >= MAX_PRINT_DEPTH) {
            kr_print_str(print, "...)");
            return;
        }
        size_t n = kr_parse_node_struct_num_nodes(pns);
        for (size_t i = 0; i < n; ++i) {
            if (i > 0) {
                kr_print_str(print, " ");
            }
            print_node(print, pns->nodes[i], depth + 1);
        }
        kr_print_str(print, ")");
    }
}

} // namespace

const char *kr_parse_rule_name(unsigned rule) {
    if (rule >= RULE_NUMBER_OF) {
        return "?";
    }
    const char *s = rule_names;
    for (unsigned r = 0; r < rule; ++r) {
        s += std::strlen(s) + 1;
    }
    return s;
}

void kr_parse_node_print(const kr_print_t *print, kr_parse_node_t pn) { print_node(print, pn, 0); }
