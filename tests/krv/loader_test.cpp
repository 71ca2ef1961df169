// The compiled-module loader against files it must refuse: every cut of a
// valid file, every header byte, bad kinds and counts, out-of-range table
// indexes and code blocks that would lead the interpreter outside them. Each
// must raise the named exception and close the reader exactly once; the
// valid files must load, run, and save back to the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objcomplex.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "../unit/thread_stack.h"

namespace {

// Collects what is printed through kr_sys_stdout_print. run and source_output clear it first and
// return a copy, so the texts of two runs can be compared once both have ended.
std::string g_out;
void out_sink(void *, const char *str, size_t len) { g_out.append(str, len); }
void append(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

} // namespace

// A const object at namespace scope has internal linkage unless it was declared extern first.
// Without this line the definition below would stay private to this translation unit.
extern const kr_print_t kr_sys_stdout_print;
const kr_print_t kr_sys_stdout_print = {nullptr, out_sink};

namespace {

// The heap and the Python stack are static buffers that SetUp hands out afresh, so objects of one
// test must not be used in the next.
constexpr size_t HEAP = 4 * 1024 * 1024;
alignas(16) byte heap_area[HEAP];
alignas(16) byte pystack_area[32 * 1024];

// ---- Building files by hand ---------------------------------------------------------

std::string u(uint32_t v) {
    // A var-uint is written in groups of seven bits, the most significant first, with the top bit
    // set where another group follows: u(40) is the single byte 0x28 and u(1000) is 0x87 0x68.
    uint8_t buf[KR_BC_ENCODE_MAX];
    size_t n = kr_encode_uint(buf, v);
    return std::string(reinterpret_cast<char *>(buf), n);
}
std::string bytes(std::initializer_list<int> b) {
    // Taking ints lets callers write 0x80 to 0xff without narrowing errors. std::string counts its
    // length, so zero bytes in the list are kept like the rest.
    std::string s;
    for (int c : b) {
        s += char(c);
    }
    return s;
}
// Byte 2 packs an architecture number above a two-bit sub-version, so 3 means architecture 0,
// sub-version 3. HeaderBytes changes these four bytes one at a time.
const std::string HEADER = bytes({'V', 6, 3, 31});
// The low bit of an entry's first number tells text (0) from a static index (1). For "t.py" this
// gives 0x08, the four letters and a NUL that the length leaves out. The NUL is added as a char,
// because appending the literal "\0" would add nothing.
std::string qtext(const std::string &t) { return u(uint32_t(t.size()) << 1) + t + '\0'; }
// The index sits above the set low bit, so qnum(5) is 0x0b. The largest index that survives the
// shift is 0x7fffffff, which one of the malformed cases uses.
std::string qnum(uint32_t q) { return u(q << 1 | 1); }
// The block length is kept above three low bits: two for the kind, 0 for bytecode, and bit 2 for
// "children follow". A five-byte block therefore starts with 5 << 3, or 0x28.
std::string raw(const std::string &block) { return u(uint32_t(block.size()) << 3) + block; }
// With bit 2 set, a child count follows the block, then the children's own raw codes in order.
// Code in the block names a child by its position in this list.
std::string raw_with(const std::string &block, const std::vector<std::string> &children) {
    std::string s = u(uint32_t(block.size()) << 3 | 4) + block + u(uint32_t(children.size()));
    for (const std::string &c : children) {
        s += c;
    }
    return s;
}
// A module: header, the counts, the entries and the top-level raw code.
std::string module(const std::vector<std::string> &qstrs, const std::vector<std::string> &objs,
                   const std::string &rc) {
    // Both counts come before both tables, and the tables come before the code that indexes them.
    // Entry 0 of the qstr table has to exist, since it names the source file.
    std::string s = HEADER + u(uint32_t(qstrs.size())) + u(uint32_t(objs.size()));
    for (const std::string &q : qstrs) {
        s += q;
    }
    for (const std::string &o : objs) {
        s += o;
    }
    return s + rc;
}
// The smallest block: one frame slot, the name from qstr 0, no line table,
// then [code].
std::string block(const std::string &code) { return bytes({0x00, 0x02, 0x00}) + code; }
// 0x51 pushes None and 0x63 returns the top of the stack, so this needs just the one frame slot
// that block() declares.
const std::string RETURN_NONE = bytes({0x51, 0x63});
// The tables are kept as small as they can be: one qstr, no constants, no children. Qstr operand
// 1, constant 0 and child 0 are thus the first indexes out of range, which the code block cases
// use.
std::string one_block_module(const std::string &blk) { return module({qtext("t.py")}, {}, raw(blk)); }

// ---- Loading --------------------------------------------------------------------------

// A reader over a string that counts its closes.
struct counted_reader_t {
    // Borrowed from the caller of load, and read until that load has ended.
    const std::string *data;
    size_t pos;
    int closes;
};
kr_uint_t counted_readbyte(void *d) {
    auto *r = static_cast<counted_reader_t *>(d);
    // The cast to byte keeps 0xff from being sign-extended where char is signed. At the end pos
    // stays where it is, so repeated reads go on returning KR_READER_EOF.
    return r->pos < r->data->size() ? byte((*r->data)[r->pos++]) : KR_READER_EOF;
}
// Counting instead of releasing something lets a second close show up as a 2 in the result.
void counted_close(void *d) { ++static_cast<counted_reader_t *>(d)->closes; }

struct Loaded {
    // Empty means that the file loaded; the tests use this as their success check.
    std::string error;   // "ValueError: message" when it raised
    // Also empty after a successful load, so expect_error fails on a file that loads when it
    // should not.
    std::string type;    // the exception's type name
    // After a failed load rc is null, so such a result must not be passed to run, result_of or
    // save.
    kr_compiled_module_t cm = {nullptr, nullptr};
    int closes = 0;
};

class KrvLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        size_t size = use_thread_stack();
        // The limit is set 256 KB short of the stack's size, so a recursion check raises while
        // there is still stack left to handle and print the exception.
        kr_stack_set_limit(size - 256 * 1024);
        kr_pystack_init(pystack_area, pystack_area + sizeof(pystack_area));
        gc_init(heap_area, heap_area + HEAP);
        // The handler chain lives in global state that outlasts a test. A leftover entry would
        // point into a stack frame that has already returned.
        kr_state_ctx.thread.nlr_top = nullptr;
        kr_init();
    }
    void TearDown() override {
        qstr_reset();
        gc_deinit();
    }

    // Loads into a new context on each call and turns a raised exception into text and a type
    // name, so callers can compare outcomes without a handler of their own. The close count is
    // taken on both paths.
    static Loaded load(const std::string &file) {
        Loaded out;
        // Static storage keeps the position and close count well defined after a raise. An
        // automatic variable changed between the setjmp inside nlr_push and the jump back would
        // have an indeterminate value.
        static counted_reader_t r;
        // Being static, the reader state carries over from the previous load and has to be reset,
        // above all the close count.
        r = {&file, 0, 0};
        kr_reader_t reader = {&r, counted_readbyte, counted_close};
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            out.cm.context = kr_compiled_module_new_context(&kr_state_ctx.vm.dict_main);
            kr_raw_code_load(&reader, &out.cm);
            // Popped only on the normal path: a raise has already taken the handler off the chain
            // when control arrives in the else branch.
            nlr_pop();
        } else {
            kr_obj_t exc = kr_obj_from_ptr(nlr.ret_val);
            kr_print_t p = {&out.error, append};
            kr_obj_print_helper(&p, exc, PRINT_EXC);
            out.type = qstr_str(kr_obj_get_type(exc)->name);
            // The context was stored before the loader ran, so clearing rc is what marks the
            // result as unusable.
            out.cm.rc = nullptr;
        }
        out.closes = r.closes;
        return out;
    }

    // Runs a loaded module as __main__: its output, then "EXC ..." if it raised.
    static std::string run(const kr_compiled_module_t &cm) {
        // Output printed before an exception is kept and the "EXC " text is added behind it, so a
        // comparison covers both how far the program got and how it ended.
        g_out.clear();
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            kr_compiled_module_exec(&cm, &kr_state_ctx.vm.dict_main);
            nlr_pop();
        } else {
            kr_print_t p = {&g_out, append};
            g_out += "EXC ";
            kr_obj_print_helper(&p, kr_obj_from_ptr(nlr.ret_val), PRINT_EXC);
        }
        return g_out;
    }

    // The module function's return value of a one-block module, printed.
    static std::string result_of(const kr_compiled_module_t &cm) {
        std::string text;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            // Unlike run, this looks at the value the module's own code returns. PRINT_REPR keeps
            // types apart: the string * gives '*' with its quotes.
            kr_obj_t v = kr_compiled_module_exec(&cm, &kr_state_ctx.vm.dict_main);
            kr_print_t p = {&text, append};
            kr_obj_print_helper(&p, v, PRINT_REPR);
            nlr_pop();
        } else {
            // Replaces whatever part of the value had been printed, in case the exception came
            // from the printing itself.
            text = "EXC";
        }
        return text;
    }

    // The reference for run: same namespace, same sink and same "EXC " prefix, with the source
    // executed directly instead of going through a file. Any difference between the two strings
    // then comes from saving and loading.
    static std::string source_output(const std::string &src) {
        g_out.clear();
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            // The name must be the one compile_unit uses, or a printed traceback would differ
            // between the two ways of running.
            kr_lexer_t *lex = kr_lexer_new_from_str_len(qstr_from_str("t.py"), src.data(), src.size(), 0);
            kr_obj_dict_t *main = &kr_state_ctx.vm.dict_main;
            kr_parse_compile_execute(lex, KR_PARSE_FILE_INPUT, main, main);
            nlr_pop();
        } else {
            kr_print_t p = {&g_out, append};
            g_out += "EXC ";
            kr_obj_print_helper(&p, kr_obj_from_ptr(nlr.ret_val), PRINT_EXC);
        }
        return g_out;
    }

    // Sets up no handler of its own, so it is meant for modules that compiled or loaded, with a
    // non-null rc.
    static std::string save(const kr_compiled_module_t &cm) {
        std::string out;
        kr_print_t p = {&out, append};
        kr_raw_code_save(&cm, &p);
        return out;
    }

    // Parses and compiles without running. The context is handed back with the result because the
    // compiler puts the qstr and constant tables there, and the float test rewrites entries of
    // that table before saving.
    static kr_compiled_module_t compile_unit(const std::string &src) {
        kr_compiled_module_t cm = {nullptr, nullptr};
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            qstr file = qstr_from_str("t.py");
            kr_lexer_t *lex = kr_lexer_new_from_str_len(file, src.data(), src.size(), 0);
            kr_parse_tree_t tree = kr_parse(lex, KR_PARSE_FILE_INPUT);
            cm.context = kr_compiled_module_new_context(&kr_state_ctx.vm.dict_main);
            cm.rc = kr_compile_to_raw_code(&tree, file, false, cm.context);
            nlr_pop();
        } else {
            // ADD_FAILURE records the failure and lets the function go on; an ASSERT would not
            // compile in a function that returns a value. Callers see a null rc.
            ADD_FAILURE() << "the test source does not compile";
        }
        return cm;
    }

    // Gives an empty string when the source does not compile, so a test that depends on the
    // content should check for that, as the first test does.
    static std::string compile(const std::string &src) {
        kr_compiled_module_t cm = compile_unit(src);
        return cm.rc != nullptr ? save(cm) : std::string();
    }

    // A null text checks the type alone. Otherwise text has to occur somewhere in the printed
    // exception, which tells apart refusals that share the type ValueError. The close count is
    // checked here, so each refusal tested through this helper covers it.
    static void expect_error(const std::string &file, const char *type, const char *text, const std::string &what) {
        Loaded l = load(file);
        EXPECT_EQ(l.type, type) << what << ": " << l.error;
        if (text != nullptr) {
            EXPECT_NE(l.error.find(text), std::string::npos) << what << ": " << l.error;
        }
        EXPECT_EQ(l.closes, 1) << what;
    }
};

// Every kind of constant, nested functions with cells and defaults, a
// generator, a class and an exception with its line.
const char *const ALL_KINDS = R"src(x = "a text long enough never to be an interned name of the firmware"
b = b"bytes\x00\xff"
e = b""
big = -123456789012345678901234567890
f = 1.5e-7
nz = -0.0
c = 2.5-3j
t = (1, "x", (2.0, None, True, False), ..., 12345678901234567890)
print(x, b, e, big, f, nz, c, t)
def gen(n):
    for i in range(n):
        yield i * 2
def outer(k):
    def inner(y=5, *, w=2):
        return k + y + w
    return inner
class A:
    def __init__(self, v): self.v = v
    def __repr__(self): return "A(%r)" % (self.v,)
print(list(gen(4)), outer(10)(), outer(1)(2, w=0), A([48, -17, 64, 2**40]))
try:
    {}["missing"]
except KeyError as ex:
    print("caught", repr(ex))
raise ValueError("last line")
)src";

TEST_F(KrvLoaderTest, ValidFileRunsLikeItsSourceAndSavesBackToTheSameBytes) {
    // Run first and in the same dict_main that run uses later. The program binds its names itself
    // before using them, so what this run leaves behind does not change the second one's output.
    std::string want = source_output(ALL_KINDS);
    std::string file = compile(ALL_KINDS);
    ASSERT_FALSE(file.empty());
    Loaded l = load(file);
    ASSERT_EQ(l.error, "");
    EXPECT_EQ(l.closes, 1);
    // Compared before the module is run, so the saved bytes reflect just what the loader built.
    EXPECT_EQ(save(l.cm), file);
    EXPECT_EQ(run(l.cm), want);
    // Guards the comparison above: two runs that both stopped early with the same error would be
    // equal too. The last line's exception proves that the program ran to its end.
    EXPECT_NE(want.find("EXC ValueError: last line"), std::string::npos) << want;
}

TEST_F(KrvLoaderTest, GeneratorAndAsyncFlagsComeFromThePrelude) {
    Loaded l = load(compile("def g():\n    yield 1\ndef f():\n    return 1\nasync def a():\n    pass\n"));
    ASSERT_EQ(l.error, "");
    // Children come in the order of their definitions: g, f, a. This has to be an ASSERT, as the
    // lines below index the array.
    ASSERT_EQ(l.cm.rc->n_children, 3);
    EXPECT_TRUE(l.cm.rc->children[0]->is_generator);
    EXPECT_FALSE(l.cm.rc->children[1]->is_generator);
    EXPECT_TRUE(l.cm.rc->children[2]->is_async);
    EXPECT_FALSE(l.cm.rc->is_generator);
    // A hand-made block whose signature carries only the generator flag.
    Loaded g = load(one_block_module(bytes({0x80, 0x40, 0x02, 0x00, 0x51, 0x63})));
    // In the block above, 0x80 as the first signature byte only announces a second one, where 0x40
    // is the generator flag. 0x02 and 0x00 are the size and name as in block(), followed by the
    // code that returns None.
    ASSERT_EQ(g.error, "");
    EXPECT_TRUE(g.cm.rc->is_generator);
}

TEST_F(KrvLoaderTest, EveryCutOfAValidFileIsRefused) {
    std::string file = compile(ALL_KINDS);
    // Starts with the empty file and stops one byte short of the whole, which would load.
    for (size_t len = 0; len < file.size(); ++len) {
        expect_error(file.substr(0, len), "ValueError", nullptr, "cut at " + std::to_string(len));
    }
}

TEST_F(KrvLoaderTest, HeaderBytes) {
    std::string file = compile("print(1)\n");
    struct Case {
        size_t at;
        int value;
        const char *type; // null: loads
        const char *text;
    };
    // 0x07 is 1 << 2 | 3 and 0xff is 63 << 2 | 3. 0x04 names an architecture as well, yet is
    // expected as "incompatible" and not as "native", so a wrong sub-version takes precedence. Two
    // of the three loading cases write the value already there, as a control that the file itself
    // is valid.
    const Case cases[] = {
        {0, 'K', "ValueError", "another format"},
        {0, 'v', "ValueError", "incompatible"},
        {0, 0, "ValueError", "incompatible"},
        {1, 5, "ValueError", "incompatible"},
        {1, 7, "ValueError", "incompatible"},
        {2, 0x07, "ValueError", "native"},      // architecture 1, sub-version 3
        {2, 0xff, "ValueError", "native"},      // architecture 63, sub-version 3
        {2, 0x04, "ValueError", "incompatible"}, // architecture 1, sub-version 0
        {3, 32, "ValueError", "incompatible"},
        {3, 255, "ValueError", "incompatible"},
        {2, 0x03, nullptr, nullptr},
        {3, 31, nullptr, nullptr},
        {3, 0, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // A fresh copy each time, so that exactly one byte differs from a file that loads.
        std::string f = file;
        f[c.at] = char(c.value);
        std::string what = "byte " + std::to_string(c.at) + " = " + std::to_string(c.value);
        if (c.type == nullptr) {
            Loaded l = load(f);
            EXPECT_EQ(l.error, "") << what;
            EXPECT_EQ(l.closes, 1) << what;
        } else {
            expect_error(f, c.type, c.text, what);
        }
    }
}

TEST_F(KrvLoaderTest, HandMadeModulesThatLoad) {
    // 'V', 6, 3, 31 and a body of one block returning None.
    Loaded l = load(one_block_module(block(RETURN_NONE)));
    // The whole file is 56 06 03 1f, the counts 01 00, the entry 08 "t.py" 00, and the code 28 00
    // 02 00 51 63.
    ASSERT_EQ(l.error, "");
    EXPECT_EQ(result_of(l.cm), "None");
    // Entry 0x0b is qstr 5 of the static pool ("*"), returned by LOAD_CONST_STRING 1.
    std::string star = module({qtext("t.py"), bytes({0x0b})}, {}, raw(block(bytes({0x10, 0x01, 0x63}))));
    Loaded s = load(star);
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.cm.context->constants.qstr_table[1], 5u);
    EXPECT_EQ(result_of(s.cm), "'*'");
    // The empty bytes constant: type 6, length 0, NUL.
    Loaded e = load(module({qtext("t.py")}, {bytes({6, 0, 0})}, raw(block(bytes({0x23, 0x00, 0x63})))));
    ASSERT_EQ(e.error, "");
    EXPECT_EQ(result_of(e.cm), "b''");
    // The writer produces the same three bytes for an empty bytes literal, so the hand-made entry
    // above is a form that real files contain.
    EXPECT_NE(compile("x = b''\n").find(bytes({6, 0, 0})), std::string::npos);
    // A jump onto the very next instruction; a tuple constant of every kind.
    Loaded j = load(one_block_module(block(bytes({0x42, 0x40, 0x51, 0x63}))));
    // Signed jump offsets are stored plus 0x40 in their one-byte form, so 0x40 is a jump of zero
    // bytes past the instruction.
    EXPECT_EQ(j.error, "");
    // Kind 10 is a tuple, here with a count of 7. Kinds 1 to 4 stand alone, without data. Kinds 7,
    // 8 and 9 are an int, a float and a complex as text with a length, but without the closing NUL
    // that kinds 5 and 6 carry.
    std::string tuple = bytes({10, 7, 1, 2, 3, 4}) + bytes({7}) + u(3) + "-12" + bytes({8}) + u(4) + "2.50" +
                        bytes({9}) + u(4) + "1-2j";
    Loaded t = load(module({qtext("t.py")}, {tuple}, raw(block(bytes({0x23, 0x00, 0x63})))));
    ASSERT_EQ(t.error, "");
    // The float was written as "2.50" and prints as 2.5, because the text is parsed into a number
    // at load and not kept.
    EXPECT_EQ(result_of(t.cm), "(None, False, True, Ellipsis, -12, 2.5, (1-2j))");
}

TEST_F(KrvLoaderTest, MalformedTablesAndConstants) {
    struct Case {
        const char *what;
        std::string file;
        const char *type;
    };
    // A valid body for the cases about tables and constants, so that the damaged entry is the one
    // reason left for a refusal. The raw code cases reuse its length, 5 << 3, with other low bits.
    const std::string body = raw(block(RETURN_NONE));
    const std::string t = qtext("t.py");
    // The body makes no use of constant 0, so these cases show that an entry is checked when the
    // table is read, not when code first loads it.
    auto one_obj = [&](const std::string &obj) { return module({t}, {obj}, body); };
    const Case cases[] = {
        {"no qstr entry (the source name is entry 0)", module({}, {}, body), "ValueError"},
        {"qstr count beyond 16 bits", HEADER + u(0x10000) + u(0) + t + body, "ValueError"},
        {"qstr count of 2^32-1", HEADER + u(0xffffffff) + u(0) + t + body, "ValueError"},
        {"object count beyond 16 bits", HEADER + u(1) + u(0x10000) + t + body, "ValueError"},
        {"six-byte var-uint", HEADER + bytes({0x81, 0x80, 0x80, 0x80, 0x80, 0x00}) + u(0) + t + body, "ValueError"},
        {"var-uint wider than 32 bits", HEADER + bytes({0x90, 0x80, 0x80, 0x80, 0x00}) + u(0) + t + body,
         "ValueError"},
        {"static qstr 0", module({qnum(0)}, {}, body), "ValueError"},
        {"static qstr past the pool", module({qnum(kr_qstr_static_count)}, {}, body), "ValueError"},
        {"huge static qstr", module({qnum(0x7fffffff)}, {}, body), "ValueError"},
        {"qstr text without its NUL", module({u(8) + "t.pyX"}, {}, body), "ValueError"},
        {"qstr text over 255 bytes", module({qtext(std::string(256, 'a'))}, {}, body), "ValueError"},
        {"qstr text not UTF-8", module({qtext("\xff")}, {}, body), "ValueError"},
        {"native function table", one_obj(bytes({0})), "ValueError"},
        {"object kind 11", one_obj(bytes({11})), "ValueError"},
        {"object kind 255", one_obj(bytes({255})), "ValueError"},
        {"str not UTF-8", one_obj(bytes({5, 2, 0xc3, 0x28, 0})), "ValueError"},
        {"str without its NUL", one_obj(bytes({5, 1, 'a', 'b'})), "ValueError"},
        {"bytes without its NUL", one_obj(bytes({6, 1, 'a', 1})), "ValueError"},
        {"str length past the end", one_obj(bytes({5}) + u(1000) + "abc"), "ValueError"},
        {"text length of 2^32-1", one_obj(bytes({6}) + u(0xffffffff) + "abc"), "ValueError"},
        {"int text not decimal", one_obj(bytes({7, 3, '1', '2', 'x'})), "ValueError"},
        {"int text in hex", one_obj(bytes({7, 4, '0', 'x', '1', 'f'})), "ValueError"},
        {"float text malformed", one_obj(bytes({8, 5, '1', '.', '2', '.', '3'})), "ValueError"},
        {"complex text malformed", one_obj(bytes({9, 3, 'j', ' ', 'j'})), "ValueError"},
        {"tuple count past the end", one_obj(bytes({10, 5, 1, 1})), "ValueError"},
        {"tuple count of 2^32-1", one_obj(bytes({10}) + u(0xffffffff) + bytes({1})), "ValueError"},
        {"raw code of native kind", module({t}, {}, u(5 << 3 | 1) + block(RETURN_NONE)), "ValueError"},
        {"raw code of viper kind", module({t}, {}, u(5 << 3 | 2) + block(RETURN_NONE)), "ValueError"},
        {"raw code of length 0", module({t}, {}, u(0)), "ValueError"},
        {"child count past the end", module({t}, {}, u(5 << 3 | 4) + block(RETURN_NONE) + u(2) + body),
         "ValueError"},
        {"child count beyond 16 bits", module({t}, {}, u(5 << 3 | 4) + block(RETURN_NONE) + u(0x10000)),
         "ValueError"},
        {"bytes after the module", module({t}, {}, body) + "x", "ValueError"},
    };
    // In the case wider than 32 bits, 0x90 0x80 0x80 0x80 0x00 means 0x10 << 28, which is 2^32,
    // one more than fits. Counts and lengths of 2^32-1 must end in ValueError and not MemoryError,
    // so they have to be checked before storage of that size is asked for.
    for (const Case &c : cases) {
        expect_error(c.file, c.type, nullptr, c.what);
    }
}

// A float or complex constant reads back as the very same word: the text
// the writer chooses must survive the number parser for every value.
TEST_F(KrvLoaderTest, FloatAndComplexConstantsReadBackExactly) {
    // The source serves only to get a module with two entries in its constant table; the loop
    // overwrites both values before each save.
    kr_compiled_module_t cm = compile_unit("x = 0.5\ny = 2j\n");
    ASSERT_NE(cm.rc, nullptr);
    ASSERT_EQ(cm.context->constants.n_obj, 2);
    // Points into the live table, so a value stored here is what the next save writes.
    kr_obj_t *objs = cm.context->constants.obj_table;
    // Both zeros, the smallest and largest subnormals, the smallest normal, the largest finite
    // values, both infinities, a NaN and 1.0, then a few ordinary values such as 0.1 (0x3dcccccd).
    std::vector<uint32_t> patterns = {0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007fffff, 0x00800000,
                                      0x7f7fffff, 0xff7fffff, 0x7f800000, 0xff800000, 0x7fc00000, 0x3f800000,
                                      0x3dcccccd, 0x4b7fffff, 0x5a0e1bca, 0x2f3c6a7e};
    uint32_t lcg = 12345;
    for (int i = 0; i < 3000; ++i) {
        lcg = lcg * 1103515245u + 12345u;
        // Shifts bind tighter than ^, so bits 7 to 22 of the state are moved up to bits 16 to 31
        // and mixed in there. The fixed start value makes each run test the same patterns.
        patterns.push_back(lcg ^ (lcg >> 7) << 16);
    }
    for (size_t i = 0; i < patterns.size(); ++i) {
        float f, g;
        // There are 3016 patterns, a number that shares no factor with 7, so the step visits each
        // pattern exactly once as the imaginary part: round 0 takes index 3, round 1 takes index
        // 10.
        uint32_t a = patterns[i], b = patterns[(i * 7 + 3) % patterns.size()];
        memcpy(&f, &a, 4);
        memcpy(&g, &b, 4);
        objs[0] = kr_obj_new_float(f);
        objs[1] = kr_obj_new_complex(f, g);
        std::string file = save(cm);
        Loaded l = load(file);
        ASSERT_EQ(l.error, "") << std::hex << a;
        kr_obj_t *back = l.cm.context->constants.obj_table;
        // Compares the object words. A float comparison would reject equal NaNs and would not
        // notice that -0.0 had become 0.0.
        EXPECT_EQ(back[0], objs[0]) << std::hex << a;
        // Complex parts are kept in full single precision, not packed.
        kr_float_t re, im;
        kr_obj_get_complex(back[1], &re, &im);
        uint32_t re_bits, im_bits;
        memcpy(&re_bits, &re, 4);
        memcpy(&im_bits, &im, 4);
        // False only for a NaN, whose exact bits are not demanded back.
        if (f == f) {
            EXPECT_EQ(re_bits, a) << std::hex << a;
        }
        if (g == g) {
            EXPECT_EQ(im_bits, b) << std::hex << b;
        }
        // Each round leaves a loaded module and its constants behind as garbage; collecting at
        // rounds 255, 511 and so on gives that memory back.
        if (i % 256 == 255) {
            gc_collect();
        }
    }
}

// Nesting is bounded by the machine stack, not by the heap: a small stack
// limit makes the check come first.
TEST_F(KrvLoaderTest, NestingDeeperThanTheStackAllows) {
    kr_stack_set_limit(128 * 1024);
    const std::string t = qtext("t.py");
    std::string tuples;
    // Two bytes per level, a tuple of one element, with None as the innermost value. The file is
    // well formed, so the depth is all there is to refuse, hence RuntimeError and not ValueError.
    for (int i = 0; i < 20000; ++i) {
        tuples += bytes({10, 1});
    }
    expect_error(module({t}, {tuples + bytes({1})}, raw(block(RETURN_NONE))), "RuntimeError", "recursion",
                 "tuples nested past the machine stack");
    std::string children;
    // Each piece is a block that announces one child and ends where that child begins, so plain
    // concatenation nests them. The childless raw code added below closes the chain.
    for (int i = 0; i < 20000; ++i) {
        children += u(5 << 3 | 4) + block(RETURN_NONE) + u(1);
    }
    expect_error(module({t}, {}, children + raw(block(RETURN_NONE))), "RuntimeError", "recursion",
                 "children nested past the machine stack");
}

TEST_F(KrvLoaderTest, CodeBlocksThatWouldLeadOutsideThemselves) {
    struct Case {
        const char *what;
        // The whole block, prelude included. The cases built with block() break the code behind a
        // good prelude of one slot; the others spell the prelude out and mostly end in the valid
        // 0x51 0x63.
        std::string blk;
    };
    const Case cases[] = {
        {"not an opcode", block(bytes({0x00, 0x63}))},
        {"not an opcode at the end", block(bytes({0x51, 0x63, 0xff}))},
        {"no instructions", block("")},
        {"falls off the end", block(bytes({0x51}))},
        {"ends in a conditional jump", block(bytes({0x52, 0x44, 0x3e}))},
        {"operand cut off", block(bytes({0x51, 0x63, 0x10}))},
        {"var-uint operand cut off", block(bytes({0x51, 0x63, 0x24, 0x80}))},
        {"jump beyond the end", block(bytes({0x42, 0x7f, 0x51, 0x63}))},
        {"jump before the start", block(bytes({0x42, 0x00, 0x51, 0x63}))},
        {"long jump beyond the end", block(bytes({0x42, 0xff, 0x7f, 0x51, 0x63}))},
        {"jump into an operand", block(bytes({0x42, 0x41, 0x10, 0x00, 0x63}))},
        {"forward jump onto the end", block(bytes({0x48, 0x02, 0x51, 0x63}))},
        {"unwind jump outside", block(bytes({0x40, 0x50, 0x01, 0x51, 0x63}))},
        {"qstr operand out of range", block(bytes({0x10, 0x01, 0x63}))},
        {"constant out of range", block(bytes({0x23, 0x00, 0x63}))},
        {"child out of range", block(bytes({0x32, 0x00, 0x63}))},
        {"closure child out of range", block(bytes({0x20, 0x00, 0x00, 0x63}))},
        {"fast slot beyond the frame", block(bytes({0xb1, 0x63}))},
        {"store slot beyond the frame", block(bytes({0x51, 0xc3, 0x51, 0x63}))},
        {"numbered slot beyond the frame", block(bytes({0x24, 0x05, 0x63}))},
        {"deref slot beyond the frame", block(bytes({0x25, 0x01, 0x63}))},
        {"yield outside a generator", block(bytes({0x51, 0x67, 0x63}))},
        {"small int in six groups", block(bytes({0x22, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x63}))},
        {"small int beyond the word", block(bytes({0x22, 0x84, 0x80, 0x80, 0x80, 0x00, 0x63}))},
        {"small int in too many groups", block(bytes({0x22, 0x80, 0x01, 0x63}))},
        {"signature never ends", bytes({0x80, 0x80, 0x80, 0x80, 0x80})},
        {"signature longer than any frame", std::string(13, '\x80') + bytes({0x00, 0x02, 0x00, 0x51, 0x63})},
        {"prelude size never ends", bytes({0x00, 0x82, 0x82, 0x82})},
        {"code info longer than the block", bytes({0x00, 0x7e, 0x00, 0x51, 0x63})},
        {"cells longer than the block", bytes({0x00, 0x83, 0x80, 0x01, 0x00, 0x51, 0x63})},
        {"name index out of range", bytes({0x00, 0x02, 0x05, 0x51, 0x63})},
        {"name index cut off", bytes({0x00, 0x02, 0x80, 0x51, 0x63})},
        {"parameter name out of range", bytes({0x01, 0x04, 0x00, 0x07, 0x51, 0x63})},
        {"line entry reaching into the cells", bytes({0x00, 0x04, 0x00, 0x80, 0x51, 0x63})},
        {"cell slot beyond the frame", bytes({0x00, 0x03, 0x00, 0x04, 0x51, 0x63})},
        {"more parameters than frame slots", bytes({0x02, 0x06, 0x00, 0x00, 0x00, 0x51, 0x63})},
        {"varargs slot beyond the frame", bytes({0x81, 0x80, 0x80, 0x40, 0x04, 0x00, 0x00, 0x51, 0x63})},
        {"more defaults than parameters", bytes({0x80, 0x01, 0x02, 0x00, 0x51, 0x63})},
    };
    // Requiring "corrupt" keeps a refusal for some other reason from passing as the expected one.
    // For the jump into an operand, 0x42 0x41 ends at code offset 2 and adds 1, which lands on the
    // operand of the 0x10 at offset 2.
    for (const Case &c : cases) {
        expect_error(one_block_module(c.blk), "ValueError", "corrupt", c.what);
    }
    // The positive twins of some of the cases: each differs in one point.
    const Case fine[] = {
        {"one parameter, two slots", bytes({0x09, 0x04, 0x00, 0x00, 0x51, 0x63})},
        {"a line entry of two bytes", bytes({0x00, 0x06, 0x00, 0x80, 0x01, 0x51, 0x63})},
        {"a cell in the frame", bytes({0x08, 0x03, 0x00, 0x00, 0x51, 0x63})},
        {"small int at the word's edge", block(bytes({0x22, 0x83, 0xff, 0xff, 0xff, 0x7f, 0x63}))},
        {"backward jump onto the start", block(bytes({0x51, 0x43, 0x3d, 0x51, 0x63}))},
    };
    // The backward jump ends at code offset 3 and 0x3d means -3, so it lands on 0. The small int
    // is 2^30 - 1, while its refused twin, starting with 0x84, is 2^30.
    for (const Case &c : fine) {
        Loaded l = load(one_block_module(c.blk));
        EXPECT_EQ(l.error, "") << c.what;
    }
}

// A local is read as a cell only where the frame holds one for sure: the
// slots the cell info wraps on entry, and a closure's cells in the leading
// parameters named "*", which the function's maker must pass.
TEST_F(KrvLoaderTest, CellsAreReadOnlyWhereTheFrameHoldsThem) {
    // Three slots, slot 0 a cell: name, no line table, cell byte 0.
    auto with_cell = [](std::initializer_list<int> code) {
        // 0x10 holds the slot count less one from bit 3 up, so 2 means three slots. 0x03 is one
        // byte of code info (3 >> 1) and one cell byte (the low bit).
        return bytes({0x10, 0x03, 0x00, 0x00}) + bytes(code);
    };
    struct Case {
        const char *what;
        std::string blk;
        // The refused cases differ from the loading ones in the slot used or in the kind of
        // access: 0x25, 0x27 and 0x29 go through a cell, while 0x24, 0x26, 0x28 and the 0xb0 and
        // 0xc0 groups work on the slot itself.
        bool loads;
    };
    const Case cases[] = {
        {"deref of the cell", with_cell({0x25, 0x00, 0x27, 0x00, 0x29, 0x00, 0x51, 0x63}), true},
        {"the cell itself loaded", with_cell({0xb0, 0x24, 0x00, 0x63}), true},
        {"plain stores into the other slot", with_cell({0x51, 0xc1, 0x51, 0x26, 0x01, 0x28, 0x01, 0x51, 0x63}), true},
        {"deref of a slot that is not a cell", with_cell({0x25, 0x01, 0x63}), false},
        {"store deref into a plain slot", with_cell({0x51, 0x27, 0x01, 0x51, 0x63}), false},
        {"delete deref of a plain slot", with_cell({0x29, 0x01, 0x51, 0x63}), false},
        {"plain store over the cell", with_cell({0x51, 0xc0, 0x51, 0x63}), false},
        {"numbered store over the cell", with_cell({0x51, 0x26, 0x00, 0x51, 0x63}), false},
        {"delete of the cell", with_cell({0x28, 0x00, 0x51, 0x63}), false},
    };
    for (const Case &c : cases) {
        Loaded l = load(one_block_module(c.blk));
        EXPECT_EQ(l.error.empty(), c.loads) << c.what << ": " << l.error;
    }

    // A child whose one parameter is a closure cell ("*" is entry 1 of the
    // qstr table), in two slots: LOAD_DEREF 0.
    const std::string child = raw(bytes({0x09, 0x04, 0x00, 0x01, 0x25, 0x00, 0x63}));
    // The parent passes its own cell (three slots, slot 0 a cell).
    auto unit = [&](const std::string &parent_code) {
        // The child is number 0. In the parent, 0xb0 pushes slot 0, the cell, and 0x20 0x00 0x01
        // makes a closure of child 0 with one cell from the stack.
        return module({qtext("t.py"), qnum(KR_QSTR__0x2a_)}, {},
                      raw_with(bytes({0x10, 0x03, 0x00, 0x00}) + parent_code, {child}));
    };
    Loaded closure = load(unit(bytes({0xb0, 0x20, 0x00, 0x01, 0x63})));
    EXPECT_EQ(closure.error, "") << "made as a closure of one cell";
    expect_error(unit(bytes({0x32, 0x00, 0x63})), "ValueError", "corrupt", "made as a plain function");
    expect_error(unit(bytes({0x20, 0x00, 0x00, 0x63})), "ValueError", "corrupt", "made with no cells");
    // One correct maker does not make up for a wrong one: the child's demand has to hold at both
    // instructions.
    expect_error(unit(bytes({0xb0, 0x20, 0x00, 0x01, 0x32, 0x00, 0x63})), "ValueError", "corrupt",
                 "made both ways");
    expect_error(unit(bytes({0x51, 0x20, 0x00, 0x01, 0x63})), "ValueError", "corrupt",
                 "made of a value that is not a cell");
    // The demand is placed on the instructions that make the function, so a child that no
    // instruction makes is accepted although it reads a cell.
    Loaded unused = load(unit(RETURN_NONE));
    EXPECT_EQ(unused.error, "") << "never made";
    // The module function is made without cells.
    expect_error(module({qtext("t.py"), qnum(KR_QSTR__0x2a_)}, {}, child), "ValueError", "corrupt",
                 "module function reading a cell parameter");
}

// Every single-byte change of a valid file either loads or raises one of the
// loader's errors; the run under the sanitizers is what shows that nothing
// is read outside the file or the blocks.
TEST_F(KrvLoaderTest, EveryByteFlippedLoadsOrIsRefused) {
    // The signature uses positional, default, variable, keyword-only and ** parameters, so that
    // the flips also reach prelude bytes which a plain function leaves at zero.
    std::string file = compile("def f(a, b=2, *c, d, **e):\n    return [a, b, c, d, e]\nprint(f(1, d=3), 'xyz')\n");
    for (size_t i = 0; i < file.size(); ++i) {
        // The eight single bits, then all bits of the byte at once.
        for (int mask : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xff}) {
            std::string f = file;
            f[i] = char(f[i] ^ mask);
            Loaded l = load(f);
            EXPECT_EQ(l.closes, 1);
            if (!l.error.empty()) {
                // MemoryError is accepted here, where the hand-made cases insist on ValueError.
                // The changed modules are loaded but not run.
                EXPECT_TRUE(l.type == "ValueError" || l.type == "MemoryError") << i << ": " << l.error;
            }
        }
        // Nine files are loaded per byte, so this collects after every 576 loads.
        if (i % 64 == 63) {
            gc_collect();
        }
    }
}

} // namespace
