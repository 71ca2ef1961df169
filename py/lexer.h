// The lexer: turns source bytes from a reader into one token at a time for
// the parser. Besides splitting the text it produces INDENT/DEDENT from a
// stack of indentation widths, joins adjacent string literals into one token
// and rewrites f-strings into a `str.format` call by injecting source text:
// f'x{a}y{b!r:>4}' reaches the parser as the STRING "x{}y{!r:>4}" followed by
// the tokens of .format((a),(b),). f-strings may nest inside arguments; plain
// literals joined to an f-string keep their braces literal; f'{a=}' becomes
// "a={!r}". It never raises for bad input (except `\N{...}` escapes in str
// literals, which raise NotImplementedError); problems become the error
// kinds 1-4 for the parser.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/vstr.h"

// The numbering is fixed: grammar tables store these kinds, and the compiler
// maps KR_TOKEN_OP_DBL_LESS..KR_TOKEN_OP_DBL_STAR and
// KR_TOKEN_DEL_PIPE_EQUAL..KR_TOKEN_DEL_DBL_STAR_EQUAL onto binary and
// in-place operations by offset.
enum kr_token_kind_t : uint8_t {
    KR_TOKEN_END = 0,                // end of input
    KR_TOKEN_INVALID = 1,            // bad character or escape
    KR_TOKEN_DEDENT_MISMATCH = 2,    // dedent to a width not on the stack
    KR_TOKEN_LONELY_STRING_OPEN = 3, // unterminated string
    KR_TOKEN_MALFORMED_FSTRING = 4,  // f-string argument that is empty or holds '#'

    KR_TOKEN_NEWLINE = 5,
    KR_TOKEN_INDENT = 6,
    KR_TOKEN_DEDENT = 7,

    KR_TOKEN_NAME = 8,
    KR_TOKEN_INTEGER = 9,
    KR_TOKEN_FLOAT_OR_IMAG = 10,
    KR_TOKEN_STRING = 11,
    KR_TOKEN_BYTES = 12,

    KR_TOKEN_ELLIPSIS = 13,

    KR_TOKEN_KW_FALSE = 14,
    KR_TOKEN_KW_NONE = 15,
    KR_TOKEN_KW_TRUE = 16,
    KR_TOKEN_KW___DEBUG__ = 17, // never emitted: `__debug__` reads as True/False
    KR_TOKEN_KW_AND = 18,
    KR_TOKEN_KW_AS = 19,
    KR_TOKEN_KW_ASSERT = 20,
    KR_TOKEN_KW_ASYNC = 21,
    KR_TOKEN_KW_AWAIT = 22,
    KR_TOKEN_KW_BREAK = 23,
    KR_TOKEN_KW_CLASS = 24,
    KR_TOKEN_KW_CONTINUE = 25,
    KR_TOKEN_KW_DEF = 26,
    KR_TOKEN_KW_DEL = 27,
    KR_TOKEN_KW_ELIF = 28,
    KR_TOKEN_KW_ELSE = 29,
    KR_TOKEN_KW_EXCEPT = 30,
    KR_TOKEN_KW_FINALLY = 31,
    KR_TOKEN_KW_FOR = 32,
    KR_TOKEN_KW_FROM = 33,
    KR_TOKEN_KW_GLOBAL = 34,
    KR_TOKEN_KW_IF = 35,
    KR_TOKEN_KW_IMPORT = 36,
    KR_TOKEN_KW_IN = 37,
    KR_TOKEN_KW_IS = 38,
    KR_TOKEN_KW_LAMBDA = 39,
    KR_TOKEN_KW_NONLOCAL = 40,
    KR_TOKEN_KW_NOT = 41,
    KR_TOKEN_KW_OR = 42,
    KR_TOKEN_KW_PASS = 43,
    KR_TOKEN_KW_RAISE = 44,
    KR_TOKEN_KW_RETURN = 45,
    KR_TOKEN_KW_TRY = 46,
    KR_TOKEN_KW_WHILE = 47,
    KR_TOKEN_KW_WITH = 48,
    KR_TOKEN_KW_YIELD = 49,

    KR_TOKEN_OP_ASSIGN = 50, // :=
    KR_TOKEN_OP_TILDE = 51,
    KR_TOKEN_OP_LESS = 52,
    KR_TOKEN_OP_MORE = 53,
    KR_TOKEN_OP_DBL_EQUAL = 54,
    KR_TOKEN_OP_LESS_EQUAL = 55,
    KR_TOKEN_OP_MORE_EQUAL = 56,
    KR_TOKEN_OP_NOT_EQUAL = 57,

    // Binary operators in the order of the binary operations.
    KR_TOKEN_OP_PIPE = 58,
    KR_TOKEN_OP_CARET = 59,
    KR_TOKEN_OP_AMPERSAND = 60,
    KR_TOKEN_OP_DBL_LESS = 61,
    KR_TOKEN_OP_DBL_MORE = 62,
    KR_TOKEN_OP_PLUS = 63,
    KR_TOKEN_OP_MINUS = 64,
    KR_TOKEN_OP_STAR = 65,
    KR_TOKEN_OP_AT = 66,
    KR_TOKEN_OP_DBL_SLASH = 67,
    KR_TOKEN_OP_SLASH = 68,
    KR_TOKEN_OP_PERCENT = 69,
    KR_TOKEN_OP_DBL_STAR = 70,

    // Augmented assignments in the same order.
    KR_TOKEN_DEL_PIPE_EQUAL = 71,
    KR_TOKEN_DEL_CARET_EQUAL = 72,
    KR_TOKEN_DEL_AMPERSAND_EQUAL = 73,
    KR_TOKEN_DEL_DBL_LESS_EQUAL = 74,
    KR_TOKEN_DEL_DBL_MORE_EQUAL = 75,
    KR_TOKEN_DEL_PLUS_EQUAL = 76,
    KR_TOKEN_DEL_MINUS_EQUAL = 77,
    KR_TOKEN_DEL_STAR_EQUAL = 78,
    KR_TOKEN_DEL_AT_EQUAL = 79,
    KR_TOKEN_DEL_DBL_SLASH_EQUAL = 80,
    KR_TOKEN_DEL_SLASH_EQUAL = 81,
    KR_TOKEN_DEL_PERCENT_EQUAL = 82,
    KR_TOKEN_DEL_DBL_STAR_EQUAL = 83,

    KR_TOKEN_DEL_PAREN_OPEN = 84,
    KR_TOKEN_DEL_PAREN_CLOSE = 85,
    KR_TOKEN_DEL_BRACKET_OPEN = 86,
    KR_TOKEN_DEL_BRACKET_CLOSE = 87,
    KR_TOKEN_DEL_BRACE_OPEN = 88,
    KR_TOKEN_DEL_BRACE_CLOSE = 89,
    KR_TOKEN_DEL_COMMA = 90,
    KR_TOKEN_DEL_COLON = 91,
    KR_TOKEN_DEL_PERIOD = 92,
    KR_TOKEN_DEL_SEMICOLON = 93,
    KR_TOKEN_DEL_EQUAL = 94,
    KR_TOKEN_DEL_MINUS_MORE = 95, // ->

    KR_TOKEN_NUMBER_OF = 96,
};

static_assert(sizeof(kr_token_kind_t) == 1, "token kinds are stored in one byte");

// One lexer per source, on the heap. The parser reads the current token from
// tok_kind/tok_line/tok_column/vstr and calls kr_lexer_to_next to advance.
struct kr_lexer_t {
    qstr source_name;   // file name, <stdin> or <string>, for error locations
    kr_reader_t reader; // the byte source, closed by kr_lexer_free

    // Look-ahead window: the current character and the next two.
    unichar chr0, chr1, chr2;
    // The window of the real source, parked while f-string arguments are
    // being injected as source text.
    unichar chr0_saved, chr1_saved, chr2_saved;

    size_t line;   // current line, from 1
    size_t column; // current column, from 1 (tabs stop every 8 columns)

    kr_int_t emit_dent;            // > 0: INDENTs to emit, < 0: DEDENTs to emit
    kr_int_t nested_bracket_level; // open ( [ {; newlines are ignored inside

    size_t alloc_indent_level; // capacity of the indentation stack
    size_t num_indent_level;   // entries in use (at least 1)
    uint16_t *indent_level;    // indentation widths (column - 1); entry 0 is 0

    size_t tok_line;   // position of the current token's first character
    size_t tok_column;
    kr_token_kind_t tok_kind;
    vstr_t vstr; // text of the current token: name, number, or decoded string

    vstr_t fstring_args;     // f-string argument text being collected or injected
    size_t fstring_args_idx; // 0 while collecting, else the injection position
};

// Allocates a lexer over [reader] (taken by value; closed by kr_lexer_free)
// and reads the first token. Raises MemoryError; the reader is then closed.
kr_lexer_t *kr_lexer_new(qstr src_name, kr_reader_t reader);

// A lexer over [len] bytes at [str]; [free_len] as in kr_reader_mem_t.
kr_lexer_t *kr_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);

// A lexer over the file [filename], which is also the source name.
kr_lexer_t *kr_lexer_new_from_file(qstr filename);

// Advances to the next token.
void kr_lexer_to_next(kr_lexer_t *lex);

// Closes the reader and frees the buffers and the record; null is allowed.
void kr_lexer_free(kr_lexer_t *lex);
