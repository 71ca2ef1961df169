// Fuzz target over the compiled-module loader: any byte string must load or
// raise one of the loader's errors (ValueError for a malformed file,
// MemoryError, RuntimeError for nesting past the machine stack), never
// crash. Whatever loads must list cleanly with the disassembler (which reads
// the blocks without bounds checks of its own) and save to a file that loads
// again. The entry point has the usual fuzzing-engine signature.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "parse_test_env.h"
#include "py/persistentcode.h"
#include "py/showbc.h"

namespace {

ParseTestEnv *env;
unsigned runs_since_reset;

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
    }
    // Interned names pile up across inputs; start afresh now and then.
    if (++runs_since_reset == 500) {
        runs_since_reset = 0;
        env->restart_with_heap(ParseTestEnv::HEAP_SIZE);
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
    gc_collect();
    return 0;
}
