// A whole interpreter for tests that run Python source: the machine-stack
// limit taken from the calling thread, a frame stack and a heap in static
// storage, and print() captured into a string. Include it from one test
// program only: it defines the program's stdout sink.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "thread_stack.h"

namespace vm_fixture {

inline std::string g_out;
inline void out_sink(void *, const char *str, size_t len) { g_out.append(str, len); }

} // namespace vm_fixture

// print() writes here in this test program.
extern const kr_print_t kr_sys_stdout_print;
const kr_print_t kr_sys_stdout_print = {nullptr, vm_fixture::out_sink};

namespace vm_fixture {

// Starts an interpreter on [heap] with [pystack] as its frame stack.
inline void start(byte *heap, size_t heap_bytes, byte *pystack, size_t pystack_bytes) {
    size_t size = use_thread_stack();
    kr_stack_set_limit(size - 256 * 1024);
    kr_pystack_init(pystack, pystack + pystack_bytes);
    gc_init(heap, heap + heap_bytes);
    kr_state_ctx.thread.nlr_top = nullptr;
    kr_init();
    g_out.clear();
}

inline void stop() {
    qstr_reset();
    gc_deinit();
}

// Compiles [src] as the module "t.py" and runs it; raises what it raises.
inline void exec_module(const std::string &src) {
    qstr file = qstr_from_str("t.py");
    kr_lexer_t *lex = kr_lexer_new_from_str_len(file, src.data(), src.size(), 0);
    kr_parse_tree_t tree = kr_parse(lex, KR_PARSE_FILE_INPUT);
    kr_call_function_0(kr_compile(&tree, file, false));
}

// Runs [body]; returns what was printed, followed by "EXC <printed
// exception>" when it raised.
template <typename F> std::string capture(F body) {
    g_out.clear();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        body();
        nlr_pop();
    } else {
        kr_print_t p = {nullptr, out_sink};
        g_out += "EXC ";
        kr_obj_print_helper(&p, kr_obj_from_ptr(nlr.ret_val), PRINT_EXC);
        g_out += "\n";
    }
    return g_out;
}

// Runs [src] as a module, as capture() reports it.
inline std::string run(const std::string &src) {
    return capture([&] { exec_module(src); });
}

// The exception type [body] raises, or null.
template <typename F> const kr_obj_type_t *raised(F body) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        body();
        nlr_pop();
        return nullptr;
    }
    return kr_obj_get_type(kr_obj_from_ptr(nlr.ret_val));
}

} // namespace vm_fixture
