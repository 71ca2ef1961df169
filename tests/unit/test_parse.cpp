// The parser: small programs against the compact text form of their trees,
// constant folding and its limits, `const()` names, syntax errors with their
// lines, deep nesting, long expressions and inputs that must fail cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "parse_test_env.h"
#include "port/supervisor/port.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"

namespace {

// Output callback for kr_print_t. The pointer in data is the std::string that node_text hands
// over, and it must have exactly that type because the cast is unchecked. The length is passed on
// to append, so the piece needs no terminating zero and may hold zero bytes.
void append_to_string(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

// Prints the node through append_to_string into a local string. The result owns its characters, so
// it stays usable after kr_parse_tree_clear has released the nodes; parse() depends on that.
std::string node_text(kr_parse_node_t pn) {
    std::string out;
    kr_print_t print{&out, append_to_string};
    kr_parse_node_print(&print, pn);
    return out;
}

// The name of the exception type and the line of its last traceback entry.
std::string error_text(kr_obj_t exc) {
    // The leading exclamation mark is what separates an error from a tree: node texts start with a
    // rule name or a leaf, and acceptable() as well as the grammar lists look at nothing but this
    // first character to tell them apart.
    std::string out = "!";
    out += qstr_str(kr_obj_get_type_qstr(exc));
    size_t n = 0;
    size_t *tb = nullptr;
    kr_obj_exception_get_traceback(exc, &n, &tb);
    // A traceback is a flat array with three words per entry: file name, line and function name.
    // The line of the last entry is therefore at n - 2, which is tb[1] when n is 3. An exception
    // without a traceback has no line to show, so its text is the bare type, as in "!MemoryError".
    if (n >= 3) {
        out += "@" + std::to_string(tb[n - 2]);
    }
    return out;
}

// Parses [src] and hands the tree to [f] inside the handler; "" when all
// went well, else the error as "!Type@line".
template <typename F> std::string with_tree(const std::string &src, kr_parse_input_kind_t kind, F f) {
    // nlr_push works like setjmp: it gives 0 when the handler is installed, and execution comes
    // back here with another value when something below raises. Only the normal path calls
    // nlr_pop, and it must do so before returning, because the buffer lives in this stack frame.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_lexer_t *lex = kr_lexer_new_from_str_len(qstr_from_str("t.py"), src.data(), src.size(), 0);
        kr_parse_tree_t tree = kr_parse(lex, kind);
        // The callback runs while the handler is active and before the tree is cleared, so an
        // exception raised inside it also comes back as text. A failing ASSERT inside a lambda
        // leaves just the lambda; the clear and the pop below still run.
        f(tree);
        kr_parse_tree_clear(&tree);
        nlr_pop();
        return "";
    }
    return error_text(kr_obj_from_ptr(nlr.ret_val));
}

// GoogleTest builds a new fixture object for each test, so each test starts with its own env.
// Tests that need a small heap call env.restart_with_heap, after which nothing allocated or
// interned before should be used.
struct Parse : ::testing::Test {
    ParseTestEnv env;

    // The tree of [src] in compact form, or "!Type@line" for an exception.
    std::string parse(const std::string &src, kr_parse_input_kind_t kind = KR_PARSE_FILE_INPUT) {
        std::string out;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            kr_lexer_t *lex = kr_lexer_new_from_str_len(qstr_from_str("t.py"), src.data(), src.size(), 0);
            kr_parse_tree_t tree = kr_parse(lex, kind);
            // The text has to be taken before the clear on the next line, because the nodes are
            // stored in the chunks that the clear gives back.
            out = node_text(tree.root);
            kr_parse_tree_clear(&tree);
            // Clearing must also reset the chunk pointer, so that a cleared tree does not keep
            // pointing at released memory. Checking it here covers each successful parse made
            // through this helper.
            EXPECT_EQ(tree.chunk, nullptr);
            nlr_pop();
        } else {
            out = error_text(kr_obj_from_ptr(nlr.ret_val));
        }
        return out;
    }

    // The tree of an expression (eval input, without the closing newline).
    std::string expr(const std::string &src) {
        // Cuts the fixed wrapper off: "x" parses to "eval_input(x eval_input_2())", 28 characters,
        // of which 11 in front and 16 behind are removed, leaving "x". The size test comes before
        // the tail comparison, so that the subtraction cannot wrap on a short text.
        std::string t = parse(src, KR_PARSE_EVAL_INPUT);
        const std::string head = "eval_input(", tail = " eval_input_2())";
        if (t.compare(0, head.size(), head) == 0 && t.size() > head.size() + tail.size() &&
            t.compare(t.size() - tail.size(), tail.size(), tail) == 0) {
            return t.substr(head.size(), t.size() - head.size() - tail.size());
        }
        // Anything without the wrapper, above all an error such as "!MemoryError", is handed back
        // whole, so that tests can compare it directly.
        return t;
    }
};

// Takes all of the port's outer heap while it lives, so that the GC heap
// cannot grow by another area.
struct OuterHeapHog {
    // The blocks taken so far, owned by this object and given back by the destructor. Where a test
    // declares the hog as a local, they are released at the end of the test body, before the
    // fixture is destroyed.
    std::vector<void *> blocks;
    OuterHeapHog() {
        // The reported size is only a bound: halve it until nothing is left.
        for (size_t n = port_heap_get_largest_free_size(); n >= 64;) {
            void *p = port_malloc(n, false);
            if (p == nullptr) {
                n /= 2;
                continue;
            }
            blocks.push_back(p);
        }
    }
    ~OuterHeapHog() {
        for (void *p : blocks) {
            port_free(p);
        }
    }
};

// One row of a table: a source and the exact text expected for it. Both are string literals, so
// the pointers stay valid, and a source ends at its first zero byte when it is turned into a
// std::string.
struct Case {
    const char *src;
    const char *tree;
};

// The caller chooses through f how a source is read: as a file, as an expression or as prompt
// input. EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the source in
// the message shows which row failed.
void expect_cases(const std::vector<Case> &cases, const std::function<std::string(const std::string &)> &f) {
    for (const Case &c : cases) {
        EXPECT_EQ(f(c.src), c.tree) << "source: " << c.src;
    }
}

// ---- Grammar tables ---------------------------------------------------------------

TEST(ParseTables, ActionBytesOfEveryRule) {
    // The action byte of each rule as the grammar defines it.
    static const uint8_t expected[RULE_NUMBER_OF] = {
        0x61, 0x32, 0x62, 0xa8, 0x33, 0x22, 0x33, 0x22, 0x21, 0x21, 0x21, 0x22, 0x21, 0x22, 0x22, 0x24, 0x22, 0x22,
        0x23, 0x22, 0x26, 0x25, 0x27, 0x24, 0x24, 0x32, 0x62, 0x62, 0xa4, 0xa4, 0x31, 0x31, 0x22, 0x31, 0x22, 0x31,
        0x31, 0x31, 0x31, 0x31, 0x31, 0x62, 0x62, 0x23, 0x62, 0x23, 0x23, 0x23, 0x23, 0x23, 0x22, 0x33, 0x62, 0x22,
        0x33, 0x62, 0xa5, 0x22, 0x00, 0x62, 0x62, 0x13, 0x12, 0x62, 0x21, 0x24, 0x32, 0x13, 0x22, 0x62, 0x33, 0x13,
        0x63, 0x22, 0x23, 0x22, 0x33, 0x13, 0x62, 0x22, 0x22, 0x61, 0x12, 0x62, 0x18, 0x13, 0x62, 0x32, 0x62, 0x12,
        0x12, 0x23, 0x1d, 0x15, 0x62, 0x62, 0x12, 0x12, 0x62, 0x13, 0x63, 0x32, 0x12, 0x22, 0x62, 0x62, 0x33, 0x31,
        0x31, 0x31, 0x62, 0x19, 0x13, 0x32, 0x24, 0x12, 0x63, 0x24, 0x62, 0x32, 0x23, 0x63, 0x31, 0x62, 0x62, 0x12,
        0x64, 0x62, 0x12, 0x24, 0x12, 0x12, 0x19, 0x22, 0x22, 0x21, 0x12, 0x12, 0x15, 0x12, 0x13, 0x12, 0x32, 0x62,
        0x1c, 0x12, 0x62, 0x12, 0x12, 0x62, 0x33, 0x13, 0x12, 0x12, 0x22, 0x62, 0x22, 0x33, 0x12, 0x62, 0x12, 0x22,
        0x33, 0x63, 0x33, 0x13, 0x22, 0x22, 0x62, 0x13, 0x22, 0x12, 0xa5, 0x23, 0x12, 0x22,
    };
    // The expected array is indexed by rule number, so adding or moving a rule shifts the bytes
    // behind it. Too many initialisers would not compile, but missing ones are silently zero and
    // show up here as a mismatch with the rule's name.
    for (unsigned r = 0; r < RULE_NUMBER_OF; ++r) {
        EXPECT_EQ(kr_parse_rule_act_table[r], expected[r]) << kr_parse_rule_name(r);
    }
}

TEST(ParseTables, ArgumentWordsAndOffsets) {
    // Offsets grow by each rule's argument count; every word names a token
    // or a rule that can be parsed.
    size_t pos = 0;
    // pos is the running sum of the argument counts and thus the true offset of rule r. The offset
    // table stores it less 256 from rule 100 on, so the comparison puts that amount back. A reader
    // of the table must do the same.
    for (unsigned r = 0; r < RULE_NUMBER_OF; ++r) {
        EXPECT_EQ(kr_parse_rule_arg_offset_table[r] + (r >= 100 ? 256u : 0u), pos) << kr_parse_rule_name(r);
        uint8_t act = kr_parse_rule_act_table[r];
        // For most action bytes the low four bits are the argument count: 0x62 has two words and
        // 0x1d has thirteen. When both bits of 0x30 are set, the low bits select a variant
        // instead: 0x32 has one word, while 0x31 and 0x33 have two.
        size_t n = (act & 0x30) == 0x30 ? ((act & 0x0f) == 2 ? 1 : 2) : (act & 0x0f);
        for (size_t i = 0; i < n; ++i) {
            // Each word is split into a kind in its top four bits and a number in the low twelve.
            // Kind 0x1000 is checked against the count of tokens, the two others against the count
            // of rules. The casts give both arms of the conditional one type.
            uint16_t a = kr_parse_rule_arg_combined_table[pos + i];
            unsigned kind = a & 0xf000, value = a & 0x0fff;
            EXPECT_TRUE(kind == 0x1000 || kind == 0x2000 || kind == 0x3000);
            EXPECT_LT(value, kind == 0x1000 ? unsigned(KR_TOKEN_NUMBER_OF) : unsigned(RULE_NUMBER_OF));
        }
        pos += n;
    }
    // The comparisons in the loop cover where each rule begins, but not where the last one ends.
    // This one ties the sum of all counts to the declared size of the word table.
    EXPECT_EQ(pos, KR_PARSE_RULE_ARG_COUNT);
    // Spot checks of the words: funcdef starts with KW_DEF, NAME; atom
    // ends with the three bracket rules.
    const uint16_t *funcdef = &kr_parse_rule_arg_combined_table[kr_parse_rule_arg_offset_table[RULE_funcdef]];
    EXPECT_EQ(funcdef[0], 0x1000 | KR_TOKEN_KW_DEF);
    EXPECT_EQ(funcdef[3], 0x3000 | RULE_typedargslist);
    // The 256 is added by hand here, since atom lies in the part of the table from rule 100 on,
    // unlike funcdef above. If reordering the grammar moved either rule across that border, its
    // pointer would have to change too.
    const uint16_t *atom = &kr_parse_rule_arg_combined_table[kr_parse_rule_arg_offset_table[RULE_atom] + 256];
    EXPECT_EQ(atom[11], 0x2000 | RULE_atom_brace);
}

TEST(ParseTables, RuleNames) {
    EXPECT_STREQ(kr_parse_rule_name(RULE_file_input), "file_input");
    EXPECT_STREQ(kr_parse_rule_name(RULE_const_object), "const_object");
    EXPECT_STREQ(kr_parse_rule_name(RULE_yield_arg_from), "yield_arg_from");
    // The first number past the last rule yields "?" instead of reading beyond the names.
    EXPECT_STREQ(kr_parse_rule_name(RULE_NUMBER_OF), "?");
}

// Base 0 means "decide from the prefix", and any other base accepts just its own prefix. So "0x1f"
// skips two characters for base 16 but none for base 10, and "0b1" in base 16 skips none, because
// there b is a digit. A leading zero followed by more digits gives base 1, whose single digit is
// 0; this fits the tests below, where 0_0 is 0 and 012 is a syntax error.
TEST(ParseTables, NumberPrefix) {
    struct {
        const char *text;
        kr_int_t base_in;
        size_t skip;
        kr_int_t base_out;
    } cases[] = {
        {"0x1f", 0, 2, 16}, {"0X1f", 0, 2, 16}, {"0o17", 0, 2, 8}, {"0b101", 0, 2, 2}, {"0B1", 2, 2, 2},
        {"0x1f", 16, 2, 16}, {"0x1f", 10, 0, 10}, {"0b1", 16, 0, 16}, {"012", 0, 0, 1}, {"00", 0, 0, 1},
        {"012", 10, 0, 10}, {"0", 0, 0, 10}, {"7", 0, 0, 10}, {"12", 8, 0, 8}, {"", 0, 0, 10},
    };
    for (const auto &c : cases) {
        // The base is both input and output, so each row works on a copy that the call may
        // overwrite.
        kr_int_t base = c.base_in;
        EXPECT_EQ(kr_parse_num_base(c.text, strlen(c.text), &base), c.skip) << c.text << " base " << c.base_in;
        EXPECT_EQ(base, c.base_out) << c.text << " base " << c.base_in;
    }
}

// ---- Tree shapes --------------------------------------------------------------------

TEST_F(Parse, ModulesAndStatements) {
    // In the compact form "_" is an empty slot. A list of one item collapses to that item, which
    // is why a single statement appears without file_input_2. A trailing semicolon stops this: "x
    // = 1;" keeps its simple_stmt_2 with one child. A blank line before the first statement leaves
    // a NEWLINE leaf, making the module a list of two.
    expect_cases(
        {
            {"", "file_input(_)"},
            {"\n\n# only a comment\n", "file_input(_)"},
            // A module of one statement is that statement.
            {"x = 1\n", "expr_stmt(x 1)"},
            {"x = 1\ny = 2", "file_input_2(expr_stmt(x 1) expr_stmt(y 2))"},
            {"\n\nx = 1\n", "file_input_2(NEWLINE expr_stmt(x 1))"},
            {"x = 1; y = 2\n", "simple_stmt_2(expr_stmt(x 1) expr_stmt(y 2))"},
            {"x = 1;\n", "simple_stmt_2(expr_stmt(x 1))"},
        },
        [&](const std::string &s) { return parse(s); });
}

TEST_F(Parse, SimpleStatements) {
    // The sources have no final newline and still count as finished statements. Empty parentheses
    // mean a node without children, as in pass_stmt(), while return_stmt(_) has a child slot that
    // is not filled. Lists collapse here too: "global a, b" has a name_list, but "nonlocal a"
    // holds the bare name.
    expect_cases(
        {
            {"pass", "pass_stmt()"},
            {"f(x)", "expr_stmt(atom_expr_normal(f trailer_paren(x)) _)"},
            {"x", "expr_stmt(x _)"},
            {"a = b = c", "expr_stmt(a expr_stmt_assign_list(b c))"},
            {"a += 1", "expr_stmt(a expr_stmt_augassign(+= 1))"},
            {"a: int = 3", "expr_stmt(a annassign(int 3))"},
            {"a, b = b, a", "expr_stmt(testlist_star_expr(a b) testlist_star_expr(b a))"},
            {"*a, b = c", "expr_stmt(testlist_star_expr(star_expr(a) b) c)"},
            {"del a, b", "del_stmt(exprlist(a b))"},
            {"return", "return_stmt(_)"},
            {"return a, b", "return_stmt(testlist(a b))"},
            {"raise E from e", "raise_stmt(raise_stmt_arg(E e))"},
            {"import a.b as c, d", "import_name(dotted_as_names(dotted_as_name(dotted_name(a b) c) d))"},
            {"from . import (a, b as c)",
             "import_from(. import_as_names(import_as_name(a _) import_as_name(b c)))"},
            {"from ..m import *", "import_from(import_from_2b(one_or_more_period_or_ellipsis(. .) m) *)"},
            {"global a, b", "global_stmt(name_list(a b))"},
            {"nonlocal a", "nonlocal_stmt(a)"},
            {"assert x, 'm'", "assert_stmt(x 'm')"},
            {"yield", "yield_stmt(yield_expr(_))"},
            {"x = yield from g", "expr_stmt(x yield_expr(yield_arg_from(g)))"},
            {"break", "break_stmt()"},
        },
        [&](const std::string &s) { return parse(s); });
}

TEST_F(Parse, CompoundStatements) {
    // A body of one statement has the same shape whether it is on the header's line or indented
    // below it; two statements give a suite_block_stmts. Absent parts keep their place as "_", so
    // children can be found by position: the last slot of while_stmt and for_stmt is the else
    // branch, and a funcdef always has five children.
    expect_cases(
        {
            {"if a:\n    b\nelif c:\n    d\nelse:\n    e\n",
             "if_stmt(a expr_stmt(b _) if_stmt_elif(c expr_stmt(d _)) expr_stmt(e _))"},
            {"while a: b\n", "while_stmt(a expr_stmt(b _) _)"},
            {"for i in x:\n    pass\n    pass\n",
             "for_stmt(i x suite_block_stmts(pass_stmt() pass_stmt()) _)"},
            {"try:\n    a\nexcept E as e:\n    b\nfinally:\n    c\n",
             "try_stmt(expr_stmt(a _) try_stmt_except_and_more(try_stmt_except(try_stmt_as_name(E e) expr_stmt(b _)) _ "
             "try_stmt_finally(expr_stmt(c _))))"},
            {"with a as b, c: pass\n", "with_stmt(with_stmt_list(with_item(a b) c) pass_stmt())"},
            {"def f(a, *b, c=1, **d) -> r: pass\n",
             "funcdef(f typedargslist(a typedargslist_star(tfpdef(b _)) typedargslist_name(c _ 1) typedargslist_dbl_star(d _)) r "
             "pass_stmt() _)"},
            {"class C(B, metaclass=M): pass\n",
             "classdef(C arglist(B argument(metaclass M)) pass_stmt() _)"},
            {"@d\ndef f(): pass\n", "decorated(decorator(d _) funcdef(f _ _ pass_stmt() _))"},
            {"async def f():\n    await x\n", "async_stmt(funcdef(f _ _ expr_stmt(atom_expr_await(x _) _) _))"},
        },
        [&](const std::string &s) { return parse(s); });
}

TEST_F(Parse, Expressions) {
    // Rules with several possible operators keep them as children, as in arith_expr(a + term(b *
    // c) - d). The rules for |, ^ and & have one operator each, so there the rule name says it all
    // and only the operands are stored. Nesting shows precedence: in -a ** b the power is inside
    // the minus.
    expect_cases(
        {
            {"a if b else c", "test_if_expr(a test_if_else(b c))"},
            {"lambda x, y=1: x", "lambdef(varargslist(x varargslist_name(y 1)) x _)"},
            {"a < b <= c", "comparison(a < b <= c)"},
            {"a not in b", "comparison(a comp_op_not_in() b)"},
            {"a is not b", "comparison(a comp_op_is(comp_op_is_not()) b)"},
            {"a | b ^ c & d", "expr(a xor_expr(b and_expr(c d)))"},
            {"a + b * c - d", "arith_expr(a + term(b * c) - d)"},
            {"-a ** b", "factor_2(- power(a b))"},
            {"a.b[c](d)", "atom_expr_normal(a atom_expr_trailers(trailer_period(b) trailer_bracket(c) trailer_paren(d)))"},
            {"a[1:2, ::3]", "atom_expr_normal(a trailer_bracket(subscriptlist(subscript_2(1 subscript_3(2)) "
                            "subscript_3(subscript_3c(3)))))"},
            {"(x := 5)", "namedexpr_test(x 5)"},
            {"f(*a, **k, x=1)", "atom_expr_normal(f trailer_paren(arglist(arglist_star(a) arglist_dbl_star(k) "
                                "argument(x 1))))"},
            {"[x for x in y if x]", "atom_bracket(testlist_comp(x comp_for(x y comp_if(x _) _)))"},
            {"{a: b for a in c}", "atom_brace(dictorsetmaker(dictorsetmaker_item(a b) comp_for(a c _ _)))"},
            {"{a: b, c: d}", "atom_brace(dictorsetmaker(dictorsetmaker_item(a b) dictorsetmaker_list(dictorsetmaker_item(c d))))"},
            {"{a}", "atom_brace(a)"},
            {"{}", "atom_brace(_)"},
            {"...", "..."},
            {"None", "None"},
        },
        [&](const std::string &s) { return expr(s); });
}

TEST_F(Parse, ParenthesesAndTuples) {
    // Parentheses around one expression leave no trace, so the comma is what makes a tuple: (x,)
    // keeps a testlist_comp of one item, while the trailing comma in (x, y, z,) changes nothing.
    // Lists stay trees even when their items are constants, because a list is mutable and each
    // evaluation has to build a new one.
    expect_cases(
        {
            {"(x)", "x"},
            {"((((x))))", "x"},
            {"(x,)", "atom_paren(testlist_comp(x))"},
            {"(x, y)", "atom_paren(testlist_comp(x y))"},
            {"(x, y, z)", "atom_paren(testlist_comp(x y z))"},
            {"(x, y, z,)", "atom_paren(testlist_comp(x y z))"},
            {"(1, x, 3)", "atom_paren(testlist_comp(1 x 3))"},
            {"[x]", "atom_bracket(x)"},
            {"[x,]", "atom_bracket(testlist_comp(x))"},
            {"[1, 2, 3]", "atom_bracket(testlist_comp(1 2 3))"},
            {"()", "atom_paren(_)"},
            {"(x for x in y)", "atom_paren(testlist_comp(x comp_for(x y _ _)))"},
        },
        [&](const std::string &s) { return expr(s); });
}

TEST_F(Parse, ConstantTuples) {
    // A tuple becomes a single object once each of its items is a constant. Inner tuples are
    // reduced first, so ((1, 2), (3,), ()) finds three finished constants and folds as well. One
    // name among the items prevents it, as (1, x, 3) shows in the test above.
    expect_cases(
        {
            {"(1, 2)", "const((1, 2))"},
            {"(1, 2, 3)", "const((1, 2, 3))"},
            {"(1, 'a', None, ...)", "const((1, 'a', None, Ellipsis))"},
            {"(1,)", "const((1,))"},
            {"((1, 2), (3,), ())", "const(((1, 2), (3,), ()))"},
            {"(1, 2), 3", "const(((1, 2), 3))"},
        },
        [&](const std::string &s) { return expr(s); });
    // Tuples written without parentheses are built by different rules in an assignment, a
    // subscript, a return and a for header. The folding has to work in each of these places.
    expect_cases(
        {
            {"x = 1, 2", "expr_stmt(x const((1, 2)))"},
            {"x[1, 2]", "expr_stmt(atom_expr_normal(x trailer_bracket(const((1, 2)))) _)"},
            {"return 1, 2", "return_stmt(const((1, 2)))"},
            {"for x in 1, 2: pass", "for_stmt(x const((1, 2)) pass_stmt() _)"},
        },
        [&](const std::string &s) { return parse(s); });
}

TEST_F(Parse, LonelyConstantsDisappearExceptAtThePrompt) {
    // A constant standing alone as a statement has no effect in a module, so it is replaced by a
    // pass and its value is dropped. This includes doc strings, short or long. The pass keeps the
    // statement's place in the list: three such lines give three pass statements.
    EXPECT_EQ(parse("\"\"\"doc\"\"\"\n"), "pass_stmt()");
    EXPECT_EQ(parse("def f():\n    'a doc string much longer than ten bytes'\n    return 1\n"),
              "funcdef(f _ _ suite_block_stmts(pass_stmt() return_stmt(1)) _)");
    EXPECT_EQ(parse("class C:\n    'doc'\n    x = 1\n"), "classdef(C _ suite_block_stmts(pass_stmt() expr_stmt(x 1)) _)");
    EXPECT_EQ(parse("1\n"), "pass_stmt()");
    EXPECT_EQ(parse("1.5\nNone\n(1, 2)\n"), "file_input_2(pass_stmt() pass_stmt() pass_stmt())");
    // At the prompt the value of an expression is shown to the user, so here the constant must
    // survive.
    EXPECT_EQ(parse("1\n", KR_PARSE_SINGLE_INPUT), "expr_stmt(1 _)");
    EXPECT_EQ(parse("'doc'\n", KR_PARSE_SINGLE_INPUT), "expr_stmt('doc' _)");
    // A name or an expression is not a constant: it stays.
    EXPECT_EQ(parse("x\n"), "expr_stmt(x _)");
}

TEST_F(Parse, SingleInput) {
    // A compound statement at the prompt is ended by a blank line, hence the doubled newline after
    // the if body. An empty line gives a NEWLINE leaf here, whereas a file of blank lines gives
    // file_input(_).
    expect_cases(
        {
            {"\n", "NEWLINE"},
            {"x = 1\n", "expr_stmt(x 1)"},
            {"if x:\n    y\n\n", "if_stmt(x expr_stmt(y _) _ _)"},
        },
        [&](const std::string &s) { return parse(s, KR_PARSE_SINGLE_INPUT); });
}

TEST_F(Parse, Literals) {
    // Values that fit into a node are printed bare; others are objects referred to by the node and
    // are printed as const(...). Integers change over at 2 to the power 30: 1073741823 is still a
    // leaf and 1073741824 is an object. Bytes are objects even when short, and neighbouring
    // strings are joined before the choice is made.
    expect_cases(
        {
            {"'short'", "'short'"},
            {"'a' 'b'", "'ab'"},
            {"''", "''"},
            {"'this string is rather long'", "const('this string is rather long')"},
            {"b'xy'", "const(b'xy')"},
            {"1.5", "const(1.5)"},
            {"2j", "const(2j)"},
            {"1073741823", "1073741823"},
            {"1073741824", "const(1073741824)"},
            {"0x10", "16"},
            {"0o12", "10"},
            {"0_0", "0"},
            {"True", "True"},
        },
        [&](const std::string &s) { return expr(s); });
    // Longer than any interned string can be.
    EXPECT_EQ(expr("'" + std::string(1000, 's') + "'"), "const('" + std::string(1000, 's') + "')");
    // A long string that is already interned becomes a string leaf.
    qstr_from_str("already interned long text");
    // This text has 26 characters, just like 'this string is rather long' above, which became an
    // object. The difference comes solely from the qstr_from_str call before, so the parser must
    // look for an existing interned string before it makes a new object.
    EXPECT_EQ(expr("'already interned long text'"), "'already interned long text'");
}

TEST_F(Parse, NodeLinesAndAccessors) {
    std::string err = with_tree("x = 1\n\n\ndef f(a):\n    return a\n", KR_PARSE_FILE_INPUT, [](kr_parse_tree_t &tree) {
        // A module of two statements is their file_input_2 list.
        kr_parse_node_t *stmts;
        // The call returns the number of items and points stmts at them. It is an ASSERT because
        // the next lines index the array, which would be wrong with fewer than two statements.
        ASSERT_EQ(kr_parse_node_extract_list(&tree.root, RULE_file_input_2, &stmts), 2u);
        ASSERT_TRUE(kr_parse_node_is_struct_kind(stmts[1], RULE_funcdef));
        kr_parse_node_struct_t *def = kr_parse_node_struct(stmts[1]);
        EXPECT_EQ(def->source_line, 4u);
        EXPECT_EQ(kr_parse_node_struct_num_nodes(def), 5u); // name, args, return type, body, scope slot
        EXPECT_TRUE(kr_parse_node_is_id(def->nodes[0]));
        EXPECT_STREQ(qstr_str(kr_parse_node_leaf_arg(def->nodes[0])), "f");
        EXPECT_TRUE(kr_parse_node_is_null(def->nodes[4]));
        // The body is a single statement, so slot 3 holds the return_stmt itself and no list
        // around it.
        kr_parse_node_struct_t *ret = kr_parse_node_struct(def->nodes[3]);
        EXPECT_EQ(kr_parse_node_struct_kind(ret), unsigned(RULE_return_stmt));
        EXPECT_EQ(ret->source_line, 5u);
        // A single item extracts as a list of one; NULL as none.
        kr_parse_node_t *items;
        EXPECT_EQ(kr_parse_node_extract_list(&def->nodes[1], RULE_typedargslist, &items), 1u);
        // For a lone item the returned pointer is the address of the slot itself; nothing is
        // copied. The items are therefore valid only as long as the tree, and writing through the
        // pointer changes the tree.
        EXPECT_EQ(items, &def->nodes[1]);
        EXPECT_EQ(kr_parse_node_extract_list(&def->nodes[2], RULE_typedargslist, &items), 0u);
        // The tree survives a collection: its chunks are reachable from it.
        gc_collect();
        // Printing after the collection walks through the whole tree, so a chunk that had been
        // freed and reused would show as a wrong text.
        EXPECT_EQ(node_text(tree.root), "file_input_2(expr_stmt(x 1) funcdef(f a _ return_stmt(a) _))");
    });
    EXPECT_EQ(err, "");
}

TEST_F(Parse, ConstantPredicates) {
    // There are three outcomes, not two: constant and false, constant and true, or not constant.
    // For a non-constant such as [] both truth predicates must answer no, although an empty list
    // is false at run time, so "not true" must not be read as "false".
    struct {
        const char *src;
        bool is_const, is_false, is_true;
    } cases[] = {
        {"0", true, true, false},      {"7", true, false, true},      {"''", true, true, false},
        {"'a'", true, false, true},    {"None", true, true, false},   {"False", true, true, false},
        {"True", true, false, true},   {"...", true, false, true},    {"()", true, true, false},
        {"(1,)", true, false, true},   {"0.0", true, true, false},    {"2.5", true, false, true},
        {"b''", true, true, false},    {"x", false, false, false},    {"[]", false, false, false},
        {"f()", false, false, false},
    };
    for (const auto &c : cases) {
        std::string err = with_tree(c.src, KR_PARSE_EVAL_INPUT, [&](kr_parse_tree_t &tree) {
            // The root is the eval_input node; its first child is the expression under test.
            kr_parse_node_t pn = kr_parse_node_struct(tree.root)->nodes[0];
            EXPECT_EQ(kr_parse_node_is_const(pn), c.is_const) << c.src;
            EXPECT_EQ(kr_parse_node_is_const_false(pn), c.is_false) << c.src;
            EXPECT_EQ(kr_parse_node_is_const_true(pn), c.is_true) << c.src;
            if (c.is_const) {
                // The predicates judge the node, while this line judges the object made from it.
                // Both must agree, or folding "not" and "or" would change what a program does.
                // Non-constant nodes are left out because they have no value to convert.
                EXPECT_EQ(kr_obj_is_true(kr_parse_node_convert_to_obj(pn)), c.is_true) << c.src;
            }
        });
        EXPECT_EQ(err, "") << c.src;
    }
}

// ---- Constant folding --------------------------------------------------------------

TEST_F(Parse, FoldsConstantArithmetic) {
    // The rows fix grouping as well as values: 2 ** 3 ** 2 is 2 ** 9, or 512, but 1 - 2 - 3 works
    // from the left and gives -4. Division rounds down, so -7 // 2 is -4. In 6 | 3 ^ 1 & 7 the
    // steps are 1 & 7 = 1, 3 ^ 1 = 2 and 6 | 2 = 6. A result too large for a leaf moves into an
    // object.
    expect_cases(
        {
            {"1 + 2 * 3", "7"},
            {"2 ** 3 ** 2", "512"},
            {"(1 + 2) * 3", "9"},
            {"-(1)", "-1"},
            {"--1", "1"},
            {"+5", "5"},
            {"~5", "-6"},
            {"7 // 2, 7 % 3, -7 // 2", "const((3, 1, -4))"},
            {"6 | 3 ^ 1 & 7", "6"},
            {"1 << 4 >> 2", "4"},
            {"7 / 2", "const(3.5)"},
            {"1.5 * 2", "const(3.0)"},
            {"2 ** -1", "const(0.5)"},
            {"1073741823 + 1", "const(1073741824)"},
            {"-1073741824 - 1", "const(-1073741825)"},
            {"2 ** 40", "const(1099511627776)"},
            {"1 - 2 - 3", "-4"},
        },
        [&](const std::string &s) { return expr(s); });
}

TEST_F(Parse, LeavesFailingOrUnboundedFoldsForRunTime) {
    // When an operation would raise, the tree is kept, so that the exception appears when the code
    // runs, where the program may catch it or never get there. Operands are still folded on their
    // own: (-1) ** 0.5 already holds -1. In x + 1 + 2 the first sum is x + 1, so there is no
    // constant pair to add.
    expect_cases(
        {
            {"1 / 0", "term(1 / 0)"},
            {"1 // 0", "term(1 // 0)"},
            {"5 % 0", "term(5 % 0)"},
            {"1 << -1", "shift_expr(1 << -1)"},
            {"1 @ 2", "term(1 @ 2)"},
            {"1 + 2j", "arith_expr(1 + const(2j))"},
            {"(-1) ** 0.5", "power(-1 const(0.5))"},
            {"~1.0", "factor_2(~ const(1.0))"},
            {"1 + x", "arith_expr(1 + x)"},
            {"x + 1 + 2", "arith_expr(x + 1 + 2)"},
            {"'a' + 'b'", "arith_expr('a' + 'b')"},
            // Big integers fold like small ones while the result stays small.
            {"2 ** 62 * 4", "const(18446744073709551616)"},
            // Results that would be huge are computed at run time.
            {"7 ** 100000", "power(7 100000)"},
            {"1 << 100000", "shift_expr(1 << 100000)"},
            {"2 ** 1024", "power(2 1024)"},
        },
        [&](const std::string &s) { return expr(s); });
}

TEST_F(Parse, FoldsBooleanOperators) {
    // The result is the deciding operand, not a truth value: 0 or None gives None. Constants that
    // cannot decide are dropped from the front, and one that does decide ends the chain, so x or 1
    // or y loses y. The x before it stays, because evaluating it may have effects. Only "not"
    // produces True or False.
    expect_cases(
        {
            {"0 or x", "x"},
            {"1 and x", "x"},
            {"x or 1 or y", "or_test(x 1)"},
            {"x and 0 and y", "and_test(x 0)"},
            {"1 or x", "1"},
            {"0 and x", "0"},
            {"0 or None", "None"},
            {"x or y", "or_test(x y)"},
            {"not 0", "True"},
            {"not 'a'", "False"},
            {"not x", "not_test_2(x)"},
            {"not not 1", "True"},
        },
        [&](const std::string &s) { return expr(s); });
}

TEST_F(Parse, ConstNames) {
    // const() disappears from the tree: the assignment keeps the plain value, and later uses of
    // the name are replaced by it, so A + 1 is then folded to 2.
    EXPECT_EQ(parse("A = const(1)\ny = A + 1\n"), "file_input_2(expr_stmt(A 1) expr_stmt(y 2))");
    // A leading underscore makes the constant private to the source. Its uses are replaced as
    // usual, but the assignment itself becomes a pass, so no such name exists at run time.
    EXPECT_EQ(parse("_B = const(3)\ny = _B\n"), "file_input_2(pass_stmt() expr_stmt(y 3))");
    EXPECT_EQ(parse("C = const(2.5)\ndef f():\n    return C\n"),
              "file_input_2(expr_stmt(C const(2.5)) funcdef(f _ _ return_stmt(const(2.5)) _))");
    // A const() argument may use earlier constants: D is 1 << 3 = 8, and E is D * 2 = 16.
    EXPECT_EQ(parse("D = const(1 << 3)\nE = const(D * 2)\nx = E\n"),
              "file_input_2(expr_stmt(D 8) expr_stmt(E 16) expr_stmt(x 16))");
    // Attribute names are not uses of the name.
    EXPECT_EQ(parse("A = const(1)\nx.A = A\n"),
              "file_input_2(expr_stmt(A 1) expr_stmt(atom_expr_normal(x trailer_period(A)) 1))");
    // The argument must be known while parsing. A call is not, and neither is x in the next case,
    // even though it was assigned 1 just before: ordinary assignments are not tracked.
    EXPECT_EQ(parse("F = const(f())\n"), "!SyntaxError@1");
    EXPECT_EQ(parse("x = 1\nG = const(x)\n"), "!SyntaxError@2");
    EXPECT_EQ(parse("H = const()\n"), "!SyntaxError@1");

    // The statement of a private constant is a pass with line 0.
    std::string err = with_tree("_P = const(9)\n", KR_PARSE_FILE_INPUT, [](kr_parse_tree_t &tree) {
        // The module consists of this one statement, so the root is the pass node itself.
        kr_parse_node_t pass = tree.root;
        ASSERT_TRUE(kr_parse_node_is_struct_kind(pass, RULE_pass_stmt));
        EXPECT_EQ(kr_parse_node_struct(pass)->source_line, 0u);
    });
    EXPECT_EQ(err, "");
}

TEST_F(Parse, FoldsErrnoConstants) {
    // The name is replaced by its number without any import in the source, and the number then
    // takes part in further folding, as the next line shows. This needs exactly one attribute
    // after errno: an unknown name or a second attribute leaves the expression as it was written.
    EXPECT_EQ(expr("errno.ENOENT"), "2");
    EXPECT_EQ(expr("errno.ENOENT + 1"), "3");
    EXPECT_EQ(expr("errno.NOSUCH"), "atom_expr_normal(errno trailer_period(NOSUCH))");
    EXPECT_EQ(expr("errno.ENOENT.x"), "atom_expr_normal(errno atom_expr_trailers(trailer_period(ENOENT) trailer_period(x)))");
    EXPECT_EQ(expr("other.ENOENT"), "atom_expr_normal(other trailer_period(ENOENT))");
}

// ---- Errors ----------------------------------------------------------------------------

TEST_F(Parse, SyntaxErrorsCarryTheirLine) {
    expect_cases(
        {
            {"x = = 1\n", "!SyntaxError@1"},
            {"a\nb c\n", "!SyntaxError@2"},
            {"def f():\nreturn 1\n", "!SyntaxError@2"},
            {"  x = 1\n", "!IndentationError@1"},
            {"x = 1\n    y = 2\n", "!IndentationError@2"},
            // Reported on the line of the NEWLINE that the mismatch replaces.
            {"if x:\n    y\n  z\n", "!IndentationError@2"},
            {"x = 'abc\n", "!SyntaxError@1"},
            {"x = $\n", "!SyntaxError@1"},
            {"import a,\n", "!SyntaxError@1"},
            {"x = a or\n", "!SyntaxError@1"},
            {"f(a b)\n", "!SyntaxError@1"},
            {"1 +\n", "!SyntaxError@1"},
            {"\n\n\nclass\n", "!SyntaxError@4"},
            {"x = (1,\n2,\n", "!SyntaxError@3"},
            {"x = 'a' b'b'\n", "!SyntaxError@1"},
            {"x = 012\n", "!SyntaxError@1"},
            {"x = 0b2\n", "!SyntaxError@1"},
            {"x = 1e\n", "!SyntaxError@1"},
            {"lambda: (yield)\nelse\n", "!SyntaxError@2"},
            {"for x in y:\npass\n", "!SyntaxError@2"},
            {"x = 1 if y\n", "!SyntaxError@1"},
            {")\n", "!SyntaxError@1"},
        },
        [&](const std::string &s) { return parse(s); });
    // Eval input takes one expression and nothing else: empty text, a statement and a second
    // expression are all rejected.
    EXPECT_EQ(parse("", KR_PARSE_EVAL_INPUT), "!SyntaxError@1");
    EXPECT_EQ(parse("x = 1", KR_PARSE_EVAL_INPUT), "!SyntaxError@1");
    EXPECT_EQ(parse("1 2", KR_PARSE_EVAL_INPUT), "!SyntaxError@1");
}

TEST_F(Parse, ErrorLocationNamesTheSource) {
    nlr_buf_t nlr;
    // The handler is written out here because the test needs the exception object itself, while
    // the helpers return just a text with type and line.
    if (nlr_push(&nlr) == 0) {
        const char src[] = "x = 1\ny = (\n";
        kr_parse(kr_lexer_new_from_str_len(qstr_from_str("boot.py"), src, sizeof src - 1, 0), KR_PARSE_FILE_INPUT);
        // FAIL returns from the test at once, so the handler must be removed first; otherwise it
        // would stay registered with a buffer in a dead stack frame.
        nlr_pop();
        FAIL() << "no exception";
    }
    kr_obj_t exc = kr_obj_from_ptr(nlr.ret_val);
    EXPECT_TRUE(kr_obj_is_exact_type(exc, &kr_type_SyntaxError));
    size_t n = 0;
    size_t *tb = nullptr;
    kr_obj_exception_get_traceback(exc, &n, &tb);
    // ASSERT guards the indexing below: exactly one entry of three words, file, line and function.
    ASSERT_EQ(n, 3u);
    EXPECT_STREQ(qstr_str(tb[0]), "boot.py");
    EXPECT_EQ(tb[2], size_t(KR_QSTR_NULL)); // no function name
}

// ---- Size and depth ----------------------------------------------------------------

TEST_F(Parse, DeepNestingUsesHeapNotMachineStack) {
    // 2000 levels of parentheses and of lists; the rule stack grows on the
    // heap as deep as it needs to.
    std::string parens = std::string(2000, '(') + "x" + std::string(2000, ')');
    EXPECT_EQ(expr(parens), "x");
    std::string lists = std::string(500, '[') + std::string(500, ']');
    std::string t = expr(lists);
    // The beginning is enough to show that the levels really nest, since "atom_bracket(" has 13
    // characters and 26 of them hold two levels.
    EXPECT_EQ(t.substr(0, 26), "atom_bracket(atom_bracket(");
    std::string calls = "x";
    for (int i = 0; i < 300; ++i) {
        calls = "f(" + calls + ")";
    }
    EXPECT_EQ(expr(calls).substr(0, 29), "atom_expr_normal(f trailer_pa");
    std::string blocks;
    // Level i is indented by i spaces, so each header opens a block inside the previous one, and
    // the end of the input closes a hundred of them at once. This loads the lexer's indentation
    // handling as well as the parser.
    for (int i = 0; i < 100; ++i) {
        blocks += std::string(i, ' ') + "if x:\n";
    }
    blocks += std::string(100, ' ') + "pass\n";
    EXPECT_EQ(parse(blocks).substr(0, 18), "if_stmt(x if_stmt(");
}

TEST_F(Parse, NestingBeyondTheHeapIsMemoryError) {
    // Far more nesting than a board-sized heap can hold stack entries for.
    OuterHeapHog hog;
    // The hog has to be alive before and during the parse. With room to grow, the parser could
    // reach the end of the input, where the missing closing brackets would give a syntax error
    // instead of the expected MemoryError.
    env.restart_with_heap(192 * 1024);
    std::string deep = std::string(100000, '(');
    EXPECT_EQ(expr(deep), "!MemoryError");
}

TEST_F(Parse, LongExpressionsAndPrograms) {
    std::string sum = "1";
    for (int i = 0; i < 5000; ++i) {
        sum += " + 1";
    }
    // All 5000 additions collapse into one leaf, so the size of the source does not show in the
    // tree.
    EXPECT_EQ(expr(sum), "5001");
    std::string names = "a0";
    for (int i = 1; i < 3000; ++i) {
        // The remainder keeps the terms to fifty different names, so this loads the length of one
        // expression rather than the table of interned names. Names cannot be folded, and all 3000
        // operands stay in one node.
        names += " + a" + std::to_string(i % 50);
    }
    std::string t = expr(names);
    EXPECT_EQ(t.substr(0, 22), "arith_expr(a0 + a1 + a");
    std::string items = "[";
    for (int i = 0; i < 4000; ++i) {
        items += std::to_string(i) + ",";
    }
    items += "]";
    t = expr(items);
    EXPECT_EQ(t.substr(0, 32), "atom_bracket(testlist_comp(0 1 2");
    std::string tuple = "(";
    for (int i = 0; i < 4000; ++i) {
        tuple += std::to_string(i) + ",";
    }
    tuple += ")";
    t = expr(tuple);
    // The same 4000 numbers that stayed a tree as a list become one constant object as a tuple.
    EXPECT_EQ(t.substr(0, 15), "const((0, 1, 2,");
    std::string program;
    for (int i = 0; i < 1000; ++i) {
        program += "def f" + std::to_string(i) + "(a, b=2):\n    return a * b + " + std::to_string(i) + "\n";
    }
    t = parse(program);
    EXPECT_EQ(t.substr(0, 28), "file_input_2(funcdef(f0 type");
}

// Declared early because the memory test needs the text, while the definition stands further down
// beside sample_program.
std::string sample_program_text();

// ---- Ownership and memory ---------------------------------------------------------

// A reader over a string that counts how often it is closed.
struct counting_reader_t {
    // Borrowed, not copied: the text must outlive the lexer and end with a zero byte, which the
    // reader takes as the end of input.
    const char *text;
    size_t pos;
    // Must be exactly 1 after a parse: 0 would mean that the lexer was not released, 2 that it was
    // released twice.
    int closes;
};
kr_uint_t counting_readbyte(void *data) {
    auto *r = static_cast<counting_reader_t *>(data);
    // The cast to byte comes before the widening, so that a negative char does not turn into a
    // huge value that could be mistaken for KR_READER_EOF. At the end pos stays where it is, so
    // further reads keep giving the end marker.
    return r->text[r->pos] != 0 ? kr_uint_t(byte(r->text[r->pos++])) : KR_READER_EOF;
}
void counting_close(void *data) { static_cast<counting_reader_t *>(data)->closes++; }

TEST_F(Parse, TheLexerIsFreedOnceOnEveryWayOut) {
    // One source parses; the others fail at an unexpected token, at the first indentation and
    // while joining strings with bytes. Nothing here closes the lexer, so kr_parse has to do it
    // both when it returns and when it raises.
    for (const char *src : {"x = 1\n", "x = = 1\n", "  x\n", "'a' 'b' b'c'\n"}) {
        counting_reader_t r{src, 0, 0};
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            kr_lexer_t *lex = kr_lexer_new(qstr_from_str("t.py"), kr_reader_t{&r, counting_readbyte, counting_close});
            kr_parse_tree_t tree = kr_parse(lex, KR_PARSE_FILE_INPUT);
            kr_parse_tree_clear(&tree);
            nlr_pop();
        }
        EXPECT_EQ(r.closes, 1) << src;
    }
}

TEST_F(Parse, ShortOfMemoryEveryParseGivesATreeOrMemoryError) {
    // With the heap nearly full at many different levels, the stacks,
    // chunks, constants and interned names run out at different points.
    std::string src = sample_program_text();
    OuterHeapHog hog; // no growth of the heap into the outer heap
    int outcomes[2] = {0, 0};
    // The range gives 236 fill levels. A step of 61 bytes is not a multiple of usual block sizes,
    // so the remaining space varies and the failure moves from one allocation to another.
    for (size_t fill = 16 * 1024; fill < 30 * 1024; fill += 61) {
        // A new heap in each round keeps leftovers and interned names of the round before from
        // changing how much is free.
        env.restart_with_heap(32 * 1024);
        qstr name = qstr_from_str("t.py"); // before the heap fills, so the reader reaches the lexer
        void *volatile junk = m_malloc(fill + 16); // live on the stack: not collected
        counting_reader_t r{src.c_str(), 0, 0};
        std::string t;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            kr_lexer_t *lex = kr_lexer_new(name, kr_reader_t{&r, counting_readbyte, counting_close});
            kr_parse_tree_t tree = kr_parse(lex, KR_PARSE_FILE_INPUT);
            t = node_text(tree.root);
            kr_parse_tree_clear(&tree);
            nlr_pop();
        } else {
            t = error_text(kr_obj_from_ptr(nlr.ret_val));
        }
        // The whole error text is compared, so a MemoryError carrying a line would fail, as would
        // a syntax error caused by a half-read source. A tree must still be the
        // two-or-more-statement module that the sample describes.
        EXPECT_TRUE(t.rfind("file_input_2(", 0) == 0 || t == "!MemoryError") << fill << ": " << t.substr(0, 60);
        EXPECT_EQ(r.closes, 1) << fill;
        outcomes[t[0] == '!' ? 1 : 0]++;
        (void)junk;
    }
    // Both outcomes occur, so the limit really was met at many points.
    EXPECT_GT(outcomes[0], 10);
    // If the parser's memory use changes so much that the fill range lies completely on one side
    // of the limit, these two checks fail, and the range or the heap size needs adjusting.
    EXPECT_GT(outcomes[1], 10);
}

// ---- Agreement with the language's own parser ---------------------------------

// Snippets that CPython 3 accepts, and snippets it rejects as syntax errors
// (checked with ast.parse); this grammar must decide the same way.
TEST_F(Parse, AcceptsWhatThePythonGrammarAccepts) {
    // These rows check acceptance, not tree shapes. Some are valid just as syntax: a return or
    // yield outside a function passes ast.parse, since that rule belongs to the later compilation
    // step.
    static const char *const accepted[] = {
        "x = 1", "x, y = y, x", "x = y = z = 0", "x += 1", "x **= 2", "x //= 3", "x @= m", "x >>= 1", "x: int",
        "x: int = 5", "del x, y[0], z.a", "pass", "assert x", "assert x, 'msg'", "global a, b", "import a",
        "import a.b.c as d, e", "from a import b", "from a.b import (c, d,)", "from . import x", "from .. import *",
        "from ...a import b as c", "raise", "raise E", "raise E from None", "return", "yield", "yield x",
        "yield from x", "if a: pass", "if a:\n    pass\nelif b:\n    pass\nelif c:\n    pass\nelse:\n    pass",
        "while x:\n    break\nelse:\n    continue", "for a, b in c: pass", "for (a, b) in c: pass",
        "for x in 1, 2, 3: pass", "for x in y:\n    pass\nelse:\n    pass", "try:\n    pass\nexcept:\n    pass",
        "try:\n    pass\nexcept E:\n    pass\nexcept (A, B) as e:\n    pass\nelse:\n    pass\nfinally:\n    pass",
        "try:\n    pass\nfinally:\n    pass", "with a: pass", "with a as b, c as d: pass", "with a as (b, c): pass",
        "def f(): pass", "def f(a, b=1, *args, c, d=2, **kw): pass", "def f(*, a): pass",
        "def f(a: int, b: str = 'x') -> bool: pass", "def f(**kw,): pass", "def f(a,): pass", "class C: pass",
        "class C(): pass", "class C(A, B, metaclass=M): pass", "@d\ndef f(): pass", "@d.e(1, x=2)\n@g\nclass C: pass",
        "async def f():\n    await x\n    async for a in b: pass\n    async with a as b: pass", "lambda: 0",
        "lambda x, *y, z=1, **w: x", "f = lambda *args, **kw: (args, kw)", "x = a if b else c", "x = a or b and not c",
        "x = a < b <= c != d == e > f >= g", "x = a in b", "x = a not in b", "x = a is b", "x = a is not b",
        "x = a | b ^ c & d << e >> f + g - h * i / j // k % l @ m ** n", "x = -a + +b - ~c", "x = a ** -b",
        "x = await_ + 1", "x = a.b.c", "x = a[1]", "x = a[1:2]", "x = a[:]", "x = a[::2]", "x = a[1:2:3, ::]",
        "x = a[...]", "x = f(a)(b)[c].d", "f(a, b, *c, d=1, **e)", "f(*a, *b, **c, **d)", "f(x for x in y)", "f(a, b,)",
        "x = [1, 2, 3]", "x = []", "x = [a for b in c if d if e for f in g]", "x = [*a, *b]", "x = (1,)", "x = ()",
        "x = (a)", "x = (yield)", "x = (yield a)", "x = {}", "x = {1: 2, 3: 4}", "x = {1, 2}",
        "x = {a: b for a, b in c}", "x = {a for a in b}", "x = 'a' 'b' \"c\"", "x = b'x' b'y'", "x = f'{a}b{c!r:>{w}}'",
        "x = r'\\d' + rb'x'", "x = 1_000 + 0x_ff + 0o17 + 0b1 + 1.5e-3 + 2j + .5", "x = ...", "x = None, True, False",
        "if (n := 10) > 5: pass", "x = [y := 1, y ** 2]", "x = 1; y = 2;", "if x: a = 1; b = 2",
        "def f():\n    '''doc'''\n    return 1", "class C:\n    def m(self):\n        return super().m()",
        "def g():\n    nonlocal_ = 1\n    def h():\n        nonlocal nonlocal_\n        nonlocal_ = 2", "x = not not a",
        "x = (a, b) = c", "a, *b = c", "[a, b] = c", "x = a if b else lambda: c", "del (a, b)", "del [a, b]",
        "print(*a, sep='')", "x = \\\n  1", "x = (1 +\n  2)", "if x:\n\n    pass\n\n", "\n\n# c\nx = 1\n\n",
        "for x in range(10):\n    if x:\n        continue\n    break",
    };
    for (const char *src : accepted) {
        std::string t = parse(src);
        EXPECT_FALSE(!t.empty() && t[0] == '!') << src << " -> " << t;
    }
}

TEST_F(Parse, RejectsWhatThePythonGrammarRejects) {
    // Either kind of error will do and the line is not compared. Running out of memory or any
    // other exception does not count as a rejection.
    static const char *const rejected[] = {
        "x = = 1", "x ==", "x = (1, 2", "x = [1, 2", "x = {1: }", "def f(:", "def (): pass", "class: pass", "if x pass",
        "if x:\npass", "while: pass", "for in x: pass", "for x y: pass", "try:\n    pass", "import", "import a.",
        "import a,", "from import a", "from a import", "from a import (b", "global", "global a,", "nonlocal",
        "lambda x:", "x = a if b", "x = a if b else", "x = 1 +", "x = not", "x = a.", "x = a[", "x = a[]", "f(a b)",
        "f(,)", "f(a,,b)", "x = (,)", "x = [,]", "x = {,}", "x y", "1 2", "@d\nx = 1", "@\ndef f(): pass",
        "def f() -> : pass", "with: pass", "with a as: pass", "assert", "del", "raise from x", "x +=", "x = yield from",
        "  x = 1", "if x:\n    a\n  b", "if x:\n  a\n    b", "x = 'abc", "x = $", "x = a ! b", "async x", "x = await",
        "else: pass", "elif x: pass", "except: pass", "finally: pass", "def f(a, b c): pass", "class C(: pass",
        "x = 'a' b'b'", "x = lambda: yield", "return return", "a = b = ", "x = 1 if 2 else 3 if 4", "x = [a for]",
        "x = [a for b in]", "x = {a: b for a in}",
    };
    for (const char *src : rejected) {
        std::string t = parse(src);
        EXPECT_TRUE(t.rfind("!SyntaxError", 0) == 0 || t.rfind("!IndentationError", 0) == 0) << src << " -> " << t;
    }
}

// Where this grammar knowingly differs: no unpacking in dict and set
// displays, lower-case string prefixes only, a trailing comma allowed after
// unparenthesised imported names, and names of at most 255 bytes.
TEST_F(Parse, KnownDifferencesFromThePythonGrammar) {
    EXPECT_EQ(parse("x = {**a}"), "!SyntaxError@1");
    EXPECT_EQ(parse("x = {*a}"), "!SyntaxError@1");
    EXPECT_EQ(parse("x = R'a'"), "!SyntaxError@1");
    EXPECT_EQ(parse("from a import b,"), "import_from(a import_as_names(import_as_name(b _)))");
    // Names are interned, and interned strings have at most 255 bytes.
    EXPECT_EQ(parse(std::string(255, 'n') + " = 1"), "expr_stmt(" + std::string(255, 'n') + " 1)");
    // One byte over the limit raises RuntimeError, without a line. acceptable() does not allow
    // that type, so the random tests must keep their names below 256 bytes; their short pieces and
    // short edits see to that.
    EXPECT_EQ(parse(std::string(256, 'n') + " = 1"), "!RuntimeError");
}

// ---- Abuse -----------------------------------------------------------------------------

// Every outcome of a parse of hostile input is a tree or one of these.
bool acceptable(const std::string &t) {
    if (t.empty() || t[0] != '!') {
        return true;
    }
    // Searching with start position 0 matches at the beginning only, so an added "@line" does not
    // matter. Any type not listed here makes the random tests fail.
    return t.rfind("!SyntaxError", 0) == 0 || t.rfind("!IndentationError", 0) == 0 ||
           t.rfind("!MemoryError", 0) == 0 || t.rfind("!NotImplementedError", 0) == 0;
}

// Shared by the memory, prefix and mutation tests. It must parse without error and keep at least
// two top-level statements, because two of them expect a text starting with "file_input_2(".
// Changing its length or content also moves the points where the memory test runs out of space.
const char sample_program[] =
    "import errno\n"
    "from m import (a, b as c)\n"
    "K = const(4)\n"
    "@decorate(1, k=2)\n"
    "class C(Base):\n"
    "    '''Doc.'''\n"
    "    def m(self, x: int = K, *args, y, **kw) -> None:\n"
    "        global g\n"
    "        try:\n"
    "            with open(x) as f, g:\n"
    "                return [i * 2 for i in f if i] + {k: v for k, v in kw.items()}\n"
    "        except (ValueError, TypeError) as e:\n"
    "            raise RuntimeError(f'bad {x!r:>4}') from e\n"
    "        finally:\n"
    "            del x[1:2, ::K], y\n"
    "    async def n(self):\n"
    "        async for i in self: await i\n"
    "        return lambda q=1, *r: (yield q) if q else not r\n"
    "while (n := n - 1) > 0 and n is not None or n not in {1, 2}:\n"
    "    x, *y = -n ** 2 // 3 % 4 << 1 | 7 ^ 8 & ~9, errno.ENOENT\n"
    "else:\n"
    "    pass\n";

std::string sample_program_text() { return sample_program; }

TEST_F(Parse, EveryPrefixOfAProgramParsesOrFailsCleanly) {
    std::string src = sample_program;
    // The complete program must give a tree. Without this check the loop below would also pass if
    // each prefix ended in an error.
    EXPECT_EQ(parse(src).substr(0, 13), "file_input_2(");
    // Both ends are included, so the empty source and the whole one are tried too. The cuts fall
    // inside names, strings, brackets and indentation.
    for (size_t n = 0; n <= src.size(); ++n) {
        std::string t = parse(src.substr(0, n));
        EXPECT_TRUE(acceptable(t)) << n << ": " << t;
    }
}

TEST_F(Parse, MutatedProgramsParseOrFailCleanly) {
    // The sample program with a few bytes deleted, duplicated or replaced.
    static const char replacements[] = "()[]{}:,.=+*'\"\n #\\x1";
    // The seed is fixed and the C++ standard defines the output of mt19937, so a failing round
    // comes back on the next run.
    std::mt19937 rng(4242);
    const std::string base = sample_program;
    for (int round = 0; round < 400; ++round) {
        std::string src = base;
        // One to four edits per round. Deletions can empty the text, and the second condition then
        // stops the loop before the remainder by src.size() divides by zero.
        for (int k = int(rng() % 4) + 1; k > 0 && !src.empty(); --k) {
            size_t at = rng() % src.size();
            switch (rng() % 3) {
                case 0: src.erase(at, 1 + rng() % 3); break;
                // Inserts a copy of up to eight bytes in front of themselves. substr and erase
                // both stop at the end of the text, so a position near the end needs no extra
                // check.
                case 1: src.insert(at, src.substr(at, 1 + rng() % 8)); break;
                // The terminating zero of the array is left out of the choice.
                default: src[at] = replacements[rng() % (sizeof replacements - 1)]; break;
            }
        }
        // The cast relies on the input kinds having the values 0, 1 and 2.
        std::string t = parse(src, kr_parse_input_kind_t(rng() % 3));
        EXPECT_TRUE(acceptable(t)) << src << " -> " << t;
    }
}

TEST_F(Parse, RandomTokenSoupsFailCleanly) {
    static const char *const pieces[] = {
        "x", "1", "2.5", "'s'", "b'b'", "(", ")", "[", "]", "{", "}", ",", ":", ";", ".", "=", "+", "-", "*",
        "**", "/", "//", "<", "==", "not", "and", "or", "if", "else", "for", "in", "lambda", "def", "class",
        "return", "yield", "await", "async", "with", "as", "try", "except", "finally", "import", "from",
        "const", "errno", "@", "->", ":=", "\n", "\n    ", "\n  ", "...", "None", "True", "pass", "del", "~",
    };
    std::mt19937 rng(12345);
    for (int round = 0; round < 1500; ++round) {
        std::string src;
        int n = int(rng() % 40);
        for (int i = 0; i < n; ++i) {
            src += pieces[rng() % std::size(pieces)];
            // The space keeps neighbouring pieces apart, so two "*" do not merge into "**". It
            // also follows the newline pieces, which means that the next line starts with 1, 5 or
            // 3 spaces and indentation errors are common.
            src += ' ';
        }
        std::string t = parse(src, kr_parse_input_kind_t(rng() % 3));
        EXPECT_TRUE(acceptable(t)) << src << " -> " << t;
    }
}

TEST_F(Parse, RandomBytesFailCleanly) {
    std::mt19937 rng(777);
    for (int round = 0; round < 500; ++round) {
        std::string src;
        int n = int(rng() % 64);
        for (int i = 0; i < n; ++i) {
            // Covers 0 to 127, including control characters and zero bytes. The helper passes the
            // length along with the text, so a zero byte does not cut the source short.
            src += char(rng() % 128);
        }
        std::string t = parse(src, kr_parse_input_kind_t(rng() % 3));
        EXPECT_TRUE(acceptable(t)) << t;
    }
}

} // namespace
