// The compiler end to end: source text through lexer, parser, scope
// analysis and emitter, checked through the disassembler's listing.
#include "compile_test_env.h"
#include "py/stackctrl.h"

#include <vector>

namespace {

using compile_test::ops;

// GoogleTest builds a new fixture object for each TEST_F, so env is constructed before every test
// body and destroyed after it. The helpers below are for sources that must compile; tests that
// expect an error call compile_test::compile directly and look at the result.
class Compile : public ::testing::Test {
  protected:
    ParseTestEnv env;

    // A failed compile is recorded as a non-fatal failure and the listing is still returned,
    // because a fatal ASSERT cannot be used in a function that returns a value. Callers that index
    // into the parsed blocks have to allow for a listing without any.
    std::string listing(const std::string &src) {
        compile_test::Result r = compile_test::compile(src);
        EXPECT_EQ(r.error, "") << src;
        return r.listing;
    }
    // The reduced form keeps the text of the instructions, one per line, with "--" between code
    // blocks. Offsets are gone from it except as jump targets, so a jump target in an expected
    // string still depends on the size of all the code before it in its block.
    std::string code(const std::string &src) { return ops(listing(src)); }
};

// One instruction of a listing: its line, offset and text.
struct Insn {
    unsigned line, off;
    std::string text;
};

// Walks the listing line by line with a small state machine. A "code " header opens a new block
// and switches row parsing off; the column heading "  line  off" switches it on. The params and
// cells lines between the two are therefore never taken for instructions. Blocks come out in
// listing order, so index 0 is the module in the tests here.
std::vector<std::vector<Insn>> instructions(const std::string &listing) {
    std::vector<std::vector<Insn>> blocks;
    size_t pos = 0;
    bool in_code = false;
    while (pos < listing.size()) {
        size_t end = listing.find('\n', pos);
        std::string l = listing.substr(pos, end - pos);
        pos = end + 1;
        if (l.rfind("code ", 0) == 0) {
            blocks.emplace_back();
            in_code = false;
        } else if (l.rfind("  line  off", 0) == 0) {
            in_code = true;
        } else if (in_code && l.size() > 13) {
            // Rows have fixed columns: the line number in characters 2 to 5, the offset in 7 to 10
            // and the text from 13 on. std::stoul skips leading blanks, so padded numbers parse,
            // but it throws on a field without digits. A change in the listing's layout must be
            // matched here.
            blocks.back().push_back({unsigned(std::stoul(l.substr(2, 4))), unsigned(std::stoul(l.substr(7, 4))),
                                     l.substr(13)});
        }
    }
    return blocks;
}

// Size in bytes of the first instruction whose text starts with [prefix].
size_t insn_size(const std::vector<Insn> &code, const std::string &prefix) {
    // The size is the distance to the next instruction's offset, so operand bytes are included.
    // The last instruction has no successor and is not searched; the result is then 0, which no
    // test expects, so a missing instruction fails the check. The prefix also matches longer
    // names: "JUMP" would find JUMP_IF_FALSE_OR_POP if that came first.
    for (size_t i = 0; i + 1 < code.size(); ++i) {
        if (code[i].text.rfind(prefix, 0) == 0) {
            return code[i + 1].off - code[i].off;
        }
    }
    return 0;
}

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// Pins both edges of each encoding. The values -16 to 47 fit into the opcode byte itself. Beyond
// them the sizes fit a signed operand with seven bits a byte: one byte reaches 63, so 48 takes 2
// bytes in all and 64 takes 3, while 100000 needs three operand bytes and takes 4.
TEST_F(Compile, SmallIntegerForms) {
    struct Case { const char *src; const char *insn; size_t size; };
    const Case cases[] = {
        {"x = 47\n", "LOAD_CONST_SMALL_INT_MULTI 47", 1},
        {"x = -16\n", "LOAD_CONST_SMALL_INT_MULTI -16", 1},
        {"x = 48\n", "LOAD_CONST_SMALL_INT 48", 2},
        {"x = -17\n", "LOAD_CONST_SMALL_INT -17", 2},
        {"x = 64\n", "LOAD_CONST_SMALL_INT 64", 3},
        {"x = 100000\n", "LOAD_CONST_SMALL_INT 100000", 4},
    };
    for (const Case &c : cases) {
        auto blocks = instructions(listing(c.src));
        ASSERT_FALSE(blocks.empty());
        // Comparing the whole text tells the one-byte form from the general one, which a prefix
        // could not do, as LOAD_CONST_SMALL_INT is the start of both names.
        EXPECT_EQ(blocks[0][0].text, c.insn) << c.src;
        EXPECT_EQ(insn_size(blocks[0], c.insn), c.size) << c.src;
    }
}

TEST_F(Compile, ConstantsAreSharedOnlyWhenStrictlyEqual) {
    EXPECT_EQ(code("a = 1.5\nb = 1.5\n"),
              "LOAD_CONST_OBJ #0 1.5\nSTORE_NAME a\nLOAD_CONST_OBJ #0 1.5\nSTORE_NAME b\nLOAD_CONST_NONE\nRETURN_VALUE\n");
    // 0.0 == -0.0 holds numerically, so a lookup in the constant table by plain equality would
    // merge the two and lose the sign. They must get separate entries.
    std::string zeros = code("a = 0.0\nb = -0.0\n");
    EXPECT_TRUE(contains(zeros, "LOAD_CONST_OBJ #0 0.0")) << zeros;
    EXPECT_TRUE(contains(zeros, "LOAD_CONST_OBJ #1 -0.0")) << zeros;
    // Strings too long to be interned are objects; equal texts share one entry.
    std::string strs = code("a = 'a longer string'\nb = 'a longer string'\nc = 'another long one'\n");
    EXPECT_TRUE(contains(strs, "LOAD_CONST_OBJ #0 'a longer string'\nSTORE_NAME a\nLOAD_CONST_OBJ #0")) << strs;
    EXPECT_TRUE(contains(strs, "LOAD_CONST_OBJ #1 'another long one'")) << strs;
    // Four tuples must give three entries: a and b share #0, c gets #1 and d gets #2. The
    // comparison has to go into the elements, since (1, -0.0) and (1, 0.0) are equal by ordinary
    // tuple equality.
    std::string tuples = code("a = (1, 2.5)\nb = (1, 2.5)\nc = (1, -0.0)\nd = (1, 0.0)\n");
    EXPECT_TRUE(contains(tuples, "#0 (1, 2.5)\nSTORE_NAME a\nLOAD_CONST_OBJ #0 (1, 2.5)")) << tuples;
    EXPECT_TRUE(contains(tuples, "#1 (1, -0.0)")) << tuples;
    EXPECT_TRUE(contains(tuples, "#2 (1, 0.0)")) << tuples;
}

// Seventeen locals take slots 0 to 16 in the order they are first bound. Slot 15 is the last with
// a one-byte load and store, and slot 16 is the first that needs the form with an operand. The
// constant 16 still has its short form, because that range runs to 47.
TEST_F(Compile, LocalSlotForms) {
    std::string src = "def f():\n";
    for (int i = 0; i < 17; ++i) {
        src += "    v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    src += "    return v15 + v16\n";
    std::string c = code(src);
    EXPECT_TRUE(contains(c, "STORE_FAST_MULTI 15\nLOAD_CONST_SMALL_INT_MULTI 16\nSTORE_FAST_N 16\n")) << c;
    EXPECT_TRUE(contains(c, "LOAD_FAST_MULTI 15\nLOAD_FAST_N 16\nBINARY_OP_MULTI +\nRETURN_VALUE")) << c;
}

// A while loop is laid out as a JUMP to the condition, the body, then the condition with a
// POP_JUMP_IF_TRUE back to the body. Each f(1, 2) statement takes 7 bytes: 2 for the name, 1 for
// each constant, 2 for the call and 1 for the pop. Twenty of them make 140 bytes, past both the
// 63-byte backward and the 127-byte forward reach of the short form.
TEST_F(Compile, JumpSizes) {
    // A short loop jumps back in two bytes, a loop body over 63 bytes in three.
    std::string small = "while x:\n    f()\n";
    std::string big = "while x:\n";
    for (int i = 0; i < 20; ++i) {
        big += "    f(1, 2)\n";
    }
    auto s = instructions(listing(small));
    auto b = instructions(listing(big));
    EXPECT_EQ(insn_size(s[0], "POP_JUMP_IF_TRUE"), 2u);
    EXPECT_EQ(insn_size(b[0], "POP_JUMP_IF_TRUE"), 3u);
    // Forward jumps over more than 127 bytes take the long form too.
    EXPECT_EQ(insn_size(s[0], "JUMP"), 2u);
    EXPECT_EQ(insn_size(b[0], "JUMP"), 3u);
    // Every jump lands on an instruction boundary.
    for (const auto &block : b) {
        for (const Insn &i : block) {
            // Jump instructions are recognised by the arrow in their text. std::stoul stops at the
            // first character that is no digit, so a suffix such as " unwind 1" after the target
            // would do no harm.
            size_t arrow = i.text.find("-> ");
            if (arrow == std::string::npos) {
                continue;
            }
            unsigned target = unsigned(std::stoul(i.text.substr(arrow + 3)));
            bool found = false;
            for (const Insn &j : block) {
                // Targets are offsets within the same block, so only that block is searched. A
                // jump whose size was settled before the code around it stopped moving would point
                // into the middle of an instruction and find no match.
                found = found || j.off == target;
            }
            EXPECT_TRUE(found) << i.text;
        }
    }
}

TEST_F(Compile, LineNumbers) {
    // Continuation lines and a 1000-line gap.
    std::string src = "x = (1 +\n     y)\nz = [1,\n  2,\n  w]\n";
    src += std::string(1000, '\n');
    src += "q = 5\n";
    auto b = instructions(listing(src));
    ASSERT_FALSE(b.empty());
    std::vector<std::pair<std::string, unsigned>> want = {
        {"LOAD_NAME y", 1}, {"STORE_NAME x", 1}, {"LOAD_NAME w", 3}, {"STORE_NAME z", 3}, {"STORE_NAME q", 1006}};
    for (auto [text, line] : want) {
        bool found = false;
        for (const Insn &i : b[0]) {
            // The search does not stop at the first match, so every instruction with this text
            // must have the wanted line; the flag then catches a text that never occurs.
            if (i.text == text) {
                EXPECT_EQ(i.line, line) << text;
                found = true;
            }
        }
        EXPECT_TRUE(found) << text;
    }
    // The gap needs the two-byte entries: code info stays small.
    compile_test::Result r = compile_test::compile(src);
    EXPECT_TRUE(contains(r.listing, "code <module>, file t.py")) << r.listing;
}

TEST_F(Compile, ScopesDecideHowNamesAreReached) {
    struct Case { const char *src; const char *want; };
    // A leading "--" in an expected text ties the fragment to the start of a nested block, which
    // shows that nothing is emitted before it. The class-body and global cases leave it out
    // because they look at a run of code inside a block.
    const Case cases[] = {
        // Read in a function, bound only at module level: global form.
        {"g = 1\ndef f():\n    return g\n", "--\nLOAD_GLOBAL g\nRETURN_VALUE\n"},
        // Read in a class body and not bound there: name form.
        {"class C:\n    y = g\n", "LOAD_NAME g\nSTORE_NAME y\n"},
        // A method does not capture a class-body binding.
        {"class C:\n    x = 1\n    def m(self):\n        return x\n", "--\nLOAD_GLOBAL x\nRETURN_VALUE\n"},
        // Comprehension variables stay inside the comprehension.
        {"def f():\n    [x for x in y]\n    return x\n", "POP_TOP\nLOAD_GLOBAL x\nRETURN_VALUE\n"},
        // def f(a, *args, b, c): a = 0, c = 1, b = 2, args = 3.
        {"def f(a, *args, b, c):\n    return args\n", "params a c b\n"},
        {"def f(a, *args, b, c):\n    return args\n", "--\nLOAD_FAST_MULTI 3\nRETURN_VALUE\n"},
        // global makes the module use the global form too.
        {"x = 1\ndef f():\n    global x\n    x = 2\n", "STORE_GLOBAL x\nLOAD_CONST_NONE"},
    };
    for (const Case &c : cases) {
        std::string l = listing(c.src);
        std::string o = ops(l);
        // Some cases expect instructions, others a header line such as "params a c b", which is
        // found only in the full listing. Accepting a match in either lets one table serve both.
        EXPECT_TRUE(contains(o, c.want) || contains(l, c.want)) << c.src << "\n" << l;
    }
}

// mid never uses a itself, yet it must take it as a free variable to be able to hand it on to
// inner. Both outer and mid push the cell with LOAD_FAST, which passes the cell and not its
// content; only inner reads through it with LOAD_DEREF.
TEST_F(Compile, ClosuresPassThroughMiddleScopes) {
    std::string l = listing(
        "def outer(a):\n    def mid():\n        def inner():\n            return a\n        return inner\n    return mid\n");
    // outer: the parameter a stays in slot 0 and is a cell; mid and inner get it as free variable 0.
    EXPECT_TRUE(contains(l, "code outer, file t.py")) << l;
    EXPECT_TRUE(contains(l, "  params a\n  cells 0\n")) << l;
    std::string o = ops(l);
    EXPECT_TRUE(contains(o, "LOAD_FAST_MULTI 0\nMAKE_CLOSURE 0 (mid) cells 1\n")) << o;
    EXPECT_TRUE(contains(o, "LOAD_FAST_MULTI 0\nMAKE_CLOSURE 0 (inner) cells 1\n")) << o;
    EXPECT_TRUE(contains(o, "--\nLOAD_DEREF 0\nRETURN_VALUE\n")) << o;
}

TEST_F(Compile, SuperUsesTheClassCell) {
    std::string l = listing("class A(B):\n    def m(self):\n        return super().m(1)\n");
    std::string o = ops(l);
    // A method that uses super makes the class body keep a cell in slot 0. The body passes that
    // cell to the method's closure and returns it instead of None.
    EXPECT_TRUE(contains(o, "LOAD_FAST_MULTI 0\nMAKE_CLOSURE 0 (m) cells 1\nSTORE_NAME m\nLOAD_FAST_MULTI 0\nRETURN_VALUE\n"))
        << o;
    // The captured cell becomes local 0 of the method, which moves self to slot 1. The call
    // super() without arguments is filled in with these two, the class cell and self, and the
    // attribute lookup is fused into LOAD_SUPER_METHOD so that a method call can follow directly.
    EXPECT_TRUE(contains(o, "LOAD_GLOBAL super\nLOAD_DEREF 0\nLOAD_FAST_MULTI 1\nLOAD_SUPER_METHOD m\n"
                            "LOAD_CONST_SMALL_INT_MULTI 1\nCALL_METHOD 1 pos, 0 kw\n"))
        << o;
    // Without super the class body returns None.
    EXPECT_TRUE(contains(code("class A:\n    pass\n"), "STORE_NAME __qualname__\nLOAD_CONST_NONE\nRETURN_VALUE\n"));
}

// Whole listings are compared here, not fragments, so a dropped branch cannot survive anywhere in
// the output. An endless loop loses its condition and jumps straight back to offset 0, while the
// closing return of None is still emitted after it.
TEST_F(Compile, ConstantConditionsDropDeadCode) {
    EXPECT_EQ(code("while True:\n    f()\n"),
              "LOAD_NAME f\nCALL_FUNCTION 0 pos, 0 kw\nPOP_TOP\nJUMP -> 0\nLOAD_CONST_NONE\nRETURN_VALUE\n");
    EXPECT_EQ(code("while 0:\n    f()\nelse:\n    g()\n"),
              "LOAD_NAME g\nCALL_FUNCTION 0 pos, 0 kw\nPOP_TOP\nLOAD_CONST_NONE\nRETURN_VALUE\n");
    EXPECT_EQ(code("if 0:\n    f()\nelse:\n    g()\n"),
              "LOAD_NAME g\nCALL_FUNCTION 0 pos, 0 kw\nPOP_TOP\nLOAD_CONST_NONE\nRETURN_VALUE\n");
    EXPECT_EQ(code("if 1:\n    f()\nelse:\n    g()\n"),
              "LOAD_NAME f\nCALL_FUNCTION 0 pos, 0 kw\nPOP_TOP\nLOAD_CONST_NONE\nRETURN_VALUE\n");
    // elif 0 vanishes, elif 1 takes the place of the else, and h() is dropped. The offsets follow:
    // the load of x, the conditional jump and the JUMP take 2 bytes each, so g() starts at 6; it
    // is 5 bytes long, which puts the end at 11.
    EXPECT_EQ(code("if x:\n    pass\nelif 0:\n    f()\nelif 1:\n    g()\nelse:\n    h()\n"),
              "LOAD_NAME x\nPOP_JUMP_IF_FALSE -> 6\nJUMP -> 11\nLOAD_NAME g\nCALL_FUNCTION 0 pos, 0 kw\nPOP_TOP\n"
              "LOAD_CONST_NONE\nRETURN_VALUE\n");
}

TEST_F(Compile, ForLoops) {
    // Counting down with a constant negative step and no iterator.
    std::string down = code("for i in range(10, 0, -2):\n    f(i)\n");
    EXPECT_TRUE(contains(down, "LOAD_CONST_SMALL_INT_MULTI 10\nJUMP")) << down;
    // The counter lives on the stack, and each round adds the step, duplicates it and compares.
    // The sign of the constant step picks the comparison: -2 counts down and needs >, where a
    // positive step needs <. This is why the step must be known at compile time.
    EXPECT_TRUE(contains(down, "LOAD_CONST_SMALL_INT_MULTI -2\nBINARY_OP_MULTI +=\nDUP_TOP\n"
                               "LOAD_CONST_SMALL_INT_MULTI 0\nBINARY_OP_MULTI >\nPOP_JUMP_IF_TRUE"))
        << down;
    EXPECT_FALSE(contains(down, "GET_ITER")) << down;
    // A keyword argument, a variable step or a non-name target: the general form.
    for (const char *src : {"for i in range(n, step=2):\n    pass\n", "for i in range(0, 9, k):\n    pass\n",
                            "for a, b in range(3):\n    pass\n", "for i in range(0, 9, 0):\n    pass\n"}) {
        // The fourth source has a constant step of zero, which gives no direction to compare in.
        // Leaving it to the general form keeps the ValueError that range itself raises.
        EXPECT_TRUE(contains(code(src), "GET_ITER_STACK\nFOR_ITER")) << src;
    }
    // The end stays on the stack when it is not a constant.
    std::string var = code("for i in range(n):\n    pass\n");
    // A name could be rebound by the body, so the end is evaluated once and kept below the
    // counter.
    EXPECT_TRUE(contains(var, "LOAD_NAME n\nLOAD_CONST_SMALL_INT_MULTI 0\nJUMP")) << var;
    // With end and counter on the stack, DUP_TOP_TWO and ROT_TWO give counter, end for the
    // comparison and leave the originals for the next round. On leaving, two POP_TOPs remove the
    // counter and the end. The body starts at 5: 2 bytes for n, 1 for the 0 and 2 for the JUMP.
    EXPECT_TRUE(contains(var, "DUP_TOP_TWO\nROT_TWO\nBINARY_OP_MULTI <\nPOP_JUMP_IF_TRUE -> 5\nPOP_TOP\nPOP_TOP\n")) << var;
}

TEST_F(Compile, BreakAndContinueUnwind) {
    // Inside try/finally: an unwind jump that runs the finally block.
    std::string c = code("while x:\n    try:\n        break\n    finally:\n        f()\n");
    EXPECT_TRUE(contains(c, "SETUP_FINALLY -> ")) << c;
    EXPECT_TRUE(contains(c, "UNWIND_JUMP -> ")) << c;
    EXPECT_TRUE(contains(c, " unwind 1\n")) << c;
    // Out of a for loop inside a handler block: the for bit is set.
    std::string f = code("for i in x:\n    with y:\n        break\n");
    EXPECT_TRUE(contains(f, " unwind 1 for\n")) << f;
    // Out of a plain for loop: the four iterator slots are popped first.
    std::string p = code("for i in x:\n    break\n");
    EXPECT_TRUE(contains(p, "STORE_NAME i\nPOP_TOP\nPOP_TOP\nPOP_TOP\nPOP_TOP\nJUMP")) << p;
}

// Each case fixes the stack discipline of one construct: the order of evaluation, the shuffles
// before a store, and the value left at the end. Deleting an item or attribute is a store of null,
// so del a[1:2] ends in STORE_SUBSCR, whereas a plain name has DELETE_NAME.
TEST_F(Compile, ExpressionShapes) {
    struct Case { const char *src; const char *want; };
    // In a < b < c, DUP_TOP and ROT_THREE keep a copy of b below the first result, so that b is
    // evaluated once. If the first test fails, the jump goes to 14, where ROT_TWO and POP_TOP
    // discard that copy; if not, the JUMP to 16 skips them. In f(*a, *b, k=1, **d) the constant 3
    // has bits 0 and 1 set for the two starred positions, and **d counts as a keyword pair whose
    // key is null.
    const Case cases[] = {
        {"x = 1 if c else 2\n",
         "LOAD_NAME c\nPOP_JUMP_IF_FALSE -> 7\nLOAD_CONST_SMALL_INT_MULTI 1\nJUMP -> 8\nLOAD_CONST_SMALL_INT_MULTI 2\nSTORE_NAME x\n"},
        {"f(*a, *b, k=1, **d)\n",
         "LOAD_NAME f\nLOAD_NAME a\nLOAD_NAME b\nLOAD_CONST_STRING k\nLOAD_CONST_SMALL_INT_MULTI 1\nLOAD_NULL\nLOAD_NAME d\n"
         "LOAD_CONST_SMALL_INT_MULTI 3\nCALL_FUNCTION_VAR_KW 2 pos, 2 kw\nPOP_TOP\n"},
        // A star argument after a keyword is still evaluated with the positionals.
        {"f(k=g(), *h())\n",
         "LOAD_NAME f\nLOAD_NAME h\nCALL_FUNCTION 0 pos, 0 kw\nLOAD_CONST_STRING k\nLOAD_NAME g\nCALL_FUNCTION 0 pos, 0 kw\n"
         "LOAD_CONST_SMALL_INT_MULTI 1\nCALL_FUNCTION_VAR_KW 1 pos, 1 kw\n"},
        {"a, *b, c = x\n", "LOAD_NAME x\nUNPACK_EX 1 before, 1 after\nSTORE_NAME a\nSTORE_NAME b\nSTORE_NAME c\n"},
        {"a, b = c, d\n", "LOAD_NAME c\nLOAD_NAME d\nROT_TWO\nSTORE_NAME a\nSTORE_NAME b\n"},
        {"a = b = c = 1\n", "LOAD_CONST_SMALL_INT_MULTI 1\nDUP_TOP\nSTORE_NAME a\nDUP_TOP\nSTORE_NAME b\nSTORE_NAME c\n"},
        {"[] = x\n", "LOAD_NAME x\nUNPACK_SEQUENCE 0\n"},
        {"[a] = x\n", "LOAD_NAME x\nUNPACK_SEQUENCE 1\nSTORE_NAME a\n"},
        {"del a[1:2]\n", "LOAD_NAME a\nLOAD_CONST_SMALL_INT_MULTI 1\nLOAD_CONST_SMALL_INT_MULTI 2\nBUILD_SLICE 2\nLOAD_NULL\nROT_THREE\nSTORE_SUBSCR\n"},
        {"del a.b, (c, d)\n", "LOAD_NAME a\nLOAD_NULL\nROT_TWO\nSTORE_ATTR b\nDELETE_NAME c\nDELETE_NAME d\n"},
        {"x[i] += 1\n", "LOAD_NAME x\nLOAD_NAME i\nDUP_TOP_TWO\nLOAD_SUBSCR\nLOAD_CONST_SMALL_INT_MULTI 1\nBINARY_OP_MULTI +=\nROT_THREE\nSTORE_SUBSCR\n"},
        {"o.a.b **= 2\n", "LOAD_NAME o\nLOAD_ATTR a\nDUP_TOP\nLOAD_ATTR b\nLOAD_CONST_SMALL_INT_MULTI 2\nBINARY_OP_MULTI **=\nROT_TWO\nSTORE_ATTR b\n"},
        {"y = a[x::]\n", "LOAD_NAME a\nLOAD_NAME x\nLOAD_CONST_NONE\nBUILD_SLICE 2\nLOAD_SUBSCR\n"},
        {"y = a[::z]\n", "LOAD_NAME a\nLOAD_CONST_NONE\nLOAD_CONST_NONE\nLOAD_NAME z\nBUILD_SLICE 3\nLOAD_SUBSCR\n"},
        {"y = a[x:y:z, 1]\n", "LOAD_NAME a\nLOAD_NAME x\nLOAD_NAME y\nLOAD_NAME z\nBUILD_SLICE 3\nLOAD_CONST_SMALL_INT_MULTI 1\nBUILD_TUPLE 2\nLOAD_SUBSCR\n"},
        {"y = a is not b\n", "LOAD_NAME a\nLOAD_NAME b\nBINARY_OP_MULTI is\nUNARY_OP_MULTI not\nSTORE_NAME y\n"},
        {"y = a not in b\n", "BINARY_OP_MULTI in\nUNARY_OP_MULTI not\n"},
        {"y = a < b < c\n",
         "LOAD_NAME a\nLOAD_NAME b\nDUP_TOP\nROT_THREE\nBINARY_OP_MULTI <\nJUMP_IF_FALSE_OR_POP -> 14\nLOAD_NAME c\nBINARY_OP_MULTI <\n"
         "JUMP -> 16\nROT_TWO\nPOP_TOP\nSTORE_NAME y\n"},
        {"y = a or b and c\n", "LOAD_NAME a\nJUMP_IF_TRUE_OR_POP -> 10\nLOAD_NAME b\nJUMP_IF_FALSE_OR_POP -> 10\nLOAD_NAME c\nSTORE_NAME y\n"},
        {"y = {}\n", "BUILD_MAP 0\nSTORE_NAME y\n"},
        {"y = {1: a, 2: b}\n", "BUILD_MAP 2\nLOAD_NAME a\nLOAD_CONST_SMALL_INT_MULTI 1\nSTORE_MAP\nLOAD_NAME b\nLOAD_CONST_SMALL_INT_MULTI 2\nSTORE_MAP\n"},
        {"y = {a, b}\n", "LOAD_NAME a\nLOAD_NAME b\nBUILD_SET 2\n"},
        {"y = OrderedDict({1: a})\n", "LOAD_NAME OrderedDict\nCALL_FUNCTION 0 pos, 0 kw\nLOAD_NAME a\nLOAD_CONST_SMALL_INT_MULTI 1\nSTORE_MAP\nSTORE_NAME y\n"},
        {"y = OrderedDict({1, 2})\n", "LOAD_NAME OrderedDict\nLOAD_CONST_SMALL_INT_MULTI 1\nLOAD_CONST_SMALL_INT_MULTI 2\nBUILD_SET 2\nCALL_FUNCTION 1 pos, 0 kw\n"},
        {"o.m(1, k=2)\n", "LOAD_NAME o\nLOAD_METHOD m\nLOAD_CONST_SMALL_INT_MULTI 1\nLOAD_CONST_STRING k\nLOAD_CONST_SMALL_INT_MULTI 2\nCALL_METHOD 1 pos, 1 kw\n"},
        {"y = (x := 5)\n", "LOAD_CONST_SMALL_INT_MULTI 5\nDUP_TOP\nSTORE_NAME x\nSTORE_NAME y\n"},
        {"y = -x ** 2\n", "LOAD_NAME x\nLOAD_CONST_SMALL_INT_MULTI 2\nBINARY_OP_MULTI **\nUNARY_OP_MULTI -\n"},
        {"y = a | b ^ c & d << e + f * g\n", "BINARY_OP_MULTI *\nBINARY_OP_MULTI +\nBINARY_OP_MULTI <<\nBINARY_OP_MULTI &\nBINARY_OP_MULTI ^\nBINARY_OP_MULTI |\n"},
        {"y = ...\n", "LOAD_CONST_OBJ #0 Ellipsis\n"},
        {"raise\n", "RAISE_LAST\n"},
        {"raise E from c\n", "LOAD_NAME E\nLOAD_NAME c\nRAISE_FROM\n"},
        {"assert x, 'm'\n", "LOAD_NAME x\nPOP_JUMP_IF_TRUE -> 11\nLOAD_GLOBAL AssertionError\nLOAD_CONST_STRING m\nCALL_FUNCTION 1 pos, 0 kw\nRAISE_OBJ\n"},
        {"x: int\ny: int = 3\n", "LOAD_CONST_SMALL_INT_MULTI 3\nSTORE_NAME y\nLOAD_CONST_NONE\n"},
    };
    for (const Case &c : cases) {
        std::string o = code(c.src);
        // Only a fragment has to match, so what comes before or after it is not checked. A case
        // whose fragment contains jump targets does depend on the size of the code in front of it.
        EXPECT_TRUE(contains(o, c.want)) << c.src << "\n--- got:\n" << o;
    }
}

TEST_F(Compile, Imports) {
    // Without "as" the statement binds only the top package a, although the whole dotted path is
    // imported. The two values pushed first are the relative level, 0 for an absolute import, and
    // the list of names, None here.
    EXPECT_TRUE(contains(code("import a.b.c\n"), "LOAD_CONST_SMALL_INT_MULTI 0\nLOAD_CONST_NONE\nIMPORT_NAME a.b.c\nSTORE_NAME a\n"));
    // The import yields the top package, so reaching c for the binding d takes an attribute load
    // for each further part of the path.
    EXPECT_TRUE(contains(code("import a.b.c as d\n"), "IMPORT_NAME a.b.c\nLOAD_ATTR b\nLOAD_ATTR c\nSTORE_NAME d\n"));
    // The tuple holds the names as the module knows them, so x is listed and the alias y shows up
    // only in the store. The module stays on the stack under the imported values until the final
    // POP_TOP.
    EXPECT_TRUE(contains(code("from .m import x as y, z\n"),
                         "LOAD_CONST_SMALL_INT_MULTI 1\nLOAD_CONST_STRING x\nLOAD_CONST_STRING z\nBUILD_TUPLE 2\nIMPORT_NAME m\n"
                         "IMPORT_FROM x\nSTORE_NAME y\nIMPORT_FROM z\nSTORE_NAME z\nPOP_TOP\n"));
    // The three dots arrive without spaces, as in the Ellipsis literal, and must still count as
    // level 3. With no module after them, the imported name is empty. The next check splits the
    // dots by a space and expects the same level.
    EXPECT_TRUE(contains(code("from ... import q\n"), "LOAD_CONST_SMALL_INT_MULTI 3\nLOAD_CONST_STRING q\nBUILD_TUPLE 1\nIMPORT_NAME \n"));
    EXPECT_TRUE(contains(code("from .. . x import q\n"), "LOAD_CONST_SMALL_INT_MULTI 3\n"));
    EXPECT_TRUE(contains(code("from m import *\n"), "LOAD_CONST_STRING *\nBUILD_TUPLE 1\nIMPORT_NAME m\nIMPORT_STAR\n"));
}

TEST_F(Compile, FunctionsAndDefaults) {
    std::string l = listing("def f(a, b=2, *args, c, d=4, **kw):\n    pass\n");
    std::string o = ops(l);
    // Defaults are evaluated where the def stands, before the function is made: a tuple for the
    // positional ones, then a map for the keyword-only ones, each stored as value, key, STORE_MAP.
    // The parameter c has no default and so does not appear in the map.
    EXPECT_TRUE(contains(o, "LOAD_CONST_SMALL_INT_MULTI 2\nBUILD_TUPLE 1\nBUILD_MAP 0\nLOAD_CONST_SMALL_INT_MULTI 4\n"
                            "LOAD_CONST_STRING d\nSTORE_MAP\nMAKE_FUNCTION_DEFARGS 0 (f)\nSTORE_NAME f\n"))
        << o;
    // Only a and b count as args, c and d as kwonly, and the one default is that of b. The params
    // line leaves out args and kw and has d before c, so slot numbers cannot be read off the
    // source order of keyword-only names.
    EXPECT_TRUE(contains(l, "flags 0x0e, args 2, kwonly 2, defaults 1\n  params a b d c\n")) << l;
    // Only keyword-only defaults: null for the positional ones.
    EXPECT_TRUE(contains(code("def f(*, k=1):\n    pass\n"), "LOAD_NULL\nBUILD_MAP 0\nLOAD_CONST_SMALL_INT_MULTI 1\nLOAD_CONST_STRING k\nSTORE_MAP\nMAKE_FUNCTION_DEFARGS"));
    // Only positional ones: a tuple and null.
    EXPECT_TRUE(contains(code("f = lambda x=1: x\n"), "BUILD_TUPLE 1\nLOAD_NULL\nMAKE_FUNCTION_DEFARGS 0 (<lambda>)\n"));
    // Decorators: innermost applied first; korvane.bytecode is no call.
    EXPECT_TRUE(contains(code("@a\n@b.c(1)\n@korvane.bytecode\ndef f():\n    pass\n"),
                         "LOAD_NAME a\nLOAD_NAME b\nLOAD_ATTR c\nLOAD_CONST_SMALL_INT_MULTI 1\nCALL_FUNCTION 1 pos, 0 kw\n"
                         "MAKE_FUNCTION 0 (f)\nCALL_FUNCTION 1 pos, 0 kw\nCALL_FUNCTION 1 pos, 0 kw\nSTORE_NAME f\n"));
    // Generators and coroutines get their flags.
    EXPECT_TRUE(contains(listing("def g():\n    yield 1\n"), "code g, file t.py, "));
    EXPECT_TRUE(contains(listing("def g():\n    yield 1\n"), "flags 0x01"));
    // The coroutine has the generator's bit 0x01 as well as one of its own.
    EXPECT_TRUE(contains(listing("async def g():\n    await x\n"), "flags 0x11"));
    // A lambda that yields is a generator, so the value of its expression is dropped and it
    // returns None.
    EXPECT_TRUE(contains(code("f = lambda: (yield)\n"), "YIELD_VALUE\nPOP_TOP\nLOAD_CONST_NONE\nRETURN_VALUE\n"));
}

TEST_F(Compile, Classes) {
    std::string o = code("class A(B, metaclass=M):\n    x = 1\n");
    // The call has three positional arguments, the body function, the class name and B, and one
    // keyword pair for the metaclass. Empty parentheses therefore give 2, as the later check
    // shows.
    EXPECT_TRUE(contains(o, "LOAD_BUILD_CLASS\nMAKE_FUNCTION 0 (A)\nLOAD_CONST_STRING A\nLOAD_NAME B\nLOAD_CONST_STRING metaclass\n"
                            "LOAD_NAME M\nCALL_FUNCTION 3 pos, 1 kw\nSTORE_NAME A\n"))
        << o;
    EXPECT_TRUE(contains(o, "LOAD_NAME __name__\nSTORE_NAME __module__\nLOAD_CONST_STRING A\nSTORE_NAME __qualname__\n")) << o;
    EXPECT_TRUE(contains(code("class A():\n    pass\n"), "LOAD_CONST_STRING A\nCALL_FUNCTION 2 pos, 0 kw\n"));
    // The body's own __class__ has no slot: it is reached by name, unless a
    // method's super() made it a cell.
    std::string own = code("class A:\n    x = __class__\n    __class__ = 1\n    del __class__\n");
    EXPECT_TRUE(contains(own, "LOAD_NAME __class__\nSTORE_NAME x\nLOAD_CONST_SMALL_INT_MULTI 1\nSTORE_NAME __class__\n"
                              "DELETE_NAME __class__\n")) << own;
    // Here super() in m creates the cell, so the read of __class__ in the body itself switches
    // from the name form to LOAD_DEREF.
    std::string cell = code("class A:\n    x = __class__\n    def m(self):\n        return super().m()\n");
    EXPECT_TRUE(contains(cell, "LOAD_DEREF 0\nSTORE_NAME x\n")) << cell;
    // Star bases: the bitmap counts the body function and the name too.
    EXPECT_TRUE(contains(code("class A(B, *bases):\n    pass\n"),
                         "LOAD_CONST_STRING A\nLOAD_NAME B\nLOAD_NAME bases\nLOAD_CONST_SMALL_INT_MULTI 8\n"
                         "CALL_FUNCTION_VAR_KW 4 pos, 0 kw\n"));
}

TEST_F(Compile, Comprehensions) {
    std::string o = code("y = [x * 2 for x in z if x]\n");
    // A comprehension is compiled as a function of its own. The outermost collection z is
    // evaluated outside and passed as the single argument, so it is looked up in the enclosing
    // scope.
    EXPECT_TRUE(contains(o, "MAKE_FUNCTION 0 (<listcomp>)\nLOAD_NAME z\nCALL_FUNCTION 1 pos, 0 kw\nSTORE_NAME y\n")) << o;
    // Slot 0 is the passed collection and slot 1 is x. FOR_ITER sits at offset 4, after 2 bytes
    // for BUILD_LIST and 1 each for the next two. Both a false condition and the end of a round
    // jump back to it. It is 2 bytes long and 11 bytes of body follow, so the exit is at 17, where
    // the finished list is returned.
    EXPECT_TRUE(contains(o, "BUILD_LIST 0\nLOAD_FAST_MULTI 0\nGET_ITER_STACK\nFOR_ITER -> 17\nSTORE_FAST_MULTI 1\nLOAD_FAST_MULTI 1\n"
                            "POP_JUMP_IF_FALSE -> 4\nLOAD_FAST_MULTI 1\nLOAD_CONST_SMALL_INT_MULTI 2\nBINARY_OP_MULTI *\n"
                            "STORE_COMP 20\nJUMP -> 4\nRETURN_VALUE\n"))
        << o;
    // Nested for: the collection is four slots further away.
    EXPECT_TRUE(contains(code("y = {a: b for a in c for b in a}\n"), "STORE_COMP 41\n"));
    EXPECT_TRUE(contains(code("y = {a for a in c}\n"), "BUILD_SET 0\n"));
    // The stack has the same shape as for the list comprehension with its operand of 20, so the
    // difference in the number reflects the kind of collection and not its distance.
    EXPECT_TRUE(contains(code("y = {a for a in c}\n"), "STORE_COMP 22\n"));
    std::string g = code("y = sum(i for i in z)\n");
    // Unlike a list comprehension, a generator expression gets an iterator: GET_ITER runs in the
    // caller, so an object that cannot be iterated fails when the generator is created and not at
    // the first next().
    EXPECT_TRUE(contains(g, "LOAD_NAME sum\nMAKE_FUNCTION 0 (<genexpr>)\nLOAD_NAME z\nGET_ITER\nCALL_FUNCTION 1 pos, 0 kw\nCALL_FUNCTION 1 pos, 0 kw\n")) << g;
    // Because the argument is already an iterator, the four slots that FOR_ITER expects are laid
    // out by hand as null, iterator, null, null in place of GET_ITER_STACK.
    EXPECT_TRUE(contains(g, "LOAD_NULL\nLOAD_FAST_MULTI 0\nLOAD_NULL\nLOAD_NULL\nFOR_ITER -> 12\nSTORE_FAST_MULTI 1\nLOAD_FAST_MULTI 1\n"
                            "YIELD_VALUE\nPOP_TOP\nJUMP -> 4\nLOAD_CONST_NONE\nRETURN_VALUE\n")) << g;
    // A walrus inside a comprehension binds in the enclosing function (as a cell).
    std::string w = listing("def f():\n    [(v := i) for i in z]\n    return v\n");
    EXPECT_TRUE(contains(w, "  cells 0\n")) << w;
    EXPECT_TRUE(contains(ops(w), "LOAD_DEREF 0\nRETURN_VALUE\n")) << w;
    EXPECT_TRUE(contains(ops(w), "DUP_TOP\nSTORE_DEREF 0\n")) << w;
    // The same for one passed as a call argument.
    std::string a = listing("def f():\n    [g(v := i) for i in z]\n    return v\n");
    EXPECT_TRUE(contains(a, "  cells 0\n")) << a;
    EXPECT_TRUE(contains(ops(a), "DUP_TOP\nSTORE_DEREF 0\nCALL_FUNCTION 1 pos, 0 kw\n")) << a;
    // At module level it is a global of the module.
    EXPECT_TRUE(contains(code("[(v := i) for i in z]\n"), "DUP_TOP\nSTORE_GLOBAL v\n"));
}

TEST_F(Compile, ExceptionBlocks) {
    std::string l = listing("try:\n    f()\nexcept E as e:\n    g(e)\nexcept:\n    pass\nelse:\n    h()\nfinally:\n    k()\n");
    // Three blocks nest at the deepest point: the outer finally, the except, which stays active
    // while its handler runs, and the inner finally that unbinds e.
    EXPECT_TRUE(contains(l, "n_exc_stack 3")) << l;
    std::string o = ops(l);
    EXPECT_TRUE(contains(o, "SETUP_FINALLY -> 47\nSETUP_EXCEPT -> 11\n")) << o;
    EXPECT_TRUE(contains(o, "DUP_TOP\nLOAD_NAME E\nBINARY_OP_MULTI exception-match\nPOP_JUMP_IF_FALSE -> 37\nSTORE_NAME e\nSETUP_FINALLY -> 29\n")) << o;
    // The name is set to None before it is deleted. If the handler body had already deleted e, the
    // DELETE_NAME alone would raise a NameError.
    EXPECT_TRUE(contains(o, "LOAD_CONST_NONE\nLOAD_CONST_NONE\nSTORE_NAME e\nDELETE_NAME e\nEND_FINALLY\nPOP_EXCEPT_JUMP -> 46\nPOP_TOP\n")) << o;
    // Each handler ends with a jump to 46, past the else body, so h() is reached only when the try
    // body raised nothing.
    EXPECT_TRUE(contains(o, "POP_EXCEPT_JUMP -> 46\nEND_FINALLY\nLOAD_NAME h\n")) << o;
    // The finally body is emitted once for both ways in. The normal path arrives at 46 and pushes
    // None to say there is no exception; an exception enters one byte later, at 47, as
    // SETUP_FINALLY set it up.
    EXPECT_TRUE(contains(o, "LOAD_CONST_NONE\nLOAD_NAME k\nCALL_FUNCTION 0 pos, 0 kw\nPOP_TOP\nEND_FINALLY\n")) << o;
    std::string w = code("with a as b, c:\n    d()\n");
    // Two managers in one statement behave like two nested ones. The inner cleanup is at 17 and
    // the outer at 20, three bytes later, after END_FINALLY, LOAD_CONST_NONE and the rest of the
    // inner exit. The manager without "as" has its __enter__ result popped.
    EXPECT_TRUE(contains(w, "LOAD_NAME a\nSETUP_WITH -> 20\nSTORE_NAME b\nLOAD_NAME c\nSETUP_WITH -> 17\nPOP_TOP\n")) << w;
    EXPECT_TRUE(contains(w, "LOAD_CONST_NONE\nWITH_CLEANUP\nEND_FINALLY\nLOAD_CONST_NONE\nWITH_CLEANUP\nEND_FINALLY\n")) << w;
}

// The pieces are checked one by one and without jump targets, so the test holds when code between
// them changes size.
TEST_F(Compile, AsyncStatements) {
    std::string o = code("async def f(x):\n    async for i in x:\n        pass\n    async with x as y:\n        pass\n");
    EXPECT_TRUE(contains(o, "LOAD_METHOD __aiter__\nCALL_METHOD 0 pos, 0 kw\nSETUP_EXCEPT")) << o;
    // Awaiting the next item means getting an iterator from it and delegating with YIELD_FROM,
    // started with None. The result goes to slot 1, as slot 0 is the parameter x.
    EXPECT_TRUE(contains(o, "DUP_TOP\nLOAD_METHOD __anext__\nCALL_METHOD 0 pos, 0 kw\nGET_ITER\nLOAD_CONST_NONE\nYIELD_FROM\nSTORE_FAST_MULTI 1\n")) << o;
    EXPECT_TRUE(contains(o, "LOAD_GLOBAL StopAsyncIteration\nBINARY_OP_MULTI exception-match\n")) << o;
    EXPECT_TRUE(contains(o, "LOAD_METHOD __aenter__\n")) << o;
    EXPECT_TRUE(contains(o, "LOAD_GLOBAL BaseException\n")) << o;
    // On a normal exit __aexit__ receives three Nones, made from one constant and two duplicates.
    EXPECT_TRUE(contains(o, "LOAD_METHOD __aexit__\nLOAD_CONST_NONE\nDUP_TOP\nDUP_TOP\nCALL_METHOD 3 pos, 0 kw\n")) << o;
}

TEST_F(Compile, ReplPrintsExpressionStatements) {
    // The second argument turns on interactive mode, where the value of an expression statement is
    // handed to __repl_print__. The constant 2 shows that 1+1 is folded before that. In normal
    // mode the next check finds that constant statements leave no code at all.
    compile_test::Result r = compile_test::compile("1+1\n", true);
    EXPECT_EQ(ops(r.listing), "LOAD_NAME __repl_print__\nLOAD_CONST_SMALL_INT_MULTI 2\nCALL_FUNCTION 1 pos, 0 kw\nPOP_TOP\n"
                              "LOAD_CONST_NONE\nRETURN_VALUE\n");
    EXPECT_EQ(code("1+1\n'doc'\n"), "LOAD_CONST_NONE\nRETURN_VALUE\n");
    // An empty line, and expressions inside a compound statement at top level.
    EXPECT_EQ(ops(compile_test::compile("\n", true).listing), "LOAD_CONST_NONE\nRETURN_VALUE\n");
    std::string loop = ops(compile_test::compile("for i in x:\n    i\n\n", true).listing);
    EXPECT_TRUE(contains(loop, "LOAD_NAME __repl_print__\nLOAD_NAME i\nCALL_FUNCTION 1 pos, 0 kw\nPOP_TOP\n")) << loop;
    // Not inside functions.
    std::string fn = ops(compile_test::compile("def f():\n    g()\n\n", true).listing);
    EXPECT_FALSE(contains(fn, "__repl_print__")) << fn;
    // The third argument compiles a single expression, whose value is returned rather than popped.
    compile_test::Result e = compile_test::compile("x + 1\n", false, true);
    EXPECT_EQ(ops(e.listing), "LOAD_NAME x\nLOAD_CONST_SMALL_INT_MULTI 1\nBINARY_OP_MULTI +\nRETURN_VALUE\n");
}

TEST_F(Compile, SyntaxErrorsCarryFileLineAndScope) {
    struct Case { const char *src; size_t line; const char *block; };
    // The block is the scope that was being compiled when the error was found, which need not be
    // the one the eye picks: a missing default after a=1 is reported in the enclosing <module>, a
    // duplicate parameter in f. For a statement over several lines the line is its first, as in
    // the last two cases.
    const Case cases[] = {
        {"x = 1\nbreak\n", 2, "<module>"},
        {"def f():\n  pass\nreturn 3\n", 3, "<module>"},
        {"x = 1\n\ncontinue\n", 3, "<module>"},
        {"yield 1\n", 1, "<module>"},
        {"await x\n", 1, "<module>"},
        {"class A:\n  return 1\n", 2, "A"},
        {"def f(a, a):\n  pass\n", 1, "f"},
        {"def f(**k, a):\n  pass\n", 1, "f"},
        {"def f(*, *a):\n  pass\n", 1, "f"},
        {"def f(a=1, b):\n  pass\n", 1, "<module>"},
        {"f() = 3\n", 1, "<module>"},
        {"x = 1\ny = 2\n(a, b) += 1\n", 3, "<module>"},
        {"a, *b, *c = x\n", 1, "<module>"},
        {"*a = 1\n", 1, "<module>"},
        {"b = *a\n", 1, "<module>"},
        {"x = 1\n(f() := 2)\n", 2, "<module>"},
        {"del f()\n", 1, "<module>"},
        {"del [a]\n", 1, "<module>"},
        {"del ()\n", 1, "<module>"},
        {"nonlocal x\n", 1, "<module>"},
        {"x = 1\ndef g():\n  nonlocal x\n", 3, "g"},
        {"def f():\n  x = 1\n  global x\n", 3, "f"},
        {"def f():\n  print(x)\n  nonlocal x\n", 3, "f"},
        {"class C:\n  x = 1\n  def m(self):\n    nonlocal x\n", 4, "m"},
        {"try:\n  pass\nexcept:\n  pass\nexcept E:\n  pass\n", 3, "<module>"},
        {"{1: 2, 3}\n", 1, "<module>"},
        {"{1, 2: 3}\n", 1, "<module>"},
        {"f(a=1, 2)\n", 1, "<module>"},
        {"f(**a, 2)\n", 1, "<module>"},
        {"f(**a, *b)\n", 1, "<module>"},
        {"f(1 = 2)\n", 1, "<module>"},
        {"def f():\n  super()\n", 2, "f"},
        {"@korvane.native\ndef f():\n  pass\n", 1, "<module>"},
        {"def f():\n  from m import *\n", 2, "f"},
        {"async def f():\n  yield from x\n", 2, "f"},
        {"def f():\n  async for x in y:\n    pass\n", 2, "f"},
        {"def f():\n  async with y:\n    pass\n", 2, "f"},
        {"x = [(yield) for i in y]\n", 1, "<listcomp>"},
        {"x = 1\n\n\nx = (1,\n 2) = 3\n", 4, "<module>"},
        {"x = 5\nif x:\n    y = 1\n    z = (y\n      + 3) = 4\n", 4, "<module>"},
    };
    for (const Case &c : cases) {
        compile_test::Result r = compile_test::compile(c.src);
        // rfind with position 0 is a starts-with test, so the message after the type is free to
        // change. An empty error, meaning the source compiled, gives npos and fails the check.
        EXPECT_EQ(r.error.rfind("SyntaxError", 0), 0u) << c.src << " -> " << r.error;
        EXPECT_EQ(r.line, c.line) << c.src;
        EXPECT_EQ(r.block, c.block) << c.src;
    }
    // A star argument at position 30 is rejected, at 29 accepted.
    std::string args29, args30;
    for (int i = 0; i < 29; ++i) {
        args29 += "a, ";
    }
    // Positions count from 0, so 29 leading names put *c at 29, and the extra b moves it to 30.
    // This string must be built before *c is appended to args29.
    args30 = args29 + "b, *c";
    args29 += "*c";
    EXPECT_EQ(compile_test::compile("f(" + args29 + ")\n").error, "");
    EXPECT_EQ(compile_test::compile("f(" + args30 + ")\n").error.rfind("SyntaxError", 0), 0u);
}

} // namespace

namespace {

TEST_F(Compile, JumpBeyondTheLongFormIsRuntimeError) {
    // A loop body of more than 16 KB cannot jump back in the signed long form.
    std::string src = "while x:\n";
    // Each statement takes 8 bytes, so 3000 of them make 24000, well over the 16384 that a signed
    // 15-bit distance can reach backwards. The 2000 used further down make 16000, which still
    // fits.
    for (int i = 0; i < 3000; ++i) {
        src += "    f(1, 2, 3)\n";
    }
    compile_test::Result r = compile_test::compile(src);
    EXPECT_EQ(r.error.rfind("RuntimeError", 0), 0u) << r.error;
    // Just below the limit it compiles.
    std::string ok = "while x:\n";
    for (int i = 0; i < 2000; ++i) {
        ok += "    f(1, 2, 3)\n";
    }
    EXPECT_EQ(compile_test::compile(ok).error, "");
}

} // namespace

namespace {

// The string constructor can repeat only a single character; the nested target list needs the
// longer piece "], b" once for each level.
std::string repeat(const std::string &piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += piece;
    }
    return out;
}

TEST_F(Compile, DeepNestingRaisesInsteadOfOverflowing) {
    // A small stack limit, so that the nesting below exceeds it.
    kr_stack_set_limit(128 * 1024);
    // 128 KiB spread over 5000 levels leaves about 26 bytes a level, less than a recursive call
    // needs, so anything that really recurses on the nesting must hit the limit.
    const int depth = 5000;
    const std::string cases[] = {
        "x = " + std::string(depth, '[') + "1" + std::string(depth, ']') + "\n",
        "x = " + std::string(depth, '{') + "1" + std::string(depth, '}') + "\n",
        // Each target list has a second target after the nested one, so that
        // storing into the nested one is never the last thing its enclosing
        // store does (a compiler may turn a store in last place into a loop).
        std::string(depth, '[') + "a" + repeat("], b", depth) + " = y\n",
    };
    for (const std::string &src : cases) {
        compile_test::Result r = compile_test::compile(src);
        EXPECT_EQ(r.error.rfind("RuntimeError", 0), 0u) << src.substr(0, 20) << ": " << r.error;
    }
    // A chain of conditions may compile within the limit (its recursion is a
    // tail call) but must not fail any other way.
    std::string nots;
    for (int i = 0; i < depth; ++i) {
        nots += "not (";
    }
    compile_test::Result r = compile_test::compile("if " + nots + "x" + std::string(depth, ')') + ":\n    pass\n");
    // Both outcomes are allowed because the stack use depends on how the tests were built. A
    // SyntaxError here would be wrong, as the source is valid.
    EXPECT_TRUE(r.error.empty() || r.error.rfind("RuntimeError", 0) == 0) << r.error;
    // Moderate nesting compiles.
    EXPECT_EQ(compile_test::compile("x = " + std::string(50, '[') + "1" + std::string(50, ']') + "\n").error, "");
}

} // namespace

namespace {

// Operands that pack two counts into bytes: beyond them is an error, never
// a silently wrong count.
TEST_F(Compile, CountsBeyondTheirOperandBytesAreErrors) {
    auto names = [](const char *prefix, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s += std::string(i ? ", " : "") + prefix + std::to_string(i);
        }
        return s;
    };
    // The sources are put together at run time, so the struct owns them as std::string; a const
    // char * into these temporaries would dangle once the table is built.
    struct Case { std::string src; bool ok; };
    // A byte holds 255, so each count is tried there or just above: positional arguments, keyword
    // arguments, and the targets before and after a star. The last two cases concern a captured
    // local: v299 sits in slot 299, past what a byte can hold, while v199 fits.
    const Case cases[] = {
        {"f(" + names("a", 255) + ")\n", true},
        {"f(" + names("a", 256) + ")\n", false},
        {"f(" + [&] { std::string s; for (int i = 0; i < 256; ++i) s += (i ? ", k" : "k") + std::to_string(i) + "=1"; return s; }() + ")\n", false},
        {names("a", 255) + ", *r = x\n", true},
        {names("a", 256) + ", *r = x\n", false},
        {"*r, " + names("a", 256) + " = x\n", false},
        {"def f():\n    " + names("v", 300) + " = x\n    def g():\n        return v299\n", false},
        {"def f():\n    " + names("v", 200) + " = x\n    def g():\n        return v199\n", true},
    };
    for (const Case &c : cases) {
        compile_test::Result r = compile_test::compile(c.src);
        if (c.ok) {
            EXPECT_EQ(r.error, "") << c.src.substr(0, 40);
        } else {
            // A count that is too large must be reported as a SyntaxError, unlike a jump that is
            // too long, which is a RuntimeError.
            EXPECT_EQ(r.error.rfind("SyntaxError", 0), 0u) << c.src.substr(0, 40) << ": " << r.error;
        }
    }
}

} // namespace
