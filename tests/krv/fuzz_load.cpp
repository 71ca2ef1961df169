// Fuzz target over the compiled-module loader: any byte string must load or
// raise one of the loader's errors (ValueError for a malformed file,
// MemoryError, RuntimeError for nesting past the machine stack), never
// crash. Whatever loads must list cleanly with the disassembler (which reads
// the blocks without bounds checks of its own), save to a file that loads
// again, and run to its end or to a Python exception (a run that loops is
// interrupted, then abandoned). The entry point has the usual
// fuzzing-engine signature.
#include <cstddef>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>

#include "parse_test_env.h"
#include "py/persistentcode.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/showbc.h"

// print() of the programs run goes nowhere.
extern const kr_print_t kr_sys_stdout_print;
const kr_print_t kr_sys_stdout_print = {nullptr, [](void *, const char *, size_t) {}};

namespace {

ParseTestEnv *env;
unsigned runs_since_reset;
alignas(16) byte pystack[64 * 1024];

// A run polls at least once per loop: after this many it is interrupted,
// and after twice as many (its handlers swallowing the interrupt) abandoned.
constexpr unsigned POLLS_BEFORE_INTERRUPT = 5000;
unsigned polls;
bool polling;
jmp_buf abandon;

void start_runtime() {
    kr_pystack_init(pystack, pystack + sizeof pystack);
    kr_state_ctx.thread.nlr_top = nullptr;
    kr_state_ctx.thread.nlr_jump_callback_top = nullptr;
    kr_init();
}

} // namespace

void background_callback_run_all() {
    if (!polling) {
        return;
    }
    if (++polls == POLLS_BEFORE_INTERRUPT) {
        kr_sched_keyboard_interrupt();
    } else if (polls >= 2 * POLLS_BEFORE_INTERRUPT) {
        polling = false;
        longjmp(abandon, 1);
    }
}

namespace {

// Runs a loaded module; false when the run was abandoned (the runtime must
// then start again).
__attribute__((noinline)) bool run(const kr_compiled_module_t *cm) {
    kr_obj_dict_t *globals = kr_obj_to_ptr<kr_obj_dict_t>(kr_obj_new_dict(4));
    polls = 0;
    polling = true;
    if (setjmp(abandon) != 0) {
        kr_state_ctx.thread.kr_pending_exception = KR_OBJ_NULL;
        return false;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_compiled_module_exec(cm, globals);
        nlr_pop();
    }
    polling = false;
    kr_state_ctx.thread.kr_pending_exception = KR_OBJ_NULL;
    return true;
}

void discard(void *, const char *, size_t) {}
void append(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

bool expected_exception(kr_obj_t exc) {
    const kr_obj_type_t *t = kr_obj_get_type(exc);
    return t == &kr_type_ValueError || t == &kr_type_MemoryError || t == &kr_type_RuntimeError;
}

[[noreturn]] void fail(const char *stage, kr_obj_t exc) {
    kr_print_t err = {nullptr, [](void *, const char *str, size_t len) { fwrite(str, 1, len, stderr); }};
    kr_printf(&err, "%s raised ", stage);
    kr_obj_print_helper(&err, exc, PRINT_REPR);
    kr_printf(&err, "\n");
    __builtin_trap();
}

kr_compiled_module_t load(const uint8_t *data, size_t size) {
    kr_compiled_module_t cm = {kr_compiled_module_new_context(&kr_state_ctx.vm.dict_main), nullptr};
    kr_raw_code_load_mem(data, size, &cm);
    return cm;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (env == nullptr) {
        env = new ParseTestEnv();
        start_runtime();
    }
    // Interned names pile up across inputs; start afresh now and then.
    if (++runs_since_reset == 500) {
        runs_since_reset = 0;
        env->restart_with_heap(ParseTestEnv::HEAP_SIZE);
        start_runtime();
    }
    kr_compiled_module_t cm;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        cm = load(data, size);
        nlr_pop();
    } else {
        if (!expected_exception(kr_obj_from_ptr(nlr.ret_val))) {
            fail("load", kr_obj_from_ptr(nlr.ret_val));
        }
        gc_collect();
        return 0;
    }
    std::string again;
    if (nlr_push(&nlr) == 0) {
        kr_print_t p = {nullptr, discard};
        kr_bytecode_print(&p, cm.rc, &cm.context->constants);
        kr_print_t out = {&again, append};
        kr_raw_code_save(&cm, &out);
        load(reinterpret_cast<const uint8_t *>(again.data()), again.size());
        nlr_pop();
    } else {
        fail("listing, saving or loading the saved file", kr_obj_from_ptr(nlr.ret_val));
    }
    if (!run(&cm)) {
        runs_since_reset = 0;
        env->restart_with_heap(ParseTestEnv::HEAP_SIZE);
        start_runtime();
    }
    gc_collect();
    return 0;
}
