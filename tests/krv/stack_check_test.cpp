// The loader's stack check: every program the compiler makes passes it; a
// table of hand-made blocks breaks each of its rules once; and compiled
// programs with single bits flipped either are refused at load or run to
// their end or to a Python exception, never to a crash (which the sanitizer
// build also catches as a wild access).
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vm_fixture.h"

#include "py/bc.h"
#include "py/objexcept.h"
#include "py/persistentcode.h"
#include "py/runtime_engine.h"
#include "py/scope.h"
#include "py/vstr.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// Shared by the tests in turn; restart() begins again on the same memory.
alignas(16) byte heap[2 * 1024 * 1024];
alignas(16) byte pystack[64 * 1024];

// A run that polls this often has looped long enough: it is interrupted,
// and when it goes on polling after that it is abandoned.
constexpr unsigned POLLS_BEFORE_INTERRUPT = 20000;
// Counted from the start of the run, which leaves 20000 polls after the interrupt for the program
// to unwind. Code that catches the interrupt and keeps looping is what reaches this limit.
constexpr unsigned POLLS_BEFORE_ABANDON = 40000;
unsigned polls;
// True only while run_loaded has a live jump buffer. Polls at other times must not count, since a
// longjmp to a frame that has returned is undefined.
bool polling;
jmp_buf abandon;

} // namespace

// The interpreter's polling point (the firmware's own is the supervisor's).
void background_callback_run_all() {
    // Polls made while a test compiles or loads end here.
    if (!polling) {
        return;
    }
    ++polls;
    // Tested for equality so that the interrupt is scheduled once per run and not again at each
    // later poll.
    if (polls == POLLS_BEFORE_INTERRUPT) {
        kr_sched_keyboard_interrupt();
    } else if (polls >= POLLS_BEFORE_ABANDON) {
        // Switched off before the jump because the branch of run_loaded that receives it does not
        // do so.
        polling = false;
        longjmp(abandon, 1);
    }
}

namespace {

class StackCheck : public ::testing::Test {
protected:
    void SetUp() override { vm_fixture::start(heap, sizeof heap, pystack, sizeof pystack); }
    void TearDown() override { vm_fixture::stop(); }
public:
    // Public because flip_and_run, a free function, calls it. Objects made before it, loaded
    // modules included, must not be used afterwards.
    void restart() {
        vm_fixture::stop();
        vm_fixture::start(heap, sizeof heap, pystack, sizeof pystack);
    }
};

std::string read_file(const std::filesystem::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened gives an empty string, not an error.
    ss << f.rdbuf();
    return ss.str();
}

// The compiled module of [src] as the compile command writes it; false when
// the source does not compile.
__attribute__((noinline)) bool compile(const std::string &name, const std::string &src, bytes_t *out) {
    // The text is built in the interpreter's heap and copied to [out] before returning, so the
    // result outlives a restart. The context and module are locals that serve only until the save
    // is done.
    vstr_t v;
    vstr_init(&v, 256);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr file = qstr_from_str(name.c_str());
        kr_lexer_t *lex = kr_lexer_new_from_str_len(file, src.data(), src.size(), 0);
        kr_parse_tree_t tree = kr_parse(lex, KR_PARSE_FILE_INPUT);
        kr_module_context_t context = {};
        kr_compiled_module_t cm = {&context, nullptr};
        cm.rc = kr_compile_to_raw_code(&tree, file, false, &context);
        kr_print_t print = {&v, vstr_print_strn};
        kr_raw_code_save(&cm, &print);
        nlr_pop();
        out->assign(reinterpret_cast<const uint8_t *>(v.buf), reinterpret_cast<const uint8_t *>(v.buf) + v.len);
        return true;
    }
    // Reached on any exception, not just a syntax error, so callers should check how many programs
    // did compile.
    return false;
}

// The type of what loading [file] raises, or null when it loads.
__attribute__((noinline)) const kr_obj_type_t *load_error(const bytes_t &file, kr_compiled_module_t *cm) {
    // [cm] may be run only when this returns null. The type's address is enough to compare with
    // &kr_type_ValueError.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *cm = {kr_compiled_module_new_context(&kr_state_ctx.vm.dict_main), nullptr};
        kr_raw_code_load_mem(file.data(), file.size(), cm);
        nlr_pop();
        return nullptr;
    }
    return kr_obj_get_type(kr_obj_from_ptr(nlr.ret_val));
}

// Runs a loaded module in a fresh namespace; true when it ended (normally
// or by any Python exception), false when it was abandoned.
__attribute__((noinline)) bool run_loaded(const kr_compiled_module_t *cm) {
    // A new dictionary per run keeps the names one module binds out of the next one's sight.
    kr_obj_dict_t *globals = kr_obj_to_ptr<kr_obj_dict_t>(kr_obj_new_dict(4));
    polls = 0;
    polling = true;
    // Both chains are noted before setjmp because longjmp goes past the interpreter's own
    // unwinding. The pointers are const and so still hold their values after the jump.
    nlr_buf_t *const nlr_top = kr_state_ctx.thread.nlr_top;
    nlr_jump_callback_node_t *const callbacks = kr_state_ctx.thread.nlr_jump_callback_top;
    // Zero on the direct call; non-zero only when background_callback_run_all gives up on the run.
    if (setjmp(abandon) != 0) {
        // The frames jumped over are gone; so are their handlers.
        kr_state_ctx.thread.nlr_top = nlr_top;
        kr_state_ctx.thread.nlr_jump_callback_top = callbacks;
        // An interrupt that was scheduled but not yet raised would otherwise strike whatever runs
        // next.
        kr_state_ctx.thread.kr_pending_exception = KR_OBJ_NULL;
        // The interpreter was left in the middle of its work, so the caller has to restart it
        // before going on.
        return false;
    }
    nlr_buf_t nlr;
    // There is no else branch: a Python exception is as good an end as a normal return, and both
    // go on to the clean-up below.
    if (nlr_push(&nlr) == 0) {
        kr_compiled_module_exec(cm, globals);
        nlr_pop();
    }
    // Has to happen before returning, as the jump buffer is tied to this call's frame.
    polling = false;
    kr_state_ctx.thread.kr_pending_exception = KR_OBJ_NULL;
    return true;
}

// ---- the compiler's output -----------------------------------------------------

// Every program of the test tree, compiled in memory, passes the loader.
TEST_F(StackCheck, EveryCompiledTestProgramLoads) {
    std::vector<std::filesystem::path> sources;
    for (const auto &e : std::filesystem::recursive_directory_iterator(KRV_TESTS_DIR)) {
        if (e.is_regular_file() && e.path().extension() == ".py") {
            sources.push_back(e.path());
        }
    }
    // Without a lower bound, a directory holding few or no programs would let the loop below pass
    // with little or nothing tested.
    ASSERT_GT(sources.size(), 100u);
    size_t compiled = 0;
    for (const auto &p : sources) {
        bytes_t file;
        if (!compile(p.filename().string(), read_file(p), &file)) {
            continue; // a program about compile errors
        }
        ++compiled;
        kr_compiled_module_t cm;
        const kr_obj_type_t *err = load_error(file, &cm);
        EXPECT_EQ(err, nullptr) << p << " is refused: " << (err ? qstr_str(err->name) : "");
        // Gives the next program an empty heap, so its result does not depend on what earlier ones
        // allocated.
        restart();
    }
    // compile() also returns false for failures other than bad source, and the loop skips those
    // silently; this catches a compiler that refuses nearly everything.
    EXPECT_GT(compiled, 100u);
}

// ---- hand-made blocks ------------------------------------------------------------

// A module of one code block: [code] with the given frame sizes, the qstr
// table {"<module>", "BaseException"} and the constants [consts] (already
// encoded), and raw code [children] appended.
struct block_spec_t {
    // Locals and value stack share these words. With 4 words, a block that uses locals 0 and 1 has
    // two left for the stack.
    uint32_t n_state;
    // How many handler blocks may be open at once, counting try, finally and with.
    uint32_t n_exc;
    bytes_t code;
    uint32_t n_pos_args = 0;
    uint32_t scope_flags = 0;
    // How many of the positional parameters have defaults, which the function's maker must then
    // supply.
    uint32_t n_def = 0;
};

bytes_t uint_bytes(uint32_t v) {
    uint8_t buf[KR_BC_ENCODE_MAX];
    size_t n = kr_encode_uint(buf, v);
    return bytes_t(buf, buf + n);
}

void append(bytes_t *to, const bytes_t &b) { to->insert(to->end(), b.begin(), b.end()); }

// The raw code of [b] with [children] raw codes nested.
bytes_t raw_code(const block_spec_t &b, const std::vector<bytes_t> &children = {}) {
    kr_bc_prelude_t p = {};
    p.n_state = b.n_state;
    p.n_exc_stack = b.n_exc;
    p.scope_flags = b.scope_flags;
    p.n_pos_args = b.n_pos_args;
    p.n_def_pos_args = b.n_def;
    // Built before the prelude because the prelude states its length. Each parameter adds a name
    // as well, again entry 0, as the names do not matter to these cases.
    bytes_t info = uint_bytes(0); // simple name: qstr 0
    for (uint32_t i = 0; i < b.n_pos_args; ++i) {
        append(&info, uint_bytes(0));
    }
    uint8_t buf[KR_BC_PRELUDE_SIG_MAX];
    // The encoder fills buf while the constructor's arguments are evaluated, so the bytes are
    // there when the constructor copies them. After that buf is free for the size field.
    bytes_t block(buf, buf + kr_bc_encode_prelude_sig(buf, p));
    size_t n = kr_bc_encode_prelude_size(buf, uint32_t(info.size()), 0);
    block.insert(block.end(), buf, buf + n);
    append(&block, info);
    append(&block, b.code);
    // The length runs from the signature to the last code byte. {NONE, RET} in a one-word frame
    // makes five bytes, written as 5 << 3, or 0x28; bit 2 must be set exactly when a child count
    // follows.
    bytes_t out = uint_bytes(uint32_t(block.size()) << 3 | (children.empty() ? 0 : 4));
    append(&out, block);
    if (!children.empty()) {
        append(&out, uint_bytes(uint32_t(children.size())));
        for (const bytes_t &c : children) {
            append(&out, c);
        }
    }
    return out;
}

bytes_t module(const bytes_t &top) {
    bytes_t f = {'V', 6, 3, 31};
    // The counts must match the entries appended below: two static qstrs, then one constant, None,
    // as number 0.
    append(&f, uint_bytes(2));                      // qstrs
    append(&f, uint_bytes(1));                      // constants
    append(&f, uint_bytes(KR_QSTR__0x3c_module_0x3e_ << 1 | 1));
    append(&f, uint_bytes(KR_QSTR_BaseException << 1 | 1));
    append(&f, {KR_PERSISTENT_OBJ_NONE});
    append(&f, top);
    return f;
}

constexpr uint8_t NONE = KR_BC_LOAD_CONST_NONE, TRUE = KR_BC_LOAD_CONST_TRUE, RET = KR_BC_RETURN_VALUE,
                  POP = KR_BC_POP_TOP, NUL = KR_BC_LOAD_NULL;
// Small ints in one byte are biased by 16, so INT(-16) is the base opcode itself and INT(0) lies
// 16 above it.
constexpr uint8_t INT(int v) { return uint8_t(KR_BC_LOAD_CONST_SMALL_INT_MULTI + 16 + v); }
constexpr uint8_t LOAD(int slot) { return uint8_t(KR_BC_LOAD_FAST_MULTI + slot); }
constexpr uint8_t STORE(int slot) { return uint8_t(KR_BC_STORE_FAST_MULTI + slot); }
// A forward jump of [off] bytes past the instruction (short forms).
constexpr uint8_t FWD(int off) { return uint8_t(off); }
// Offsets count from the end of the jump. In {NONE, KR_BC_JUMP, SIGNED(-3)} the jump ends at
// offset 3 and so goes back to 0. One byte covers -64 to 63.
constexpr uint8_t SIGNED(int off) { return uint8_t(off + 0x40); }

struct block_case_t {
    const char *rule;
    block_spec_t block;
    // True for blocks that break no rule; many are twins of a refused case and show that the check
    // is not simply too strict.
    bool loads;
};

// A for loop's iterator takes four stack words, which is why some cases clear it with four POPs
// and why GET_ITER_STACK needs a frame of four. The loop over a list has five, one more for the
// item: FOR_ITER ends at offset 5 and leaves for 8, and the jump ends at 8 and returns to 3. In
// the unwind count 0x81, the low bits are one handler block and the top bit drops a for loop too.
const block_case_t block_cases[] = {
    {"balanced", {1, 0, {NONE, RET}}, true},
    {"pops an empty stack", {1, 0, {POP, NONE, RET}}, false},
    {"pushes past the frame", {1, 0, {NONE, NONE, POP, RET}}, false},
    {"stack runs into a local", {2, 0, {NONE, STORE(1), NONE, NONE, POP, RET}}, false},
    {"locals and stack fit", {4, 0, {NONE, STORE(1), NONE, NONE, POP, RET}}, true},
    {"a loop that grows the stack", {4, 0, {NONE, KR_BC_JUMP, SIGNED(-3)}}, false},
    {"a loop that grows the stack in a large frame", {60000, 0, {NONE, KR_BC_JUMP, SIGNED(-3)}}, false},
    {"a loop that keeps its depth", {1, 0, {KR_BC_JUMP, SIGNED(-2)}}, true},
    {"null used as an object", {1, 0, {NUL, KR_BC_LOAD_ATTR, 0, RET}}, false},
    {"null returned", {1, 0, {NUL, RET}}, false},
    {"null deletes an attribute", {2, 0, {NUL, NONE, KR_BC_STORE_ATTR, 0, NONE, RET}}, true},
    {"FOR_ITER on plain objects", {5, 0, {NONE, NONE, NONE, NONE, KR_BC_FOR_ITER, FWD(5), POP, POP, POP, POP, POP, NONE, RET}}, false},
    {"for loop over a list",
     {5, 0, {KR_BC_BUILD_LIST, 0, KR_BC_GET_ITER_STACK, KR_BC_FOR_ITER, FWD(3), POP, KR_BC_JUMP, SIGNED(-5), NONE, RET}},
     true},
    {"iterator slot returned", {4, 0, {NONE, KR_BC_GET_ITER_STACK, RET}}, false},
    {"iterator slots swapped", {4, 0, {NONE, KR_BC_GET_ITER_STACK, KR_BC_ROT_TWO, POP, POP, POP, POP, NONE, RET}}, false},
    {"iterator slots without room", {3, 0, {NONE, KR_BC_GET_ITER_STACK, POP, POP, POP, POP, NONE, RET}}, false},
    {"try/except", {1, 1, {KR_BC_SETUP_EXCEPT, FWD(2), KR_BC_POP_EXCEPT_JUMP, FWD(3), POP, KR_BC_POP_EXCEPT_JUMP, FWD(0), NONE, RET}}, true},
    {"handler block past the prelude's count", {1, 0, {KR_BC_SETUP_EXCEPT, FWD(2), KR_BC_POP_EXCEPT_JUMP, FWD(3), POP, KR_BC_POP_EXCEPT_JUMP, FWD(0), NONE, RET}}, false},
    {"handler entry without room for the exception",
     {2, 1, {NONE, NONE, KR_BC_SETUP_EXCEPT, FWD(2), KR_BC_POP_EXCEPT_JUMP, FWD(3), POP, KR_BC_POP_EXCEPT_JUMP, FWD(0), POP, RET}}, false},
    {"handler that leaves the exception on the stack and falls into the else",
     {2, 1, {KR_BC_SETUP_EXCEPT, FWD(2), KR_BC_POP_EXCEPT_JUMP, FWD(2), KR_BC_POP_EXCEPT_JUMP, FWD(0), NONE, RET}}, true},
    {"POP_EXCEPT_JUMP without a block", {1, 1, {KR_BC_POP_EXCEPT_JUMP, FWD(0), NONE, RET}}, false},
    {"END_FINALLY without a block", {1, 1, {NONE, KR_BC_END_FINALLY, NONE, RET}}, false},
    {"try/finally", {1, 1, {KR_BC_SETUP_FINALLY, FWD(1), NONE, KR_BC_END_FINALLY, NONE, RET}}, true},
    {"finally entered with a made-up unwind count", {2, 1, {KR_BC_SETUP_FINALLY, FWD(1), INT(3), KR_BC_END_FINALLY, NONE, RET}}, false},
    {"finally entered with an arbitrary object", {2, 1, {KR_BC_SETUP_FINALLY, FWD(1), TRUE, KR_BC_END_FINALLY, NONE, RET}}, false},
    {"return through finally", {2, 1, {KR_BC_SETUP_FINALLY, FWD(3), INT(1), RET, NONE, KR_BC_END_FINALLY, NONE, RET}}, true},
    {"return through finally without room", {1, 1, {KR_BC_SETUP_FINALLY, FWD(3), INT(1), RET, NONE, KR_BC_END_FINALLY, NONE, RET}}, false},
    {"break through finally out of a for loop",
     {7, 1, {KR_BC_BUILD_LIST, 0, KR_BC_GET_ITER_STACK, KR_BC_FOR_ITER, FWD(10), POP, KR_BC_SETUP_FINALLY, FWD(4),
             KR_BC_UNWIND_JUMP, SIGNED(4), 0x81, NONE, KR_BC_END_FINALLY, KR_BC_JUMP, SIGNED(-12), NONE, RET}},
     true},
    {"unwind jump past more blocks than there are",
     {7, 1, {KR_BC_SETUP_FINALLY, FWD(4), KR_BC_UNWIND_JUMP, SIGNED(2), 0x02, NONE, KR_BC_END_FINALLY, NONE, RET}}, false},
    {"unwind jump that drops a for loop it is not in",
     {7, 1, {KR_BC_SETUP_FINALLY, FWD(4), KR_BC_UNWIND_JUMP, SIGNED(2), 0x81, NONE, KR_BC_END_FINALLY, NONE, RET}}, false},
    {"with block", {6, 1, {NONE, KR_BC_SETUP_WITH, FWD(2), POP, NONE, KR_BC_WITH_CLEANUP, KR_BC_END_FINALLY, NONE, RET}}, true},
    {"with block without room for __enter__", {3, 1, {NONE, KR_BC_SETUP_WITH, FWD(2), POP, NONE, KR_BC_WITH_CLEANUP, KR_BC_END_FINALLY, NONE, RET}}, false},
    {"WITH_CLEANUP without a with block", {3, 0, {NONE, NONE, NONE, KR_BC_WITH_CLEANUP, POP, NONE, RET}}, true},
    {"WITH_CLEANUP on an object", {3, 0, {NONE, NONE, TRUE, KR_BC_WITH_CLEANUP, POP, NONE, RET}}, false},
    {"STORE_MAP into a non-dict", {3, 0, {NONE, NONE, NONE, KR_BC_STORE_MAP, RET}}, false},
    {"STORE_MAP into a dict", {3, 0, {KR_BC_BUILD_MAP, 0, NONE, NONE, KR_BC_STORE_MAP, RET}}, true},
    {"STORE_COMP into a non-list", {2, 0, {NONE, NONE, KR_BC_STORE_COMP, 1 << 2, RET}}, false},
    {"STORE_COMP into a list", {2, 0, {KR_BC_BUILD_LIST, 0, NONE, KR_BC_STORE_COMP, 1 << 2, RET}}, true},
    {"UNPACK_SEQUENCE past the frame", {2, 0, {NONE, KR_BC_UNPACK_SEQUENCE, 3, POP, POP, RET}}, false},
    {"call with too few words", {2, 0, {NONE, KR_BC_CALL_FUNCTION, 2, RET}}, false},
    {"call of null", {2, 0, {NUL, NONE, KR_BC_CALL_FUNCTION, 1, RET}}, false},
    {"method call with null self", {3, 0, {NONE, NUL, NONE, KR_BC_CALL_METHOD, 1, RET}}, true},
    {"UNPACK_EX with more than a byte after the star", {4, 0, {NONE, KR_BC_UNPACK_EX, 0x84, 0x80, 0x00, POP, RET}}, false},
    {"for loop over a separate iterator, as generator expressions lay it out",
     {5, 0, {NUL, NONE, NUL, NUL, KR_BC_FOR_ITER, FWD(3), POP, KR_BC_JUMP, SIGNED(-5), NONE, RET}}, true},
    {"for loop over null as the separate iterator",
     {5, 0, {NUL, NUL, NUL, NUL, KR_BC_FOR_ITER, FWD(3), POP, KR_BC_JUMP, SIGNED(-5), NONE, RET}}, false},
    {"return in a running finally over a small int that is not its pending value",
     {2, 1, {KR_BC_SETUP_FINALLY, FWD(1), NONE, POP, INT(1), INT(2), RET}}, false},
    {"return in a running finally over its pending value",
     {2, 1, {KR_BC_SETUP_FINALLY, FWD(1), NONE, INT(2), RET}}, true},
    {"unwind destination kept as a value", {4, 1, {KR_BC_SETUP_FINALLY, FWD(3), KR_BC_UNWIND_JUMP, SIGNED(2), 0x01, POP, RET, NONE, RET}}, false},
};

TEST_F(StackCheck, HandMadeBlocks) {
    // A loop that gains one word per pass is refused in a frame of 4 words and in one of 60000, so
    // the depth must agree wherever paths meet. A return through finally takes two words, the
    // value and what END_FINALLY resumes from, so the same code loads with a frame of 2 and is
    // refused with 1.
    for (const block_case_t &c : block_cases) {
        kr_compiled_module_t cm;
        const kr_obj_type_t *err = load_error(module(raw_code(c.block)), &cm);
        if (c.loads) {
            EXPECT_EQ(err, nullptr) << c.rule;
        } else {
            // Another exception type would fail here, so running out of memory or stack does not
            // count as a refusal.
            EXPECT_EQ(err, &kr_type_ValueError) << c.rule;
        }
    }
}

// What a made function's frame set-up reads of the function must be there.
TEST_F(StackCheck, FunctionsGetWhatTheirFramesTake) {
    // Two words, one for the parameter and one for the None that the body returns.
    block_spec_t one_default = {2, 0, {NONE, RET}, 1, 0, 1};
    // The flag makes the function's frame rely on a dictionary of keyword defaults, so a maker
    // that passes null in its place must be refused.
    block_spec_t kw_defaults = {2, 0, {NONE, RET}, 1, SCOPE_FLAG_DEFKWARGS, 1};
    struct {
        const char *rule;
        bytes_t code;
        block_spec_t child;
        bool loads;
    } cases[] = {
        {"defaults made", {INT(1), KR_BC_BUILD_TUPLE, 1, NUL, KR_BC_MAKE_FUNCTION_DEFARGS, 0, RET}, one_default, true},
        {"default count short", {KR_BC_BUILD_TUPLE, 0, NUL, KR_BC_MAKE_FUNCTION_DEFARGS, 0, RET}, one_default, false},
        {"no defaults at all", {KR_BC_MAKE_FUNCTION, 0, RET}, one_default, false},
        {"defaults not a tuple", {NONE, NUL, KR_BC_MAKE_FUNCTION_DEFARGS, 0, RET}, one_default, false},
        {"keyword defaults made",
         {INT(1), KR_BC_BUILD_TUPLE, 1, KR_BC_BUILD_MAP, 0, KR_BC_MAKE_FUNCTION_DEFARGS, 0, RET}, kw_defaults, true},
        {"keyword defaults missing", {INT(1), KR_BC_BUILD_TUPLE, 1, NUL, KR_BC_MAKE_FUNCTION_DEFARGS, 0, RET}, kw_defaults, false},
        {"keyword defaults after too many positional ones",
         {INT(1), INT(2), KR_BC_BUILD_TUPLE, 2, KR_BC_BUILD_MAP, 0, KR_BC_MAKE_FUNCTION_DEFARGS, 0, RET}, kw_defaults, false},
        {"closure of a non-cell", {NONE, KR_BC_MAKE_CLOSURE, 0, 1, RET}, {1, 0, {NONE, RET}}, false},
    };
    for (const auto &c : cases) {
        // These makers put at most two words on the stack, so three leave room and a refusal
        // cannot come from the stack's depth.
        block_spec_t top = {3, 0, c.code};
        kr_compiled_module_t cm;
        const kr_obj_type_t *err = load_error(module(raw_code(top, {raw_code(c.child)})), &cm);
        if (c.loads) {
            EXPECT_EQ(err, nullptr) << c.rule;
        } else {
            EXPECT_EQ(err, &kr_type_ValueError) << c.rule;
        }
    }
}

// A loaded block runs to a Python exception where the interpreter gets
// an object it cannot use: a for loop's separate iterator that is not one.
TEST_F(StackCheck, ForLoopOverANonIteratorRaises) {
    // The null in the first word says that the iterator is the object in the second, here the int
    // 4. The loader knows only that this is some object and lets it pass, so the interpreter has
    // to find out at run time.
    block_spec_t b = {5, 0, {NUL, INT(4), NUL, NUL, KR_BC_FOR_ITER, FWD(3), POP, KR_BC_JUMP, SIGNED(-5), NONE, RET}};
    kr_compiled_module_t cm;
    ASSERT_EQ(load_error(module(raw_code(b)), &cm), nullptr);
    kr_obj_dict_t *globals = kr_obj_to_ptr<kr_obj_dict_t>(kr_obj_new_dict(4));
    EXPECT_EQ(vm_fixture::raised([&] { kr_compiled_module_exec(&cm, globals); }), &kr_type_TypeError);
}

// ---- bit flips -------------------------------------------------------------------

// Flips of [program]'s compiled module: every bit when [stride] is 1,
// otherwise every [stride]th bit from a fixed start. Returns the number of
// flipped files refused at load.
size_t flip_and_run(StackCheck *t, const char *program, unsigned stride, size_t *ran) {
    std::string src = read_file(std::filesystem::path(KRV_TESTS_DIR) / program);
    bytes_t file;
    // The flips mean something only if the unchanged program compiles and, as checked below,
    // loads.
    EXPECT_TRUE(compile(program, src, &file)) << program;
    kr_compiled_module_t cm;
    EXPECT_EQ(load_error(file, &cm), nullptr) << program;
    size_t refused = 0;
    *ran = 0;
    size_t since_restart = 0;
    // Starting at half the stride keeps a stride of 8 off bit 0: it tests bits 4, 12, 20 and so
    // on. A stride of 1 starts at 0 and covers the file.
    for (size_t bit = stride / 2; bit < file.size() * 8; bit += stride) {
        bytes_t flipped = file;
        // Bit 13, for example, is mask 0x20 in byte 1.
        flipped[bit / 8] ^= uint8_t(1 << (bit % 8));
        bool clean = true;
        if (load_error(flipped, &cm) != nullptr) {
            ++refused;
        } else {
            clean = run_loaded(&cm);
            // Abandoned runs are counted too; this is the number of flipped files that got past
            // the loader.
            ++*ran;
        }
        // An abandoned run leaves its frames behind; any run its names.
        if (!clean || ++since_restart == 50) {
            since_restart = 0;
            t->restart();
        }
    }
    return refused;
}

TEST_F(StackCheck, BitFlipsOfCompiledProgramsNeverCrash) {
    const char *programs[] = {"dis/run/control_flow.py", "dis/run/exceptions.py", "dis/run/mixed.py"};
    for (const char *p : programs) {
        size_t ran;
        size_t refused = flip_and_run(this, p, 1, &ran);
        printf("%s: %zu refused at load, %zu ran\n", p, refused, ran);
        // Both counts must be above zero, or the test would have exercised only the loader's
        // refusals or only the interpreter. A crash needs no check of its own, as it ends the test
        // program.
        EXPECT_GT(refused, 0u);
        EXPECT_GT(ran, 0u);
    }
}

} // namespace
