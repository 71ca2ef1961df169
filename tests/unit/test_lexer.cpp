// The lexer: token streams of source snippets, written as a compact text
// (kind names, with the token text in parentheses where it matters), plus
// positions, indentation errors, f-string rewriting, readers and abuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

#include "lexer_test_env.h"
#include "py/lexer.h"
#include "py/reader.h"

namespace {

// The table is indexed by the token kind, so its entries must stand in the order of the
// kr_token_kind_t enumeration. A kind added in the middle without its name here would shift every
// later name and fail unrelated tests.
const char *kind_name(kr_token_kind_t k) {
    static const char *const names[KR_TOKEN_NUMBER_OF] = {
        "END", "INVALID", "DEDENT_MISMATCH", "LONELY_STRING_OPEN", "MALFORMED_FSTRING",
        "NEWLINE", "INDENT", "DEDENT", "NAME", "INT", "FLOAT", "STR", "BYTES", "...",
        "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await",
        "break", "class", "continue", "def", "del", "elif", "else", "except", "finally",
        "for", "from", "global", "if", "import", "in", "is", "lambda", "nonlocal", "not",
        "or", "pass", "raise", "return", "try", "while", "with", "yield",
        ":=", "~", "<", ">", "==", "<=", ">=", "!=", "|", "^", "&", "<<", ">>", "+", "-",
        "*", "@", "//", "/", "%", "**", "|=", "^=", "&=", "<<=", ">>=", "+=", "-=", "*=",
        "@=", "//=", "/=", "%=", "**=", "(", ")", "[", "]", "{", "}", ",", ":", ".", ";",
        "=", "->",
    };
    // The range check comes before the lookup, so a kind outside the enumeration shows as "?" in
    // the stream instead of reading past the array.
    return k < KR_TOKEN_NUMBER_OF ? names[k] : "?";
}

// Only these kinds have text that varies. For the others the name says it all, so the expected
// streams leave out the parentheses.
bool has_text(kr_token_kind_t k) {
    return k == KR_TOKEN_NAME || k == KR_TOKEN_INTEGER || k == KR_TOKEN_FLOAT_OR_IMAG ||
           k == KR_TOKEN_STRING || k == KR_TOKEN_BYTES;
}

// Token text with bytes outside printable ASCII as \xNN.
std::string show(const char *s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // Without the cast a byte such as 0xe9 would be negative where char is signed, and %02x
        // would print it widened to ffffffe9.
        unsigned char c = (unsigned char)s[i];
        // The backslash is escaped as well, as \x5c, so a real backslash in the token text can't
        // be mistaken for the start of an escape written here.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += (char)c;
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Describes the lexer's current token and leaves the lexer where it is, so it has to be called
// before kr_lexer_to_next moves on. An empty literal still gets its parentheses, as STR().
std::string token_text(kr_lexer_t *lex) {
    std::string s = kind_name(lex->tok_kind);
    if (has_text(lex->tok_kind)) {
        s += "(" + show(lex->vstr.buf, lex->vstr.len) + ")";
    }
    return s;
}

// Lexes [src] to the end, up to a bound on the number of tokens that also
// proves termination. Leading NEWLINE/trailing NEWLINE END are kept.
std::string lex_all(const std::string &src, bool with_lines = false) {
    // Declared outside the closure, so the tokens collected before an exception survive it and can
    // be shown in front of "raised".
    std::string out;
    std::string err = LexerEnv::run([&] {
        kr_lexer_t *lex = kr_lexer_new_from_str_len(0, src.data(), src.size(), 0);
        // The factor leaves room for f-strings, which give more tokens than they have bytes: the 6
        // bytes of f'{b}' make 11 tokens with NEWLINE and END, against a bound of 112. The 64
        // covers empty and very short sources.
        size_t bound = src.size() * 8 + 64;
        for (size_t i = 0; i < bound; ++i) {
            if (!out.empty()) {
                out += ' ';
            }
            // The lexer already holds its first token when it is created, so the loop reads first
            // and advances afterwards. Advancing first would lose that token.
            out += token_text(lex);
            if (with_lines) {
                out += "@" + std::to_string(lex->tok_line) + ":" + std::to_string(lex->tok_column);
            }
            // Stops before another advance, so END is listed once. If the bound runs out instead,
            // the text has no END and the comparison with the expected stream fails.
            if (lex->tok_kind == KR_TOKEN_END) {
                break;
            }
            kr_lexer_to_next(lex);
        }
        kr_lexer_free(lex);
    });
    return err.empty() ? out : out + " raised " + err;
}

// The tokens of one line of source, without its final NEWLINE and END.
std::string lex_line(const std::string &src) {
    std::string all = lex_all(src);
    const std::string tail = " NEWLINE END";
    // The size is compared first because the subtraction is unsigned and would wrap for a short
    // stream. A stream that ends in any other way, such as the unclosed brackets of f'{a#}', is
    // returned whole, so the expected text then includes its END.
    if (all.size() >= tail.size() && all.compare(all.size() - tail.size(), tail.size(), tail) == 0) {
        all.resize(all.size() - tail.size());
    }
    return all;
}

// Lexes [src] to END and says how it ended: "END", the name of the
// exception raised, or "BOUND" when the token count ran away.
std::string lex_outcome(kr_lexer_t *(*make)(const std::string &), const std::string &src,
                        std::string *tokens = nullptr) {
    // Stays "BOUND" unless the loop meets END, so a lexer that never finishes is told apart from
    // one that ends or raises.
    std::string how = "BOUND";
    std::string err = LexerEnv::run([&] {
        // The lexer is made inside the protected call, so an exception from opening the source or
        // from reading the first token is reported like one raised later.
        kr_lexer_t *lex = make(src);
        size_t bound = src.size() * 8 + 64;
        for (size_t i = 0; i < bound; ++i) {
            // Tokens are appended as they come, so after an exception the caller's string holds
            // those read up to that point.
            if (tokens != nullptr) {
                *tokens += (tokens->empty() ? "" : " ") + token_text(lex);
            }
            if (lex->tok_kind == KR_TOKEN_END) {
                how = "END";
                break;
            }
            kr_lexer_to_next(lex);
        }
        kr_lexer_free(lex);
    });
    // An exception takes precedence: the closure was left early, and "BOUND" would then only be
    // the starting value.
    return err.empty() ? how : err;
}

// The source belongs to the caller and stays in place for the whole of lex_outcome, so the pointer
// and length handed over remain valid until the lexer is freed.
kr_lexer_t *from_str(const std::string &src) { return kr_lexer_new_from_str_len(0, src.data(), src.size(), 0); }

// Returns "END" when nothing was raised and "BOUND" on a runaway, so callers compare with the
// exact outcome they expect.
std::string lex_until_raise(const std::string &src) { return lex_outcome(from_str, src); }

// The tokens of a file, or the exception that opening it raised.
std::string lex_file(const char *path) {
    std::string tokens;
    // The lambda captures nothing, since lex_outcome takes a plain function pointer, so the path
    // travels in the place of the source. The token bound is then worked out from the length of
    // the path, not of the file: 22 characters allow 240 tokens, and a file with more would report
    // "BOUND".
    std::string how = lex_outcome(
        [](const std::string &p) { return kr_lexer_new_from_file(LexerEnv::intern(p.c_str())); }, path, &tokens);
    return how == "END" ? tokens : how;
}

// Both members are C strings, so a source with an embedded NUL can't be written as a Case and has
// to be tested through std::string.
struct Case {
    const char *src;
    const char *tokens;
};

class Lexer : public ::testing::Test {
  protected:
    void SetUp() override { LexerEnv::start(); }
    void TearDown() override { LexerEnv::stop(); }

    // Compares without the closing NEWLINE and END, for sources where line structure is not the
    // point. A mismatch is reported with its source and the remaining cases still run.
    void check_lines(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            EXPECT_EQ(lex_line(c.src), c.tokens) << "source: " << show(c.src, strlen(c.src));
        }
    }
    // Compares the whole stream, for sources where the NEWLINE, DEDENT and END tokens are what is
    // being tested.
    void check_all(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            EXPECT_EQ(lex_all(c.src), c.tokens) << "source: " << show(c.src, strlen(c.src));
        }
    }
};

TEST_F(Lexer, OperatorsAndDelimiters) {
    check_lines({
        {"( ) [ ] { } , ; ~ : :=", "( ) [ ] { } , ; ~ : :="},
        {"< <= << <<= > >= >> >>=", "< <= << <<= > >= >> >>="},
        {"* *= ** **= + += - -= ->", "* *= ** **= + += - -= ->"},
        {"& &= | |= / /= // //= % %= ^ ^= @ @= = == !=", "& &= | |= / /= // //= % %= ^ ^= @ @= = == !="},
        // Longest match, without spaces.
        {"a<<=b**=c//=d->e", "NAME(a) <<= NAME(b) **= NAME(c) //= NAME(d) -> NAME(e)"},
        {"<<<>>>", "<< < >> >"},
        {"***", "** *"},
        {"=== !==", "== = != ="},
        {"...", "..."},
        {"..", ". ."},
        {"....", "... ."},
        {"a.b", "NAME(a) . NAME(b)"},
        {"!", "INVALID"},
        {"!x", "INVALID NAME(x)"},
        {"$ ? `", "INVALID INVALID INVALID"},
        {"\\ x", "INVALID NAME(x)"},
    });
    // The explicit length keeps the NUL and the b after it; a string built from the literal alone
    // would stop at "a".
    EXPECT_EQ(lex_line(std::string("a\0b", 3)), "NAME(a) INVALID NAME(b)");
    EXPECT_EQ(lex_line("\x01"), "INVALID");
}

// Keywords match by exact case and whole word, so TRUE, Falsey and iff stay names. The same goes
// for literal prefixes: bx is not one, so bx'1' is a name followed by a string.
TEST_F(Lexer, KeywordsAndNames) {
    check_lines({
        {"False None True and as assert async await break class continue def del",
         "False None True and as assert async await break class continue def del"},
        {"elif else except finally for from global if import in is lambda",
         "elif else except finally for from global if import in is lambda"},
        {"nonlocal not or pass raise return try while with yield",
         "nonlocal not or pass raise return try while with yield"},
        {"__debug__", "True"},
        {"false none TRUE Falsey iff _ _1 __x__ __debug", "NAME(false) NAME(none) NAME(TRUE) NAME(Falsey) "
                                                         "NAME(iff) NAME(_) NAME(_1) NAME(__x__) NAME(__debug)"},
        {"a1b2 Z", "NAME(a1b2) NAME(Z)"},
        // Bytes >= 0x80 are name characters, valid UTF-8 or not.
        {"\xc3\xa9t\xc3\xa9 = 1", "NAME(\\xc3\\xa9t\\xc3\\xa9) = INT(1)"},
        {"\xff\xfe\x80", "NAME(\\xff\\xfe\\x80)"},
        // An upper-case prefix is a name.
        {"R'x' B'y' F'z'", "NAME(R) STR(x) NAME(B) STR(y) NAME(F) STR(z)"},
        {"bx'1'", "NAME(bx) STR(1)"},
    });
}

TEST_F(Lexer, DebugFollowsOptimisationLevel) {
    // Each lex_line call makes a new lexer, so the level set here is in force when the word is
    // read. __debug__ never shows up as a kind of its own: it arrives as True or False.
    LexerEnv::set_optimise(1);
    EXPECT_EQ(lex_line("__debug__"), "False");
    LexerEnv::set_optimise(0);
    EXPECT_EQ(lex_line("__debug__"), "True");
}

// The token text is slightly normalised: underscores are dropped and the exponent letter becomes
// lower case, so 1E+5 reads 1e+5, while the prefix in 0XAB and the suffix in 3J keep their case.
TEST_F(Lexer, Numbers) {
    check_lines({
        {"0 7 123", "INT(0) INT(7) INT(123)"},
        {"0x_ff 1_000 0b1_0 0o17 0XAB", "INT(0xff) INT(1000) INT(0b10) INT(0o17) INT(0XAB)"},
        {"1e5 1E+5 1e-5 1.5e3", "FLOAT(1e5) FLOAT(1e+5) FLOAT(1e-5) FLOAT(1.5e3)"},
        {"1. .5 2j 3J 1.5j 1e5j", "FLOAT(1.) FLOAT(.5) FLOAT(2j) FLOAT(3J) FLOAT(1.5j) FLOAT(1e5j)"},
        // Hex digits, no exponent: the sign ends the literal.
        {"0x1e5 0xE+1", "INT(0x1e5) INT(0xE) + INT(1)"},
        // Validation is the parser's job: these are single tokens.
        {"1if 12abc 1..2 0b2", "INT(1if) INT(12abc) FLOAT(1..2) INT(0b2)"},
        {"1__0 1_", "INT(10) INT(1)"},
        {"_1", "NAME(_1)"},
        {"x.5", "NAME(x) FLOAT(.5)"},
        {"1 .real", "INT(1) . NAME(real)"},
        {"-1", "- INT(1)"},
    });
}

// Neighbouring literals become one token only when they are of the same sort, so 'a' b'b' stays
// two. A line break between them ends the joining unless it is inside brackets or follows a
// backslash.
TEST_F(Lexer, StringLiteralsAndJoining) {
    check_lines({
        {"'a' \"b\"", "STR(ab)"},
        {"'a' b'b'", "STR(a) BYTES(b)"},
        {"b'a' 'b'", "BYTES(a) STR(b)"},
        {"b'a' rb'\\b' Br'c'", "BYTES(a\\x5cb) NAME(Br) STR(c)"},
        {"u'x' r'\\n' R", "STR(x\\x5cn) NAME(R)"},
        {"br'\\x' rb'\\'' b'\\''", "BYTES(\\x5cx\\x5c'')"},
        {"''", "STR()"},
        {"'''a'b''c''' \"\"\"x\"y\"\"\"", "STR(a'b''cx\"y)"},
        {"'''a\nb'''", "STR(a\\x0ab)"},
        {"\"it's\" 'say \"hi\"'", "STR(it'ssay \"hi\")"},
        // The fourth quote opens an adjacent literal that never ends.
        {"'''a''''", "LONELY_STRING_OPEN"},
        {"('a'\n 'b')", "( STR(ab) )"},
        {"'a' \\\n 'b'", "STR(ab)"},
        {"'a' # c\n'b'", "STR(a) NEWLINE STR(b)"},
        {"x'a'", "NAME(x) STR(a)"},
        {"'\xc3\xa9\xff'", "STR(\\xc3\\xa9\\xff)"},
    });
}

// An octal escape takes at most three octal digits: \1234 is \123, which is 83 or "S", followed by
// "4", and \08 is a NUL followed by "8". In a string the value is a code point written as UTF-8,
// so \400 is 256 and gives c4 80; in bytes a value above 255 is INVALID.
TEST_F(Lexer, Escapes) {
    check_lines({
        {"'\\n\\t\\\\\\'\\\"\\a\\b\\f\\v\\r'", "STR(\\x0a\\x09\\x5c'\"\\x07\\x08\\x0c\\x0b\\x0d)"},
        {"'\\x41\\101\\0\\08\\1234'", "STR(AA\\x00\\x008S4)"},
        {"'\\xff' b'\\xff'", "STR(\\xc3\\xbf) BYTES(\\xff)"},
        {"'\\u00e9\\u20ac' '\\U0001F600'", "STR(\\xc3\\xa9\\xe2\\x82\\xac\\xf0\\x9f\\x98\\x80)"},
        {"'\\400' b'\\377'", "STR(\\xc4\\x80) BYTES(\\xff)"},
        {"b'\\u1234\\U0001F600'", "BYTES(\\x5cu1234\\x5cU0001F600)"},
        {"'\\q\\ \\8' b'\\N{X}'", "STR(\\x5cq\\x5c \\x5c8) BYTES(\\x5cN{X})"},
        {"'a\\\nb'", "STR(ab)"},
        {"r'a\\\nb'", "STR(a\\x5c\\x0ab)"},
        // Bad escape values: the token is INVALID.
        {"'\\u12'", "INVALID"},
        {"'\\x4'", "INVALID"},
        {"'\\xg0'", "INVALID"},
        {"'\\U00110000'", "INVALID"},
        {"b'\\400'", "INVALID"},
        {"'\\U0010FFFF'", "STR(\\xf4\\x8f\\xbf\\xbf)"},
        {"'\\x4' 'ok'", "INVALID"},
    });
}

TEST_F(Lexer, NamedEscapeRaisesNotImplementedError) {
    // The first source raises while the lexer is being created, as the literal is its first token.
    // The second reaches the literal only after several calls of kr_lexer_to_next.
    for (const char *src : {"'\\N{DASH}'", "x = 1\ny = '\\N{DASH}'\n"}) {
        EXPECT_EQ(lex_until_raise(src), "NotImplementedError") << src;
    }
}

// A single-quoted literal stops at the line end, so the NEWLINE still follows and the next line is
// lexed as usual. A triple-quoted one runs on to the end of the input and leaves nothing but END.
TEST_F(Lexer, UnterminatedStrings) {
    check_all({
        {"'abc", "LONELY_STRING_OPEN NEWLINE END"},
        {"'abc\nx", "LONELY_STRING_OPEN NEWLINE NAME(x) NEWLINE END"},
        {"'''abc\n\n", "LONELY_STRING_OPEN END"},
        // The newline added at the end continues the literal.
        {"'a\\", "LONELY_STRING_OPEN END"},
        {"\"a'", "LONELY_STRING_OPEN NEWLINE END"},
        {"'a' 'b", "LONELY_STRING_OPEN NEWLINE END"},
        {"f'{a", "LONELY_STRING_OPEN . NAME(format) ( ( NAME(a) ) , ) NEWLINE END"},
        {"b'''", "LONELY_STRING_OPEN END"},
    });
}

// An f-string becomes a template string followed by a format call. Each expression moves out of
// its braces into the argument list, within its own parentheses and followed by a comma, so f'{a}'
// turns into '{}'.format((a),).
TEST_F(Lexer, FStrings) {
    const char *call = ". NAME(format) (";
    // Builds the expected stream of one rewritten f-string. The test of args[0] avoids a double
    // space when there are no arguments, and nested calls of fmt describe f-strings within
    // arguments.
    auto fmt = [&](const char *tmpl, const char *args) {
        return std::string("STR(") + tmpl + ") " + call + (args[0] ? " " : "") + args + " )";
    };
    // The expected texts are held as std::string because fmt returns temporaries; a Case would
    // keep only pointers to them. In the list, f'{x:{w}.{p}}' shows the argument order: x first,
    // then w and p from its format spec. In '{' f'{a}' '}' the plain braces are doubled around the
    // field, which gives {{{}}}.
    std::vector<std::pair<const char *, std::string>> cases = {
        {"f'x{a}y{b!r:>4}'", fmt("x{}y{!r:>4}", "( NAME(a) ) , ( NAME(b) ) ,")},
        // The expression text is shown, then repr() unless a conversion or a
        // format spec is given.
        {"f'{x=}'", fmt("x={!r}", "( NAME(x) ) ,")},
        {"f'{x=!s}'", fmt("x={!s}", "( NAME(x) ) ,")},
        {"f'{a!=b}'", fmt("{}", "( NAME(a) != NAME(b) ) ,")},
        {"f'{a!s}'", fmt("{!s}", "( NAME(a) ) ,")},
        {"f'{{x}}'", fmt("{{x}}", "")},
        {"f'plain'", fmt("plain", "")},
        {"f'{x:{w}.{p}}'", fmt("{:{}.{}}", "( NAME(x) ) , ( NAME(w) ) , ( NAME(p) ) ,")},
        {"f'{d[\"k\"]}'", fmt("{}", "( NAME(d) [ STR(k) ] ) ,")},
        {"f'{d['k']}'", fmt("{}", "( NAME(d) [ STR(k) ] ) ,")},
        {"f'{ {1:2}[1] }'", fmt("{}", "( { INT(1) : INT(2) } [ INT(1) ] ) ,")},
        {"f'{(x:=1)}'", fmt("{}", "( ( NAME(x) := INT(1) ) ) ,")},
        {"f'{(lambda:1)()!r}'", fmt("{!r}", "( ( lambda : INT(1) ) ( ) ) ,")},
        // f-strings inside arguments, to any depth, quotes reused or not.
        {"f'{f\"{x}\"}'", fmt("{}", ("( " + fmt("{}", "( NAME(x) ) ,") + " ) ,").c_str())},
        {"f'{f'{x}'}'", fmt("{}", ("( " + fmt("{}", "( NAME(x) ) ,") + " ) ,").c_str())},
        {"f'{f\"{f'{x}'}\"}'",
         fmt("{}", ("( " + fmt("{}", ("( " + fmt("{}", "( NAME(x) ) ,") + " ) ,").c_str()) + " ) ,").c_str())},
        {"f\"{', '.join(f'{k}={v!r}' for k in d)}\"",
         fmt("{}", ("( STR(, ) . NAME(join) ( " + fmt("{}={!r}", "( NAME(k) ) , ( NAME(v) ) ,") +
                    " for NAME(k) in NAME(d) ) ) ,").c_str())},
        {"f'{a}' f'{b}'", fmt("{}{}", "( NAME(a) ) , ( NAME(b) ) ,")},
        {"rf'\\d{a}' fr'{b}\\n'", fmt("\\x5cd{}{}\\x5cn", "( NAME(a) ) , ( NAME(b) ) ,")},
        // Plain literals joined to an f-string keep their braces literal.
        {"'{' f'{a}' '}'", fmt("{{{}}}", "( NAME(a) ) ,")},
        {"'{}{{' f''", fmt("{{}}{{{{", "")},
        {"f'\\x7b{a}'", fmt("{{{}", "( NAME(a) ) ,")},
        {"f'{x=:>4}'", fmt("x={:>4}", "( NAME(x) ) ,")},
        {"f'{a+b=}'", fmt("a+b={!r}", "( NAME(a) + NAME(b) ) ,")},
    };
    for (auto &[src, want] : cases) {
        EXPECT_EQ(lex_line(src), want) << src;
    }
    // The rewritten call continues the expression.
    EXPECT_EQ(lex_line("print(f'{a}', 1)"),
              "NAME(print) ( " + fmt("{}", "( NAME(a) ) ,") + " , INT(1) )");
}

TEST_F(Lexer, MalformedFStrings) {
    // In the last case the # starts a comment inside the argument that swallows everything after
    // it, closing brackets included. With brackets still open no NEWLINE is given, only END.
    check_lines({
        // An empty argument would format an empty tuple.
        {"f'{}'", "MALFORMED_FSTRING . NAME(format) ( ( ) , )"},
        {"f'{ }'", "MALFORMED_FSTRING . NAME(format) ( ( ) , )"},
        {"f'{=}'", "MALFORMED_FSTRING . NAME(format) ( ( ) , )"},
        {"f'{a#}' + b", "MALFORMED_FSTRING . NAME(format) ( ( NAME(a) END"},
    });
}

// While looking for the end of an argument the lexer has to skip quoted strings whole. Otherwise
// the colon, brace, exclamation mark or # inside them would be taken for the end of the
// expression, a conversion, a format spec or a comment.
TEST_F(Lexer, FStringArgumentsKnowTheirStrings) {
    auto fmt1 = [](const char *tmpl, const char *arg) {
        return std::string("STR(") + tmpl + ") . NAME(format) ( ( " + arg + " ) , )";
    };
    // The c_str() pointers refer to temporaries that live until this whole call ends. Moving the
    // list into a variable of its own would leave them dangling before they are used.
    check_lines({
        {"f'{\":\"}'", fmt1("{}", "STR(:)").c_str()},
        {"f'{\"}{!r\" + \"#\"}'", fmt1("{}", "STR(}{!r) + STR(#)").c_str()},
        {"f'{\"\\\"}\"}'", fmt1("{}", "STR(\"})").c_str()},
        {"f'{f\"{{\"}'", fmt1("{}", "STR({{) . NAME(format) ( )").c_str()},
    });
    // A quote left open in an argument leaves the f-string unterminated.
    EXPECT_EQ(lex_all("f'{\"a}' + \"c\"").rfind("LONELY_STRING_OPEN ", 0), 0u);
}

TEST_F(Lexer, FStringInjectionKeepsPositions) {
    // The argument copied from line 1 ends on line 2; the next line is 3.
    EXPECT_EQ(lex_all("f'''{a\n}''' + 1\nx\n", true),
              "STR({})@1:1 .@2:6 NAME(format)@2:6 (@2:6 (@2:6 NAME(a)@2:6 )@2:6 ,@2:6 )@2:6 "
              "+@2:6 INT(1)@2:8 NEWLINE@2:9 NAME(x)@3:1 NEWLINE@3:2 END@4:1");
}

// A line's width is compared with the open levels. Three spaces and a tab reach column 8, the same
// as a single tab, so no token results; two spaces, a tab and two spaces give 10, which opens a
// new level. A return to 2 from a level of 4 matches neither 4 nor 0, and DEDENT_MISMATCH comes in
// place of the NEWLINE.
TEST_F(Lexer, Indentation) {
    check_all({
        {"if x:\n  y\nz\n",
         "if NAME(x) : NEWLINE INDENT NAME(y) NEWLINE DEDENT NAME(z) NEWLINE END"},
        {"a:\n b:\n  c\nd",
         "NAME(a) : NEWLINE INDENT NAME(b) : NEWLINE INDENT NAME(c) NEWLINE DEDENT DEDENT NAME(d) NEWLINE END"},
        // End of input closes every level.
        {"if x:\n  y", "if NAME(x) : NEWLINE INDENT NAME(y) NEWLINE DEDENT END"},
        {"if x:\n  y\n   \n", "if NAME(x) : NEWLINE INDENT NAME(y) NEWLINE DEDENT END"},
        // Blank lines and comment lines do not count.
        {"if x:\n\n   # c\n\n  y\n", "if NAME(x) : NEWLINE INDENT NAME(y) NEWLINE DEDENT END"},
        // Dedent to a width not on the stack.
        {"if x:\n    y\n  z\n",
         "if NAME(x) : NEWLINE INDENT NAME(y) DEDENT_MISMATCH DEDENT NAME(z) NEWLINE END"},
        // A first line that is indented.
        {"  x\n", "INDENT NEWLINE END"},
        {"   # only a comment\nx\n", "NEWLINE NAME(x) NEWLINE END"},
        {"\n  x\n", "NEWLINE INDENT NAME(x) NEWLINE DEDENT END"},
        // Tabs stop every 8 columns; mixed tabs and spaces of equal width agree.
        {"if x:\n\ty\n        z\n   \tw\n",
         "if NAME(x) : NEWLINE INDENT NAME(y) NEWLINE NAME(z) NEWLINE NAME(w) NEWLINE DEDENT END"},
        {"if x:\n\ty\n  \t  z\n", "if NAME(x) : NEWLINE INDENT NAME(y) NEWLINE INDENT NAME(z) NEWLINE DEDENT DEDENT END"},
        // Inside brackets newlines and indentation mean nothing.
        {"f(a,\n      b,\n  c)\n", "NAME(f) ( NAME(a) , NAME(b) , NAME(c) ) NEWLINE END"},
        {"x = [\n]\ny", "NAME(x) = [ ] NEWLINE NAME(y) NEWLINE END"},
        {"x = 1 + \\\n        2\n", "NAME(x) = INT(1) + INT(2) NEWLINE END"},
        {"x = 1 \\\n\n", "NAME(x) = INT(1) NEWLINE END"},
    });
}

// A carriage return, alone or before a line feed, counts as one line end, and within a
// triple-quoted string it is stored as a single line feed. Input that lacks a final line end is
// treated as if it had one, so even an empty source gives NEWLINE before END.
TEST_F(Lexer, LineEnds) {
    check_all({
        {"", "NEWLINE END"},
        {"x", "NAME(x) NEWLINE END"},
        {"\n\n\n", "NEWLINE END"},
        {"# comment", "NEWLINE END"},
        {"a\r\nb\rc\n", "NAME(a) NEWLINE NAME(b) NEWLINE NAME(c) NEWLINE END"},
        {"a\r\rb\r\n\r\nc", "NAME(a) NEWLINE NAME(b) NEWLINE NAME(c) NEWLINE END"},
        {"'''a\r\nb\rc'''", "STR(a\\x0ab\\x0ac) NEWLINE END"},
        {"if x:\r\n  y\r\n", "if NAME(x) : NEWLINE INDENT NAME(y) NEWLINE DEDENT END"},
        {"x = 1 \\\r\n + 2", "NAME(x) = INT(1) + INT(2) NEWLINE END"},
        {"\r", "NEWLINE END"},
    });
}

// Lines and columns count from 1, and a tab moves to the next stop of 8: in the fourth case the x
// after a tab at column 2 stands at 9, and the y after a tab at column 10 and a space stands at
// 18. END is placed at the start of the line after the last one.
TEST_F(Lexer, Positions) {
    std::vector<Case> cases = {
        {"a = 1\nbb", "NAME(a)@1:1 =@1:3 INT(1)@1:5 NEWLINE@1:6 NAME(bb)@2:1 NEWLINE@2:3 END@3:1"},
        {"a = \\\n  b", "NAME(a)@1:1 =@1:3 NAME(b)@2:3 NEWLINE@2:4 END@3:1"},
        {"(a,\n\n  b)", "(@1:1 NAME(a)@1:2 ,@1:3 NAME(b)@3:3 )@3:4 NEWLINE@3:5 END@4:1"},
        {"(\tx\t y)", "(@1:1 NAME(x)@1:9 NAME(y)@1:18 )@1:19 NEWLINE@1:20 END@2:1"},
        {"'a\nc'", "LONELY_STRING_OPEN@1:1 NEWLINE@1:3 NAME(c)@2:1 LONELY_STRING_OPEN@2:2 NEWLINE@2:3 END@3:1"},
        {"'''\n\n''' x", "STR(\\x0a\\x0a)@1:1 NAME(x)@3:5 NEWLINE@3:6 END@4:1"},
        {"a\r\nb\rc", "NAME(a)@1:1 NEWLINE@1:2 NAME(b)@2:1 NEWLINE@2:2 NAME(c)@3:1 NEWLINE@3:2 END@4:1"},
        {"if x:\n  y\n", "if@1:1 NAME(x)@1:4 :@1:5 NEWLINE@1:6 INDENT@2:3 NAME(y)@2:3 NEWLINE@2:4 DEDENT@3:1 "
                         "END@3:1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lex_all(c.src, true), c.tokens) << show(c.src, strlen(c.src));
    }
}

TEST_F(Lexer, LongInputs) {
    // A very long name, string and comment.
    std::string name(100000, 'n');
    EXPECT_EQ(lex_line(name + " = 1"), "NAME(" + name + ") = INT(1)");
    std::string text(70000, 's');
    EXPECT_EQ(lex_line("'" + text + "'"), "STR(" + text + ")");
    EXPECT_EQ(lex_all("#" + text + "\nx"), "NEWLINE NAME(x) NEWLINE END");

    // Deep indentation grows the stack well past its first size.
    std::string src;
    const int depth = 300;
    // Each line is one column deeper than the one before, so every header but the first opens a
    // level, and the final pass opens the 300th.
    for (int i = 0; i < depth; ++i) {
        src += std::string(i, ' ') + "if x:\n";
    }
    src += std::string(depth, ' ') + "pass\n";
    std::string tokens = lex_all(src);
    size_t indents = 0, dedents = 0;
    for (size_t p = 0; (p = tokens.find("INDENT", p)) != std::string::npos; ++p) {
        ++indents;
    }
    // This search would also count the start of DEDENT_MISMATCH, so the count is only meaningful
    // together with the check below that no mismatch occurs.
    for (size_t p = 0; (p = tokens.find("DEDENT", p)) != std::string::npos; ++p) {
        ++dedents;
    }
    EXPECT_EQ(indents, size_t(depth));
    EXPECT_EQ(dedents, size_t(depth));
    EXPECT_EQ(tokens.find("MISMATCH"), std::string::npos);

    // An indentation too wide for the stack's 16-bit entries is refused,
    // not wrapped around.
    std::string wide = "if x:\n" + std::string(0x10000, ' ') + "y\n" + std::string(0x10000, ' ') + "z\n";
    // 0x10000 is one more than 16 bits can hold. Wrapped around it would become 0, and the y line
    // would look like one without indentation.
    EXPECT_EQ(lex_all(wide).rfind("if NAME(x) : DEDENT_MISMATCH NAME(y) DEDENT_MISMATCH NAME(z)", 0), 0u);
}

// Every kind of byte soup lexes to END without faults (run under the
// sanitizers), within a token count proportional to its length.
TEST_F(Lexer, ArbitraryInputTerminates) {
    // Mostly characters that steer the lexer, such as quotes, braces, prefixes, digits and line
    // ends, so that short random strings often form half-finished literals and f-strings.
    const char alphabet[] = "ab_0x1e.j'\"\\{}[]()!=:#\n\r\t fbru+-*<>\x80\xff";
    // The fixed seed makes each run produce the same sources, so a failing round can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 1500; ++round) {
        // Lengths run from 0 to 39, so the empty source is covered too.
        size_t len = rng() % 40;
        std::string src;
        for (size_t i = 0; i < len; ++i) {
            // About one byte in sixteen is drawn from the full range, NUL included. The source is
            // passed with its length, so a NUL does not cut it short.
            if (rng() % 16 == 0) {
                src += (char)(rng() & 0xff);
            } else {
                src += alphabet[rng() % (sizeof(alphabet) - 1)];
            }
        }
        std::string result = lex_until_raise(src);
        // "BOUND" or any other exception fails the test; NotImplementedError is accepted because
        // the random text may contain a named escape.
        EXPECT_TRUE(result == "END" || result == "NotImplementedError") << show(src.data(), src.size()) << " -> "
                                                                           << result;
    }
}

TEST_F(Lexer, MemReaderDeliversThenStaysAtEnd) {
    LexerEnv::run([] {
        // NUL and 0xff are ordinary data here: the end mark has to differ from every byte value,
        // or a reader would appear to stop at one of them.
        static const byte text[] = {'a', 0, 0xff};
        kr_reader_t r;
        kr_reader_new_mem(&r, text, sizeof text, 0);
        EXPECT_EQ(r.readbyte(r.data), kr_uint_t('a'));
        EXPECT_EQ(r.readbyte(r.data), kr_uint_t(0));
        EXPECT_EQ(r.readbyte(r.data), kr_uint_t(0xff));
        // Reading past the end must keep giving the end mark rather than run on into the memory
        // after the text.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(r.readbyte(r.data), KR_READER_EOF);
        }
        r.close(r.data);
    });
}

TEST_F(Lexer, MemReaderFreesOnlyOwnedBuffers) {
    struct Own {
        size_t free_len;
        bool freed;
    };
    // Only a real length hands the buffer over to the reader. With 0 or KR_READER_FREE_ROM the
    // block must still be live after close, as it belongs to someone else.
    for (Own o : {Own{0, false}, Own{KR_READER_FREE_ROM, false}, Own{48, true}}) {
        // Comparing with "" shows that the closure ran to its end; an exception would otherwise
        // skip the check inside it unnoticed.
        EXPECT_EQ(LexerEnv::run([&] {
            byte *buf = (byte *)LexerEnv::heap_alloc(48);
            kr_reader_t r;
            kr_reader_new_mem(&r, buf, 48, o.free_len);
            r.close(r.data);
            EXPECT_EQ(!LexerEnv::heap_block_live(buf), o.freed) << o.free_len;
        }), "");
    }
}

TEST_F(Lexer, FileReaderLexesFromFile) {
    char path[] = "/tmp/lexer_test_XXXXXX";
    // mkstemp writes the chosen name back into path, which is why path is an array and not a
    // pointer to a literal.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Longer than the reader's buffer, so it refills.
    std::string src = "if x:\r\n    y = 'text'\n" + std::string(200, '#') + "\nz\n";
    ASSERT_EQ(write(fd, src.data(), src.size()), (ssize_t)src.size());
    close(fd);
    EXPECT_EQ(lex_file(path),
              "if NAME(x) : NEWLINE INDENT NAME(y) = STR(text) NEWLINE DEDENT NAME(z) NEWLINE END");
    unlink(path);
    EXPECT_EQ(lex_file("/nonexistent/dir/file.py"), "OSError");
}

TEST_F(Lexer, FdReaderReadsPipeInPieces) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "a = 'b", 6), 6);
    ASSERT_EQ(write(fds[1], "c'\n", 3), 3);
    // The write end has to be closed before lexing. While this process kept it open, the reader
    // would block waiting for more input instead of seeing the end.
    close(fds[1]);
    std::string tokens;
    // The make function can't capture the descriptor, so its number is passed as decimal text.
    // Even a single digit allows 72 tokens, well above the six expected here.
    EXPECT_EQ(lex_outcome(
                  [](const std::string &s) {
                      kr_reader_t r;
                      kr_reader_new_file_from_fd(&r, atoi(s.c_str()), true);
                      return kr_lexer_new(0, r);
                  },
                  std::to_string(fds[0]), &tokens),
              "END");
    EXPECT_EQ(tokens, "NAME(a) = STR(bc) NEWLINE END");
    // The reader closed the descriptor.
    EXPECT_EQ(close(fds[0]), -1);
}

TEST_F(Lexer, RaisingFirstTokenClosesTheReader) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "'\\N{DASH}'\n", 11), 11);
    close(fds[1]);
    EXPECT_EQ(LexerEnv::run([&] {
        kr_reader_t r;
        kr_reader_new_file_from_fd(&r, fds[0], true);
        // The first token is read during creation, so the exception leaves the caller with no
        // lexer to free. The reader has to be closed on that path by kr_lexer_new itself.
        kr_lexer_new(0, r);
    }), "NotImplementedError");
    EXPECT_EQ(close(fds[0]), -1);
}

TEST_F(Lexer, EndRepeatsAndFreeAcceptsNull) {
    EXPECT_EQ(LexerEnv::run([] {
        kr_lexer_t *lex = kr_lexer_new_from_str_len(0, "x", 1, 0);
        // The stream is NAME, NEWLINE, END, and NAME is current from the start, so two steps reach
        // END and the third already asks for a token beyond it.
        for (int i = 0; i < 3; ++i) {
            kr_lexer_to_next(lex);
        }
        EXPECT_EQ(lex->tok_kind, KR_TOKEN_END);
        kr_lexer_to_next(lex);
        EXPECT_EQ(lex->tok_kind, KR_TOKEN_END);
        kr_lexer_free(lex);
        kr_lexer_free(nullptr);
    }), "");
}

TEST_F(Lexer, OutOfMemoryRaisesAndLeavesHeapUsable) {
    LexerEnv::use_small_heap();
    // A name far larger than all the memory there is.
    EXPECT_EQ(lex_until_raise(std::string(400000, 'n')), "MemoryError");
    // Runs on the same small heap after the failure. An f-string joined to a plain literal also
    // needs the argument text kept apart from the template, so it exercises more than a single
    // buffer.
    EXPECT_EQ(lex_until_raise("x = 'a' + f'{b}'"), "END");
}

} // namespace
