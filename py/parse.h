// The parser: turns the token stream of one lexer into a parse tree for the
// compiler. It is table-driven (the grammar of py/grammar.h, interpreted by
// one loop with an explicit rule stack and result stack, so nesting costs
// heap rather than machine stack) and simplifies while it builds: doc
// strings and lonely constants vanish, redundant parentheses go, constant
// expressions and `const()` names are folded.
//
// A parse node is one machine word. Its low bits tell its form:
//
//   word              form         content
//   0                 NULL         absent optional part
//   ...xxx1           small int    value in the upper 31 bits (small-int handle)
//   ...0010           identifier   qstr number above the low four bits
//   ...0110           string       qstr number above the low four bits (qstr handle)
//   ...1010           token        token kind above the low four bits
//   ...x00, not 0     structure    pointer to a kr_parse_node_struct_t
//
// A structure of rule RULE_const_object has one slot that holds an object
// handle rather than a node: big ints, floats, complex numbers, long strings,
// bytes, tuples of constants and the values of `const()` names.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/lexer.h"
#include "py/misc.h"
#include "py/obj.h"

typedef kr_uint_t kr_parse_node_t;

constexpr kr_parse_node_t KR_PARSE_NODE_NULL = 0;
constexpr kr_uint_t KR_PARSE_NODE_SMALL_INT = 0x1;
constexpr kr_uint_t KR_PARSE_NODE_ID = 0x2;
constexpr kr_uint_t KR_PARSE_NODE_STRING = 0x6;
constexpr kr_uint_t KR_PARSE_NODE_TOKEN = 0xa;

// The rule numbers: RULE_file_input = 0 ... RULE_yield_arg_from = 175.
enum kr_parse_rule_t : uint8_t {
#define KR_RULE(name, ...) RULE_##name,
#include "py/grammar.h"
#undef KR_RULE
    RULE_NUMBER_OF
};

static_assert(RULE_const_object == 58, "the constant-object rule has a fixed number");
static_assert(RULE_NUMBER_OF == 176, "the grammar has 176 rules");

// An interior node. Children are in source order.
struct kr_parse_node_struct_t {
    uint32_t source_line;    // line of the rule's first token (0 for folded constants)
    uint32_t kind_num_nodes; // rule number in the low 8 bits, child count above
    kr_parse_node_t nodes[];
};

// A block of node storage. While it is the chunk being filled, union_.used
// counts the bytes handed out; once retired it links to the next chunk.
struct kr_parse_chunk_t {
    size_t alloc; // bytes of node storage after the header
    union {
        size_t used;
        kr_parse_chunk_t *next;
    } union_;
    byte data[];
};

// The chunks are ordinary scanned heap blocks linked from `chunk`, and the
// objects of const_object nodes live in them: the tree stays alive (objects
// included) as long as this record is somewhere the collector scans, such as
// the machine stack. Node pointers point inside chunks and keep nothing alive.
struct kr_parse_tree_t {
    kr_parse_node_t root;
    kr_parse_chunk_t *chunk; // every chunk holding the tree's structure nodes
};

enum kr_parse_input_kind_t {
    KR_PARSE_SINGLE_INPUT = 0, // one REPL statement (start rule single_input)
    KR_PARSE_FILE_INPUT = 1,   // a module (file_input)
    KR_PARSE_EVAL_INPUT = 2,   // an expression (eval_input)
};

// ---- Node tests and accessors ------------------------------------------

inline bool kr_parse_node_is_null(kr_parse_node_t pn) { return pn == KR_PARSE_NODE_NULL; }
inline bool kr_parse_node_is_leaf(kr_parse_node_t pn) { return (pn & 3) != 0; }
inline bool kr_parse_node_is_small_int(kr_parse_node_t pn) { return (pn & 1) != 0; }
inline bool kr_parse_node_is_id(kr_parse_node_t pn) { return (pn & 0xf) == KR_PARSE_NODE_ID; }
inline bool kr_parse_node_is_string(kr_parse_node_t pn) { return (pn & 0xf) == KR_PARSE_NODE_STRING; }
inline bool kr_parse_node_is_token(kr_parse_node_t pn) { return (pn & 0xf) == KR_PARSE_NODE_TOKEN; }
inline bool kr_parse_node_is_token_kind(kr_parse_node_t pn, kr_token_kind_t k) {
    return pn == (KR_PARSE_NODE_TOKEN | (kr_uint_t(k) << 4));
}
inline bool kr_parse_node_is_struct(kr_parse_node_t pn) { return pn != KR_PARSE_NODE_NULL && (pn & 3) == 0; }
inline kr_parse_node_struct_t *kr_parse_node_struct(kr_parse_node_t pn) {
    return reinterpret_cast<kr_parse_node_struct_t *>(pn);
}
inline unsigned kr_parse_node_struct_kind(const kr_parse_node_struct_t *pns) { return pns->kind_num_nodes & 0xff; }
inline size_t kr_parse_node_struct_num_nodes(const kr_parse_node_struct_t *pns) { return pns->kind_num_nodes >> 8; }
inline bool kr_parse_node_is_struct_kind(kr_parse_node_t pn, unsigned rule) {
    return kr_parse_node_is_struct(pn) && kr_parse_node_struct_kind(kr_parse_node_struct(pn)) == rule;
}
// The value above the low four bits of an identifier, string or token leaf.
inline kr_uint_t kr_parse_node_leaf_arg(kr_parse_node_t pn) { return pn >> 4; }
inline kr_int_t kr_parse_node_leaf_small_int(kr_parse_node_t pn) { return kr_int_t(pn) >> 1; }

inline kr_parse_node_t kr_parse_node_new_leaf(kr_uint_t kind, kr_uint_t arg) { return kind | (arg << 4); }
inline kr_parse_node_t kr_parse_node_new_small_int(kr_int_t v) {
    return (kr_uint_t(v) << 1) | KR_PARSE_NODE_SMALL_INT;
}

// The object held by a RULE_const_object node.
inline kr_obj_t kr_parse_node_const_object(const kr_parse_node_struct_t *pns) {
    return static_cast<kr_obj_t>(pns->nodes[0]);
}

// Lets a single item and a list of items be walked alike. For a structure
// of [rule]: its child count and array; for NULL: 0; for anything else: 1
// and [pn] itself.
size_t kr_parse_node_extract_list(kr_parse_node_t *pn, unsigned rule, kr_parse_node_t **nodes);

// A node is a constant when it is a small int, a string, one of the tokens
// `...`, False, None, True, a const_object structure, or an atom_paren with a
// NULL child (the empty tuple).
bool kr_parse_node_is_const(kr_parse_node_t pn);
bool kr_parse_node_is_const_false(kr_parse_node_t pn);
bool kr_parse_node_is_const_true(kr_parse_node_t pn);
// The object of a constant node (see kr_parse_node_is_const).
kr_obj_t kr_parse_node_convert_to_obj(kr_parse_node_t pn);

// ---- Parsing -------------------------------------------------------------

// Shapes of the root, since rules with the ident flag and lists of one item
// make no node of their own:
//   file input    file_input(NULL) for an empty module (blank lines and
//                 comments only); the statement itself for a module of one
//                 statement; else a file_input_2 list of statements, in
//                 which a NEWLINE token leaf stands for leading blank lines
//   single input  a NEWLINE token leaf for an empty line, else the statement
//   eval input    eval_input(expression, eval_input_2())
// Doc strings and other constant statements become pass_stmt() nodes
// (except in single input, where they stay to be printed).
//
// Parses the whole input of [lex]. Takes ownership of the lexer and frees it
// on success and on error. Raises SyntaxError, IndentationError (with the
// lexer's source name and the offending line in the traceback) or
// MemoryError. The tree belongs to the caller, who frees it with
// kr_parse_tree_clear; the compiler may write scope pointers into the blank
// slots of funcdef, classdef, lambdef and comp_for nodes.
kr_parse_tree_t kr_parse(kr_lexer_t *lex, kr_parse_input_kind_t input_kind);

// Frees every chunk of [tree] and sets its chunk list to null.
void kr_parse_tree_clear(kr_parse_tree_t *tree);

// The number prefix rule of integer literals. [str] holds [len] bytes; on
// entry *base is the caller's base (0 or 2..36). Text of length >= 2 that
// starts with `0` and has x/o/b (either case) next selects 16/8/2: when
// *base is 0 or that base it is set and 2 (the prefix length) is returned,
// else 0 is returned with *base unchanged. Another second character with
// *base 0 sets *base to 1, the marker for "decimal in which only zeros may
// follow a leading zero". Otherwise a *base of 0 becomes 10. Returns 0
// except when a prefix was accepted.
size_t kr_parse_num_base(const char *str, size_t len, kr_int_t *base);

// ---- Grammar tables --------------------------------------------------------

// The three constant tables the parser interprets (also used by tests):
// per rule an action byte (argument count in bits 0-3, kind in bits 4-5:
// 0x10 OR, 0x20 AND, 0x30 LIST; 0x40 ident flag; 0x80 blank flag) and the
// offset of its first argument word (plus 256 for rules 100 and up); the
// argument words (0x1000 | token, 0x2000 | rule, 0x3000 | optional rule).
extern const uint8_t kr_parse_rule_act_table[RULE_NUMBER_OF];
extern const uint8_t kr_parse_rule_arg_offset_table[RULE_NUMBER_OF];
extern const uint16_t *const kr_parse_rule_arg_combined_table;
constexpr size_t KR_PARSE_RULE_ARG_COUNT = 452;

// The name of rule [rule] ("file_input" ...), for tree dumps.
const char *kr_parse_rule_name(unsigned rule);

// ---- Debugging -------------------------------------------------------------

struct kr_print_t;

// Writes [pn] to [print] in a compact one-line form, for tests and dumps:
//   NULL _    small int 5    identifier x    string 'text'
//   token      its spelling (True, None, ..., +, <=)
//   structure  rule_name(child child ...)
//   constant   const(repr of the object)
void kr_parse_node_print(const kr_print_t *print, kr_parse_node_t pn);
