// The interpreter where Python programs cannot reach it: polling for the
// pending exception (only at the polling points), the three pending
// behaviours, an unassigned opcode, frame-stack exhaustion and the
// protected call.
#include "obj_test_env.h"

#include <cstring>

#include "py/bc.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/pystack.h"
#include "py/runtime_engine.h"
#include "py/scope.h"

namespace {

using ObjEnv::run;

// A native context manager: __enter__ returns 7, __exit__ records how it was
// called and suppresses the exception when [suppress] is set.
std::string manager_log;
bool suppress = false;

kr_obj_t manager_enter(kr_obj_t self) {
    manager_log += "enter ";
    return kr_obj_new_small_int(7);
}
KR_DEFINE_CONST_FUN_OBJ_1(manager_enter_obj, manager_enter);

kr_obj_t manager_exit(size_t n_args, const kr_obj_t *args) {
    if (args[1] == kr_const_none) {
        manager_log += (args[2] == kr_const_none && args[3] == kr_const_none) ? "exit(None) " : "exit(bad) ";
    } else {
        bool consistent = kr_obj_from_ptr(kr_obj_get_type(args[2])) == args[1] && args[3] == kr_const_none;
        manager_log += std::string("exit(") + qstr_str(kr_obj_to_ptr<kr_obj_type_t>(args[1])->name) +
                       (consistent ? ") " : ", bad) ");
    }
    return kr_obj_new_bool(suppress);
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(manager_exit_obj, 4, 4, manager_exit);

const kr_rom_map_elem_t manager_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___enter__), KR_ROM_PTR(&manager_enter_obj)},
    {KR_ROM_QSTR(KR_QSTR___exit__), KR_ROM_PTR(&manager_exit_obj)},
};
const kr_obj_dict_t manager_locals = KR_CONST_DICT(manager_locals_table);
const kr_obj_type_t manager_type = {{&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_object,
                                    KR_TYPE_SLOTS(&manager_locals)};
const kr_obj_base_t manager = {&manager_type};

class Vm : public ObjEnv::Test {
  protected:
    alignas(8) static inline uint8_t pystack[2048];

    void SetUp() override {
        ObjEnv::Test::SetUp();
        kr_pystack_init(pystack, pystack + sizeof pystack);
        kr_init();
    }

    // Runs [src] as a module in __main__; returns what it raised (or null).
    ObjEnv::raised_t exec(const char *src) {
        return run([&] {
            kr_lexer_t *lex = kr_lexer_new_from_str_len(qstr_from_str("t.py"), src, strlen(src), 0);
            kr_obj_dict_t *main_dict = &kr_state_ctx.vm.dict_main;
            kr_parse_compile_execute(lex, KR_PARSE_FILE_INPUT, main_dict, main_dict);
        });
    }

    kr_obj_t global(const char *name) {
        kr_map_elem_t *e = kr_map_lookup(&kr_state_ctx.vm.dict_main.map, kr_obj_new_qstr(qstr_from_str(name)),
                                         KR_MAP_LOOKUP);
        return e == nullptr ? KR_OBJ_NULL : e->value;
    }
};

TEST_F(Vm, PendingExceptionIsRaisedAtTheNextPollingPointOnly) {
    // Straight-line code does not poll: the pending exception survives it.
    kr_sched_keyboard_interrupt();
    ASSERT_EQ(exec("x = 1\ny = x + 1\n").exc, KR_OBJ_NULL);
    EXPECT_EQ(global("y"), kr_obj_new_small_int(2));
    EXPECT_NE(kr_state_ctx.thread.kr_pending_exception, KR_OBJ_NULL);

    // A loop's backward jump polls: the endless loop ends with it.
    ObjEnv::raised_t r = exec("n = 0\nwhile True:\n    n += 1\n");
    EXPECT_EQ(r.type(), &kr_type_KeyboardInterrupt);
    EXPECT_EQ(r.exc, kr_obj_from_ptr(&kr_state_ctx.vm.kr_kbd_exception));
    EXPECT_EQ(kr_state_ctx.thread.kr_pending_exception, KR_OBJ_NULL);
    EXPECT_EQ(global("n"), kr_obj_new_small_int(1));

    // And it can be caught like any exception; the object is reused without
    // the traceback of its previous raise.
    kr_sched_keyboard_interrupt();
    ASSERT_EQ(exec("try:\n    while True:\n        pass\nexcept KeyboardInterrupt:\n    caught = 1\n").exc,
              KR_OBJ_NULL);
    EXPECT_EQ(global("caught"), kr_obj_new_small_int(1));
    size_t n;
    size_t *tb;
    kr_sched_keyboard_interrupt();
    kr_obj_exception_get_traceback(kr_state_ctx.thread.kr_pending_exception, &n, &tb);
    EXPECT_EQ(n, 0u);
}

TEST_F(Vm, WithBlocksCallExitOnEveryWayOut) {
    struct case_t {
        const char *src;
        bool suppress;
        const kr_obj_type_t *raised;
        const char *log;
        int r; // value of the global r afterwards, -1: not checked
    };
    const case_t cases[] = {
        {"with m as v:\n    r = v\n", false, nullptr, "enter exit(None) ", 7},
        {"with m:\n    1 // 0\n", false, &kr_type_ZeroDivisionError, "enter exit(ZeroDivisionError) ", -1},
        {"with m:\n    1 // 0\nr = 3\n", true, nullptr, "enter exit(ZeroDivisionError) ", 3},
        {"for i in range(3):\n    with m:\n        if i == 1:\n            break\nr = i\n", false, nullptr,
         "enter exit(None) enter exit(None) ", 1},
        {"r = 0\nfor i in range(3):\n    with m:\n        if i == 1:\n            continue\n        r += 1\n", false,
         nullptr, "enter exit(None) enter exit(None) enter exit(None) ", 2},
        {"def f():\n    with m:\n        return 5\nr = f()\n", false, nullptr, "enter exit(None) ", 5},
        {"def f():\n    for i in range(4):\n        with m:\n            with m:\n                return i\nr = f()\n",
         false, nullptr, "enter enter exit(None) exit(None) ", 0},
        {"def f():\n    try:\n        with m:\n            return 1\n    finally:\n        return 2\nr = f()\n", false,
         nullptr, "enter exit(None) ", 2},
        {"try:\n    with m:\n        raise KeyError\nexcept KeyError:\n    r = 9\n", false, nullptr,
         "enter exit(KeyError) ", 9},
    };
    for (const case_t &c : cases) {
        manager_log.clear();
        suppress = c.suppress;
        kr_obj_dict_store(kr_obj_from_ptr(&kr_state_ctx.vm.dict_main), kr_obj_new_qstr(qstr_from_str("m")),
                          kr_obj_from_ptr(&manager));
        ObjEnv::raised_t r = exec(c.src);
        EXPECT_EQ(r.type(), c.raised) << c.src;
        EXPECT_EQ(manager_log, c.log) << c.src;
        if (c.r >= 0) {
            EXPECT_EQ(global("r"), kr_obj_new_small_int(c.r)) << c.src;
        }
        // Every way out leaves the frame stack as it was.
        EXPECT_EQ(kr_state_ctx.thread.pystack_cur, pystack) << c.src;
    }
}

TEST_F(Vm, PendingBehaviours) {
    kr_sched_keyboard_interrupt();
    EXPECT_EQ(run([] { kr_handle_pending_internal(KR_HANDLE_PENDING_CALLBACKS_ONLY); }).exc, KR_OBJ_NULL);
    EXPECT_NE(kr_state_ctx.thread.kr_pending_exception, KR_OBJ_NULL);
    EXPECT_EQ(run([] { kr_handle_pending_internal(KR_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS); }).exc,
              KR_OBJ_NULL);
    EXPECT_EQ(kr_state_ctx.thread.kr_pending_exception, KR_OBJ_NULL);
    EXPECT_EQ(run([] { kr_handle_pending_internal(KR_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }).exc, KR_OBJ_NULL);
    kr_sched_keyboard_interrupt();
    EXPECT_EQ(ObjEnv::raised_type([] { kr_handle_pending_internal(KR_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }),
              &kr_type_KeyboardInterrupt);
}

TEST_F(Vm, UnassignedOpcodeEscapesAsNotImplementedError) {
    // A code block by hand: one state slot, no parameters, then opcode 0x00,
    // inside a try block that must not catch it.
    uint8_t code[32];
    size_t n = 0;
    kr_bc_prelude_t p = {};
    p.n_state = 2;
    p.n_exc_stack = 1;
    n += kr_bc_encode_prelude_sig(code + n, p);
    n += kr_bc_encode_prelude_size(code + n, 1, 0);
    code[n++] = 0;                 // name: qstr table entry 0
    code[n++] = KR_BC_SETUP_EXCEPT; // handler right after the bad opcode
    code[n++] = 1;
    code[n++] = 0x00;               // unassigned
    code[n++] = KR_BC_LOAD_CONST_NONE;
    code[n++] = KR_BC_RETURN_VALUE;
    static uint16_t qstrs[1];
    qstrs[0] = uint16_t(qstr_from_str("bad.py"));
    static kr_module_context_t context;
    context.module.globals = kr_obj_from_ptr(&kr_state_ctx.vm.dict_main);
    context.constants.qstr_table = qstrs;
    kr_obj_t fun = kr_obj_new_fun_bc(nullptr, code, &context, nullptr);
    EXPECT_EQ(ObjEnv::raised_type([&] { kr_call_function_0(fun); }), &kr_type_NotImplementedError);
    // Called from Python code, the caller gets it at its call and can catch it.
    uint8_t *before = kr_state_ctx.thread.pystack_cur;
    kr_map_lookup(&kr_state_ctx.vm.dict_main.map, kr_obj_new_qstr(qstr_from_str("bad")),
                  KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)
        ->value = fun;
    ASSERT_EQ(exec("def f():\n    return bad() + 1\ntry:\n    f()\nexcept NotImplementedError:\n    r = 5\n").exc,
              KR_OBJ_NULL);
    EXPECT_EQ(global("r"), kr_obj_new_small_int(5));
    EXPECT_EQ(kr_state_ctx.thread.pystack_cur, before);
}

TEST_F(Vm, DamagedPreludeIsRefusedBeforeAnyFrameIsTaken) {
    // A prelude asking for more state slots than a frame can count (a
    // damaged or hostile compiled file): refused, not truncated.
    uint8_t code[32];
    size_t n = 0;
    kr_bc_prelude_t p = {};
    p.n_state = 70000;
    n += kr_bc_encode_prelude_sig(code + n, p);
    n += kr_bc_encode_prelude_size(code + n, 1, 0);
    code[n++] = 0;
    code[n++] = KR_BC_LOAD_CONST_NONE;
    code[n++] = KR_BC_RETURN_VALUE;
    static uint16_t qstrs[1];
    qstrs[0] = uint16_t(qstr_from_str("bad.py"));
    static kr_module_context_t context;
    context.module.globals = kr_obj_from_ptr(&kr_state_ctx.vm.dict_main);
    context.constants.qstr_table = qstrs;
    kr_obj_t fun = kr_obj_new_fun_bc(nullptr, code, &context, nullptr);
    EXPECT_EQ(ObjEnv::raised_type([&] { kr_call_function_0(fun); }), &kr_type_RuntimeError);
    EXPECT_EQ(kr_state_ctx.thread.pystack_cur, pystack);
}

TEST_F(Vm, PreludeWhoseParametersOrCellsLieOutsideTheFrameIsRefused) {
    // Binding writes parameters and cells without looking at n_state again,
    // so a damaged code block that names slots beyond its frame must be
    // refused first, on the positional fast path and on the general one.
    struct case_t {
        uint32_t n_state, n_pos, flags;
        uint8_t cell; // 0xff: no cell
        size_t n_args, n_kw;
    };
    const case_t cases[] = {
        {1, 3, 0, 0xff, 3, 0},                  // three parameters, one slot
        {2, 3, 0, 0xff, 1, 1},                  // the same through keyword binding
        {2, 2, SCOPE_FLAG_VARARGS, 0xff, 2, 0}, // *args needs a third slot
        {2, 1, 0, 5, 1, 0},                     // a cell byte beyond the frame
        {2, 1, 0, 2, 0, 1},                     // the same, keyword binding
    };
    for (const case_t &c : cases) {
        uint8_t code[32];
        size_t n = 0;
        kr_bc_prelude_t p = {};
        p.n_state = c.n_state;
        p.n_pos_args = c.n_pos;
        p.scope_flags = c.flags;
        n += kr_bc_encode_prelude_sig(code + n, p);
        const uint32_t n_cell = c.cell == 0xff ? 0 : 1;
        n += kr_bc_encode_prelude_size(code + n, 1 + c.n_pos, n_cell);
        for (uint32_t i = 0; i <= c.n_pos; ++i) {
            code[n++] = 0; // name and parameter names: qstr table entry 0
        }
        if (n_cell != 0) {
            code[n++] = c.cell;
        }
        code[n++] = KR_BC_LOAD_CONST_NONE;
        code[n++] = KR_BC_RETURN_VALUE;
        static uint16_t qstrs[1];
        qstrs[0] = uint16_t(qstr_from_str("a"));
        static kr_module_context_t context;
        context.module.globals = kr_obj_from_ptr(&kr_state_ctx.vm.dict_main);
        context.constants.qstr_table = qstrs;
        kr_obj_t fun = kr_obj_new_fun_bc(nullptr, code, &context, nullptr);
        kr_obj_t args[4] = {kr_obj_new_small_int(1), kr_obj_new_small_int(2), kr_obj_new_small_int(3),
                            kr_obj_new_small_int(4)};
        if (c.n_kw != 0) {
            args[c.n_args] = kr_obj_new_qstr(qstrs[0]);
        }
        EXPECT_EQ(ObjEnv::raised_type([&] { kr_call_function_n_kw(fun, c.n_args, c.n_kw, args); }),
                  &kr_type_RuntimeError)
            << "n_state " << c.n_state << " n_pos " << c.n_pos << " cell " << int(c.cell);
        EXPECT_EQ(kr_state_ctx.thread.pystack_cur, pystack);
    }
}

TEST_F(Vm, FrameStackExhaustionIsRuntimeErrorAndTheFrameStackIsRewound) {
    uint8_t *before = kr_state_ctx.thread.pystack_cur;
    ObjEnv::raised_t r = exec("def f(n):\n    return f(n + 1)\nf(0)\n");
    EXPECT_EQ(r.type(), &kr_type_RuntimeError);
    EXPECT_EQ(kr_state_ctx.thread.pystack_cur, before);
    // The interpreter is usable afterwards.
    ASSERT_EQ(exec("def g(n):\n    return n * 2\nz = g(21)\n").exc, KR_OBJ_NULL);
    EXPECT_EQ(global("z"), kr_obj_new_small_int(42));
}

TEST_F(Vm, ProtectedCallSwallowsTheException) {
    ASSERT_EQ(exec("def bad(x):\n    return x // 0\ndef good(x):\n    return x + 1\n").exc, KR_OBJ_NULL);
    kr_obj_t r = KR_OBJ_SENTINEL;
    EXPECT_EQ(run([&] { r = kr_call_function_1_protected(global("bad"), kr_obj_new_small_int(1)); }).exc,
              KR_OBJ_NULL);
    EXPECT_EQ(r, KR_OBJ_NULL);
    EXPECT_EQ(run([&] { r = kr_call_function_1_protected(global("good"), kr_obj_new_small_int(1)); }).exc,
              KR_OBJ_NULL);
    EXPECT_EQ(r, kr_obj_new_small_int(2));
}

TEST_F(Vm, NamespacesAreRestoredWhenExecutionRaises) {
    kr_obj_dict_t *g = kr_globals_get();
    kr_obj_dict_t other;
    kr_obj_dict_init(&other, 0);
    ObjEnv::raised_t r = run([&] {
        const char *src = "1 // 0\n";
        kr_lexer_t *lex = kr_lexer_new_from_str_len(qstr_from_str("t.py"), src, strlen(src), 0);
        kr_parse_compile_execute(lex, KR_PARSE_FILE_INPUT, &other, &other);
    });
    EXPECT_EQ(r.type(), &kr_type_ZeroDivisionError);
    EXPECT_EQ(kr_globals_get(), g);
    EXPECT_EQ(kr_locals_get(), g);
}

} // namespace
