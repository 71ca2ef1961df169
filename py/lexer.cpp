// The lexer: a three-character window over the reader, an indentation
// stack, and the token text. Nothing is buffered per line, so any source
// length needs constant memory apart from the indentation stack.
#include "py/lexer.h"

#include <cstring>

#include "py/malloc.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

constexpr unichar EOF_CHAR = KR_READER_EOF;
constexpr size_t TOKEN_BUF_START = 32;
constexpr size_t INDENT_STACK_START = 10;
constexpr size_t INDENT_STACK_GROW = 8;
// Indentation widths are stored in 16 bits; a deeper indentation is refused
// rather than truncated, so two different widths never compare equal.
constexpr size_t MAX_INDENT_WIDTH = 0xffff;

// Keyword spellings in the order of their token kinds from KR_TOKEN_KW_FALSE
// on; the order is also ascending byte order, so the scan can stop early.
constexpr const char *tok_kw[] = {
    "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await",
    "break", "class", "continue", "def", "del", "elif", "else", "except", "finally",
    "for", "from", "global", "if", "import", "in", "is", "lambda", "nonlocal", "not",
    "or", "pass", "raise", "return", "try", "while", "with", "yield",
};
static_assert(sizeof(tok_kw) / sizeof(tok_kw[0]) == KR_TOKEN_KW_YIELD - KR_TOKEN_KW_FALSE + 1);

constexpr bool kw_table_sorted() {
    for (size_t i = 1; i < sizeof(tok_kw) / sizeof(tok_kw[0]); ++i) {
        const char *a = tok_kw[i - 1];
        const char *b = tok_kw[i];
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if ((unsigned char)*a >= (unsigned char)*b) {
            return false;
        }
    }
    return true;
}
static_assert(kw_table_sorted(), "the keyword scan stops at the first larger entry");

// Operators: each head character is followed by the pairs that extend it.
// "e" x: take x if it comes next and stop; "c" x: take x if it comes next and
// go on with the following pair, else stop. Every head and every pair is one
// position in tok_enc_kind. The final "!" and "." are handled by hand.
constexpr char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

constexpr uint8_t tok_enc_kind[] = {
    KR_TOKEN_DEL_PAREN_OPEN, KR_TOKEN_DEL_PAREN_CLOSE,
    KR_TOKEN_DEL_BRACKET_OPEN, KR_TOKEN_DEL_BRACKET_CLOSE,
    KR_TOKEN_DEL_BRACE_OPEN, KR_TOKEN_DEL_BRACE_CLOSE,
    KR_TOKEN_DEL_COMMA, KR_TOKEN_DEL_SEMICOLON, KR_TOKEN_OP_TILDE,
    KR_TOKEN_DEL_COLON, KR_TOKEN_OP_ASSIGN,
    KR_TOKEN_OP_LESS, KR_TOKEN_OP_LESS_EQUAL, KR_TOKEN_OP_DBL_LESS, KR_TOKEN_DEL_DBL_LESS_EQUAL,
    KR_TOKEN_OP_MORE, KR_TOKEN_OP_MORE_EQUAL, KR_TOKEN_OP_DBL_MORE, KR_TOKEN_DEL_DBL_MORE_EQUAL,
    KR_TOKEN_OP_STAR, KR_TOKEN_DEL_STAR_EQUAL, KR_TOKEN_OP_DBL_STAR, KR_TOKEN_DEL_DBL_STAR_EQUAL,
    KR_TOKEN_OP_PLUS, KR_TOKEN_DEL_PLUS_EQUAL,
    KR_TOKEN_OP_MINUS, KR_TOKEN_DEL_MINUS_EQUAL, KR_TOKEN_DEL_MINUS_MORE,
    KR_TOKEN_OP_AMPERSAND, KR_TOKEN_DEL_AMPERSAND_EQUAL,
    KR_TOKEN_OP_PIPE, KR_TOKEN_DEL_PIPE_EQUAL,
    KR_TOKEN_OP_SLASH, KR_TOKEN_DEL_SLASH_EQUAL, KR_TOKEN_OP_DBL_SLASH, KR_TOKEN_DEL_DBL_SLASH_EQUAL,
    KR_TOKEN_OP_PERCENT, KR_TOKEN_DEL_PERCENT_EQUAL,
    KR_TOKEN_OP_CARET, KR_TOKEN_DEL_CARET_EQUAL,
    KR_TOKEN_OP_AT, KR_TOKEN_DEL_AT_EQUAL,
    KR_TOKEN_DEL_EQUAL, KR_TOKEN_OP_DBL_EQUAL,
};

// Positions in tok_enc: heads plus pairs, without the two hand-made heads.
constexpr size_t tok_enc_positions() {
    size_t n = 0;
    for (size_t i = 0; tok_enc[i] != '\0';) {
        if (tok_enc[i] == 'e' || tok_enc[i] == 'c') {
            i += 2;
        } else {
            i += 1;
        }
        ++n;
    }
    return n - 2;
}
static_assert(tok_enc_positions() == sizeof(tok_enc_kind), "one kind per operator position");

// ---- character classes (ASCII only; bytes >= 0x80 have none) ----

bool is_char(unichar c, char want) { return c == (unichar)(unsigned char)want; }
bool is_char_or(unichar c, char a, char b) { return is_char(c, a) || is_char(c, b); }
bool is_digit(unichar c) { return c >= '0' && c <= '9'; }
bool is_letter(unichar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(unichar c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_oct_digit(unichar c) { return c >= '0' && c <= '7'; }
bool is_space(unichar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_high_byte(unichar c) { return c >= 0x80 && c <= 0xff; }
bool is_name_start(unichar c) { return is_letter(c) || c == '_' || is_high_byte(c); }
bool is_name_char(unichar c) { return is_name_start(c) || is_digit(c); }
bool is_quote(unichar c) { return c == '\'' || c == '"'; }

unsigned hex_value(unichar c) {
    if (c <= '9') {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// ---- the window ----

bool at_eof(const kr_lexer_t *lex) { return lex->chr0 == EOF_CHAR; }
bool at_newline(const kr_lexer_t *lex) { return lex->chr0 == '\n'; }

void next_char(kr_lexer_t *lex) {
    // Injected f-string text is not in the source: while it is being read
    // the position stays at the source character that follows it, so that
    // newlines copied out of a triple-quoted f-string are not counted twice.
    if (lex->fstring_args_idx == 0) {
        if (lex->chr0 == '\n') {
            lex->line += 1;
            lex->column = 1;
        } else if (lex->chr0 == '\t') {
            lex->column = ((lex->column + 7) & ~size_t(7)) + 1;
        } else {
            lex->column += 1;
        }
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;

    if (lex->fstring_args_idx != 0) {
        // The window holds fstring_args[idx - 3 .. idx - 1]; the end is
        // found by position, so a NUL byte copied from the source cannot
        // cut the injected text short.
        size_t len = vstr_len(&lex->fstring_args);
        if (lex->fstring_args_idx - 2 >= len) {
            lex->chr0 = lex->chr0_saved;
            lex->chr1 = lex->chr1_saved;
            lex->chr2 = lex->chr2_saved;
            vstr_reset(&lex->fstring_args);
            lex->fstring_args_idx = 0;
            return;
        }
        size_t idx = lex->fstring_args_idx++;
        lex->chr2 = idx < len ? (unsigned char)vstr_str(&lex->fstring_args)[idx] : 0;
        return;
    }

    lex->chr2 = lex->reader.readbyte(lex->reader.data);

    // CR LF and a lone CR both become one LF.
    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = lex->reader.readbyte(lex->reader.data);
        }
    }

    // Every input ends with a newline.
    if (lex->chr2 == EOF_CHAR && lex->chr1 != EOF_CHAR && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

// Adds chr0 to the token text and advances.
void take_char(kr_lexer_t *lex) {
    vstr_add_byte(&lex->vstr, (byte)lex->chr0);
    next_char(lex);
}

bool skip_whitespace(kr_lexer_t *lex, bool stop_at_newline) {
    for (;;) {
        if (at_eof(lex)) {
            return false;
        }
        if (at_newline(lex)) {
            if (stop_at_newline && lex->nested_bracket_level <= 0) {
                return true;
            }
            next_char(lex);
        } else if (is_space(lex->chr0)) {
            next_char(lex);
        } else if (is_char(lex->chr0, '#')) {
            while (!at_eof(lex) && !at_newline(lex)) {
                next_char(lex);
            }
        } else if (is_char(lex->chr0, '\\') && lex->chr1 == '\n') {
            next_char(lex);
            next_char(lex);
        } else {
            return false;
        }
    }
}

// ---- indentation ----

void indent_push(kr_lexer_t *lex, size_t width) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        size_t old = lex->alloc_indent_level;
        size_t grown = old + INDENT_STACK_GROW;
        lex->indent_level = (uint16_t *)m_realloc(lex->indent_level, grown * sizeof(uint16_t));
        lex->alloc_indent_level = grown;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)width;
}

size_t indent_top(const kr_lexer_t *lex) { return lex->indent_level[lex->num_indent_level - 1]; }

// After a NEWLINE: turns the indentation of the next logical line into
// pending INDENT/DEDENT tokens.
void measure_indent(kr_lexer_t *lex) {
    size_t width = at_eof(lex) ? 0 : lex->column - 1;
    if (width > MAX_INDENT_WIDTH) {
        lex->tok_kind = KR_TOKEN_DEDENT_MISMATCH;
        return;
    }
    size_t top = indent_top(lex);
    if (width > top) {
        indent_push(lex, width);
        lex->emit_dent += 1;
    } else if (width < top) {
        while (lex->num_indent_level > 1 && width < indent_top(lex)) {
            lex->num_indent_level -= 1;
            lex->emit_dent -= 1;
        }
        if (width != indent_top(lex)) {
            lex->tok_kind = KR_TOKEN_DEDENT_MISMATCH;
        }
    }
}

// ---- string literals ----

// Does the window start a string or bytes literal (prefixes lower case)?
bool at_string_start(const kr_lexer_t *lex) {
    unichar c0 = lex->chr0, c1 = lex->chr1, c2 = lex->chr2;
    if (is_quote(c0)) {
        return true;
    }
    if ((c0 == 'b' || c0 == 'f' || c0 == 'r' || c0 == 'u') && is_quote(c1)) {
        return true;
    }
    bool two = (c0 == 'b' && c1 == 'r') || (c0 == 'f' && c1 == 'r') || (c0 == 'r' && c1 == 'b') ||
               (c0 == 'r' && c1 == 'f');
    return two && is_quote(c2);
}

bool prefix_is_bytes(const kr_lexer_t *lex) {
    return lex->chr0 == 'b' || (lex->chr0 == 'r' && lex->chr1 == 'b');
}

// What one token made of adjacent literals has gathered so far.
struct literal_state {
    bool is_bytes;
    bool has_fstring; // the token text is a str.format template
    bool invalid;     // a bad escape value was met
    bool unterminated;
    bool malformed;   // an f-string argument that cannot be rewritten
    // Where the token's f-string arguments are collected: fstring_args, or,
    // for an f-string met inside injected argument text, a buffer of its own
    // that is spliced into the injected text behind the token.
    vstr_t *args;
    vstr_t nested_args;
};

// Template text that must reach str.format unchanged doubles its braces.
void add_template_byte(kr_lexer_t *lex, const literal_state &st, byte b) {
    vstr_add_byte(&lex->vstr, b);
    if (st.has_fstring && (b == '{' || b == '}')) {
        vstr_add_byte(&lex->vstr, b);
    }
}

void add_escaped_value(kr_lexer_t *lex, literal_state &st, unichar value) {
    if (st.is_bytes) {
        if (value > 0xff) {
            st.invalid = true;
            return;
        }
        add_template_byte(lex, st, (byte)value);
    } else {
        if (value >= 0x110000) {
            st.invalid = true;
            return;
        }
        if (value < 0x80) {
            add_template_byte(lex, st, (byte)value);
        } else {
            vstr_add_char(&lex->vstr, value);
        }
    }
}

// Reads exactly [n] hex digits that follow chr0; a short run stops before
// the first non-digit and makes the token INVALID.
void read_hex_escape(kr_lexer_t *lex, literal_state &st, int n) {
    unichar value = 0;
    for (int i = 0; i < n; ++i) {
        if (!is_hex_digit(lex->chr1)) {
            st.invalid = true;
            return;
        }
        next_char(lex);
        value = (value << 4) | hex_value(lex->chr0);
    }
    add_escaped_value(lex, st, value);
}

// chr0 is the character after a backslash in a literal that is not raw.
void read_escape(kr_lexer_t *lex, literal_state &st) {
    unichar c = lex->chr0;
    switch (c) {
        case '\n':
            return; // continuation: nothing is added
        case '\\':
        case '\'':
        case '"':
            add_template_byte(lex, st, (byte)c);
            return;
        case 'a': add_template_byte(lex, st, 7); return;
        case 'b': add_template_byte(lex, st, 8); return;
        case 'f': add_template_byte(lex, st, 12); return;
        case 'n': add_template_byte(lex, st, 10); return;
        case 'r': add_template_byte(lex, st, 13); return;
        case 't': add_template_byte(lex, st, 9); return;
        case 'v': add_template_byte(lex, st, 11); return;
        case 'x':
            read_hex_escape(lex, st, 2);
            return;
        case 'u':
        case 'U':
            if (st.is_bytes) {
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, (byte)c);
            } else {
                read_hex_escape(lex, st, c == 'u' ? 4 : 8);
            }
            return;
        case 'N':
            if (!st.is_bytes) {
                kr_raise_NotImplementedError(KR_ERROR_TEXT("unicode name escapes"));
            }
            break;
        default:
            if (is_oct_digit(c)) {
                unichar value = c - '0';
                for (int i = 1; i < 3 && is_oct_digit(lex->chr1); ++i) {
                    next_char(lex);
                    value = value * 8 + (lex->chr0 - '0');
                }
                add_escaped_value(lex, st, value);
                return;
            }
            break;
    }
    // Not an escape: the backslash and the character stay.
    vstr_add_byte(&lex->vstr, '\\');
    add_template_byte(lex, st, (byte)c);
}

// chr0 is the first character of an f-string argument (after its '{').
// Copies the expression to the argument text as "(expr)," and leaves chr0 on
// the character that ended it (':', '}' or the '!' of a conversion), which
// stays in the template. String literals inside the expression are copied
// whole, so their brackets, colons and braces (an f-string's "{{" among
// them) neither end the argument nor count as nesting.
void read_fstring_arg(kr_lexer_t *lex, literal_state &st, bool single_line) {
    vstr_t *args = st.args;
    vstr_add_byte(args, '(');
    size_t expr_start = vstr_len(args);
    kr_int_t depth = 0;
    bool blank = true;
    unichar in_quote = 0; // the quote of the literal being copied, or 0
    for (;;) {
        unichar c = lex->chr0;
        if (c == EOF_CHAR || (single_line && c == '\n')) {
            break;
        }
        if (in_quote != 0) {
            vstr_add_byte(args, (byte)c);
            next_char(lex);
            if (c == in_quote) {
                in_quote = 0;
            } else if (c == '\\' && lex->chr0 != EOF_CHAR && !(single_line && lex->chr0 == '\n')) {
                vstr_add_byte(args, (byte)lex->chr0);
                next_char(lex);
            }
            continue;
        }
        if (is_quote(c)) {
            in_quote = c;
            blank = false;
            vstr_add_byte(args, (byte)c);
            next_char(lex);
            continue;
        }
        if (depth == 0) {
            if (c == ':' || c == '}') {
                break;
            }
            if (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') && (lex->chr2 == ':' || lex->chr2 == '}')) {
                break;
            }
        }
        // Parentheses count too, so that f'{(x := 1)}' and a lambda in
        // parentheses keep their colons.
        if (c == '[' || c == '{' || c == '(') {
            depth += 1;
        } else if (c == ']' || c == '}' || c == ')') {
            depth -= 1;
        }
        if (!is_space(c)) {
            blank = false;
        }
        if (c == '#') {
            // Injected, it would comment out the rest of the call and of the
            // source line behind it.
            st.malformed = true;
        }
        vstr_add_byte(args, (byte)c);
        next_char(lex);
    }
    size_t expr_len = vstr_len(args) - expr_start;
    bool self_documenting = expr_len > 0 && vstr_str(args)[vstr_len(args) - 1] == '=';
    if (self_documenting) {
        // f'{a=}': the expression text with its '=' also goes into the
        // template, and the '=' leaves the argument.
        for (size_t i = 0; i < expr_len; ++i) {
            add_template_byte(lex, st, (byte)vstr_str(args)[expr_start + i]);
        }
        vstr_cut_tail_bytes(args, 1);
        expr_len -= 1;
        if (expr_len == 0) {
            blank = true;
        }
    }
    if (blank) {
        // f'{}' would silently format an empty tuple.
        st.malformed = true;
    }
    vstr_add_byte(args, ')');
    vstr_add_byte(args, ',');
    vstr_add_byte(&lex->vstr, '{');
    if (self_documenting && lex->chr0 == '}') {
        // Without a conversion or a format spec, f'{a=}' shows repr(a).
        vstr_add_str(&lex->vstr, "!r");
    }
}

// Reads one literal, chr0 on its prefix or opening quote, appending its
// contents to the token text.
void read_string_literal(kr_lexer_t *lex, literal_state &st) {
    bool is_raw = false;
    bool is_fstring = false;
    while (!is_quote(lex->chr0)) {
        if (lex->chr0 == 'r') {
            is_raw = true;
        } else if (lex->chr0 == 'f') {
            is_fstring = true;
        }
        next_char(lex);
    }

    if (is_fstring) {
        if (!st.has_fstring) {
            // Earlier plain literals of this token become template text.
            size_t n = vstr_len(&lex->vstr);
            size_t braces = 0;
            for (size_t i = 0; i < n; ++i) {
                char ch = vstr_str(&lex->vstr)[i];
                braces += ch == '{' || ch == '}';
            }
            if (braces != 0) {
                vstr_add_len(&lex->vstr, braces);
                char *s = vstr_str(&lex->vstr);
                size_t to = n + braces;
                for (size_t from = n; from-- > 0;) {
                    s[--to] = s[from];
                    if (s[from] == '{' || s[from] == '}') {
                        s[--to] = s[from];
                    }
                }
            }
            st.has_fstring = true;
        }
        if (st.args == nullptr) {
            // Inside injected text: fstring_args is being read.
            vstr_init(&st.nested_args, 16);
            st.args = &st.nested_args;
        }
        if (vstr_len(st.args) == 0) {
            vstr_add_str(st.args, ".format(");
        }
    }

    unichar quote = lex->chr0 == '"' ? '"' : '\'';
    next_char(lex);
    size_t n_quotes = 1;
    if (lex->chr0 == quote && lex->chr1 == quote) {
        next_char(lex);
        next_char(lex);
        n_quotes = 3;
    }
    bool single_line = n_quotes == 1;

    size_t n_closing = 0;
    while (n_closing < n_quotes) {
        unichar c = lex->chr0;
        if (c == EOF_CHAR || (single_line && c == '\n')) {
            break;
        }
        if (c == quote) {
            n_closing += 1;
            vstr_add_byte(&lex->vstr, (byte)c);
            next_char(lex);
            continue;
        }
        n_closing = 0;
        if (is_fstring && c == '{') {
            if (lex->chr1 == '{') {
                vstr_add_byte(&lex->vstr, '{');
                vstr_add_byte(&lex->vstr, '{');
                next_char(lex);
                next_char(lex);
            } else {
                next_char(lex);
                read_fstring_arg(lex, st, single_line);
            }
            continue;
        }
        if (c == '\\') {
            next_char(lex);
            unichar e = lex->chr0;
            if (e == EOF_CHAR) {
                break;
            }
            if (is_raw) {
                vstr_add_byte(&lex->vstr, '\\');
                add_template_byte(lex, st, (byte)e);
            } else {
                read_escape(lex, st);
            }
            next_char(lex);
            continue;
        }
        if (is_fstring) {
            // The literal's own braces are format syntax.
            vstr_add_byte(&lex->vstr, (byte)c);
        } else {
            add_template_byte(lex, st, (byte)c);
        }
        next_char(lex);
    }

    if (n_closing < n_quotes) {
        st.unterminated = true;
    } else {
        vstr_cut_tail_bytes(&lex->vstr, n_quotes);
    }
}

// An f-string inside injected argument text: its own ".format(...)" goes
// into the injected text right where reading stands, and the window is
// reloaded from there, so it is read next. The window holds
// fstring_args[idx - 3 .. idx - 1].
void splice_nested_args(kr_lexer_t *lex, vstr_t *nested) {
    vstr_add_byte(nested, ')');
    vstr_t *args = &lex->fstring_args;
    size_t at = lex->fstring_args_idx - 3;
    size_t n = vstr_len(nested);
    size_t tail = vstr_len(args) - at;
    vstr_add_len(args, n);
    char *s = vstr_str(args);
    memmove(s + at + n, s + at, tail);
    memcpy(s + at, vstr_str(nested), n);
    size_t len = vstr_len(args);
    lex->chr0 = (unsigned char)s[at];
    lex->chr1 = at + 1 < len ? (unsigned char)s[at + 1] : 0;
    lex->chr2 = at + 2 < len ? (unsigned char)s[at + 2] : 0;
    lex->fstring_args_idx = at + 3;
}

// One STRING or BYTES token: the first literal and every literal of the
// same kind that follows within the logical line.
void read_string_token(kr_lexer_t *lex) {
    literal_state st = {};
    st.is_bytes = prefix_is_bytes(lex);
    bool injecting = lex->fstring_args_idx != 0;
    st.args = injecting ? nullptr : &lex->fstring_args;
    for (;;) {
        read_string_literal(lex, st);
        if (st.unterminated) {
            break;
        }
        skip_whitespace(lex, true);
        if (!at_string_start(lex) || prefix_is_bytes(lex) != st.is_bytes) {
            break;
        }
    }
    if (injecting && lex->fstring_args_idx == 0) {
        // A literal in injected text ran on into the source behind the
        // f-string (a quote inside the argument was never closed there).
        st.malformed = true;
    }
    if (st.args == &st.nested_args) {
        if (lex->fstring_args_idx != 0) {
            splice_nested_args(lex, &st.nested_args);
        }
        vstr_clear(&st.nested_args);
    }
    if (st.unterminated) {
        lex->tok_kind = KR_TOKEN_LONELY_STRING_OPEN;
    } else if (st.invalid) {
        lex->tok_kind = KR_TOKEN_INVALID;
    } else if (st.malformed) {
        lex->tok_kind = KR_TOKEN_MALFORMED_FSTRING;
    } else {
        lex->tok_kind = st.is_bytes ? KR_TOKEN_BYTES : KR_TOKEN_STRING;
    }
}

// ---- names, numbers, operators ----

void read_name(kr_lexer_t *lex) {
    while (is_name_char(lex->chr0)) {
        take_char(lex);
    }
    const char *text = vstr_null_terminated_str(&lex->vstr);
    lex->tok_kind = KR_TOKEN_NAME;
    for (size_t i = 0; i < sizeof(tok_kw) / sizeof(tok_kw[0]); ++i) {
        int cmp = strcmp(text, tok_kw[i]);
        if (cmp == 0) {
            lex->tok_kind = (kr_token_kind_t)(KR_TOKEN_KW_FALSE + i);
            if (lex->tok_kind == KR_TOKEN_KW___DEBUG__) {
                lex->tok_kind = kr_state_ctx.vm.kr_optimise_value == 0 ? KR_TOKEN_KW_TRUE : KR_TOKEN_KW_FALSE;
            }
            return;
        }
        if (cmp < 0) {
            return;
        }
    }
}

// Collects the number's characters; the parser validates and converts them.
void read_number(kr_lexer_t *lex) {
    lex->tok_kind = is_char(lex->chr0, '.') ? KR_TOKEN_FLOAT_OR_IMAG : KR_TOKEN_INTEGER;
    bool forced_int = is_char(lex->chr0, '0') && (lex->chr1 == 'b' || lex->chr1 == 'B' || lex->chr1 == 'o' ||
                                                   lex->chr1 == 'O' || lex->chr1 == 'x' || lex->chr1 == 'X');
    take_char(lex);
    for (;;) {
        unichar c = lex->chr0;
        if ((c == 'e' || c == 'E') && !forced_int) {
            lex->tok_kind = KR_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char_or(lex->chr0, '+', '-')) {
                take_char(lex);
            }
        } else if (is_letter(c) || is_digit(c) || c == '.') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = KR_TOKEN_FLOAT_OR_IMAG;
            }
            take_char(lex);
        } else if (c == '_') {
            next_char(lex);
        } else {
            return;
        }
    }
}

void read_operator(kr_lexer_t *lex) {
    size_t pos = 0;
    for (size_t i = 0; tok_enc[i] != '\0';) {
        unichar head = (unsigned char)tok_enc[i++];
        if (head != lex->chr0) {
            while (tok_enc[i] == 'e' || tok_enc[i] == 'c') {
                i += 2;
                pos += 1;
            }
            pos += 1;
            continue;
        }
        next_char(lex);
        if (head == '.') {
            if (is_char(lex->chr0, '.') && is_char(lex->chr1, '.')) {
                next_char(lex);
                next_char(lex);
                lex->tok_kind = KR_TOKEN_ELLIPSIS;
            } else {
                lex->tok_kind = KR_TOKEN_DEL_PERIOD;
            }
            return;
        }
        if (head == '!') {
            if (is_char(lex->chr0, '=')) {
                next_char(lex);
                lex->tok_kind = KR_TOKEN_OP_NOT_EQUAL;
            } else {
                lex->tok_kind = KR_TOKEN_INVALID;
            }
            return;
        }
        size_t found = pos;
        while (tok_enc[i] == 'e' || tok_enc[i] == 'c') {
            char how = tok_enc[i];
            unichar want = (unsigned char)tok_enc[i + 1];
            i += 2;
            pos += 1;
            if (lex->chr0 == want) {
                next_char(lex);
                found = pos;
                if (how == 'e') {
                    break;
                }
            } else if (how == 'c') {
                break;
            }
        }
        lex->tok_kind = (kr_token_kind_t)tok_enc_kind[found];
        if (head == '(' || head == '[' || head == '{') {
            lex->nested_bracket_level += 1;
        } else if (head == ')' || head == ']' || head == '}') {
            lex->nested_bracket_level -= 1;
        }
        return;
    }
    next_char(lex);
    lex->tok_kind = KR_TOKEN_INVALID;
}

} // namespace

void kr_lexer_to_next(kr_lexer_t *lex) {
    if (vstr_len(&lex->fstring_args) != 0 && lex->fstring_args_idx == 0) {
        // Inject the collected f-string arguments as source text.
        vstr_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        const char *s = vstr_str(&lex->fstring_args);
        lex->chr0 = (unsigned char)s[0];
        lex->chr1 = (unsigned char)s[1];
        lex->chr2 = (unsigned char)s[2];
        lex->fstring_args_idx = 3;
    }

    vstr_reset(&lex->vstr);
    bool had_newline = skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = KR_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = KR_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (had_newline) {
        skip_whitespace(lex, false);
        lex->tok_kind = KR_TOKEN_NEWLINE;
        measure_indent(lex);
    } else if (at_eof(lex)) {
        lex->tok_kind = KR_TOKEN_END;
    } else if (at_string_start(lex)) {
        read_string_token(lex);
    } else if (is_name_start(lex->chr0)) {
        read_name(lex);
    } else if (is_digit(lex->chr0) || (is_char(lex->chr0, '.') && is_digit(lex->chr1))) {
        read_number(lex);
    } else {
        read_operator(lex);
    }
}

kr_lexer_t *kr_lexer_new(qstr src_name, kr_reader_t reader) {
    // Read back after a non-local return, so it must not live in a register.
    kr_lexer_t *volatile made = nullptr;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_lexer_t *lex = (kr_lexer_t *)m_malloc(sizeof(kr_lexer_t));
        made = lex;
        lex->source_name = src_name;
        lex->reader = reader;
        lex->line = 1;
        lex->column = (size_t)-2; // three priming reads bring it to 1
        lex->emit_dent = 0;
        lex->nested_bracket_level = 0;
        lex->alloc_indent_level = INDENT_STACK_START;
        lex->num_indent_level = 1;
        lex->indent_level = (uint16_t *)m_malloc(INDENT_STACK_START * sizeof(uint16_t));
        lex->indent_level[0] = 0;
        vstr_init(&lex->vstr, TOKEN_BUF_START);
        vstr_init(&lex->fstring_args, 0);
        lex->fstring_args_idx = 0;
        lex->chr0 = lex->chr1 = lex->chr2 = 0;

        next_char(lex);
        next_char(lex);
        next_char(lex);

        kr_lexer_to_next(lex);
        if (lex->tok_column != 1 && lex->tok_kind != KR_TOKEN_NEWLINE) {
            lex->tok_kind = KR_TOKEN_INDENT;
        }
        nlr_pop();
        return lex;
    }
    // Out of memory, or a \N escape in the first token: the caller never
    // sees the lexer, so its parts and the reader are released here. The
    // record is zero-filled, so parts not yet allocated are null.
    reader.close(reader.data);
    kr_lexer_t *lex = made;
    if (lex != nullptr) {
        if (lex->vstr.buf != nullptr) {
            vstr_clear(&lex->vstr);
        }
        if (lex->fstring_args.buf != nullptr) {
            vstr_clear(&lex->fstring_args);
        }
        if (lex->indent_level != nullptr) {
            m_free(lex->indent_level);
        }
        m_free(lex);
    }
    nlr_jump(nlr.ret_val);
}

kr_lexer_t *kr_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    kr_reader_t reader;
    kr_reader_new_mem(&reader, (const byte *)str, len, free_len);
    return kr_lexer_new(src_name, reader);
}

kr_lexer_t *kr_lexer_new_from_file(qstr filename) {
    kr_reader_t reader;
    kr_reader_new_file(&reader, filename);
    return kr_lexer_new(filename, reader);
}

void kr_lexer_free(kr_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_free(lex->indent_level);
    m_free(lex);
}
