// Fuzz target over lexer, parser and compiler: any byte string must give
// compiled code or a Python exception (SyntaxError, IndentationError,
// NotImplementedError, MemoryError, RuntimeError), never a crash, a hang or a broken heap.
// The entry point has the usual fuzzing-engine signature.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>

#include "parse_test_env.h"
#include "py/compile.h"
#include "py/showbc.h"

namespace {

ParseTestEnv *env;
unsigned runs_since_reset;

void discard(void *, const char *, size_t) {}

void append(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

// Every raised object must be an exception of the kinds compiling can raise,
// and never the compiler's report of its own broken invariant.
bool expected_exception(kr_obj_t exc) {
    const kr_obj_type_t *t = kr_obj_get_type(exc);
    if (t == &kr_type_RuntimeError) {
        std::string text;
        kr_print_t p = {&text, append};
        kr_obj_print_helper(&p, exc, PRINT_EXC);
        return text.find("internal compiler error") == std::string::npos;
    }
    // Named unicode escapes (\N{...}) are not supported.
    return t == &kr_type_SyntaxError || t == &kr_type_IndentationError || t == &kr_type_MemoryError ||
           t == &kr_type_NotImplementedError;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (env == nullptr) {
        env = new ParseTestEnv();
    }
    // Interned names pile up across inputs; start afresh now and then.
    if (++runs_since_reset == 500) {
        runs_since_reset = 0;
        qstr_reset();
        gc_deinit();
        gc_init(ParseTestEnv::heap_area, ParseTestEnv::heap_area + ParseTestEnv::HEAP_SIZE);
        qstr_init();
    }
    for (int kind = 0; kind < 3; ++kind) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            qstr file = qstr_from_str("fuzz.py");
            kr_lexer_t *lex = kr_lexer_new_from_str_len(file, reinterpret_cast<const char *>(data), size, 0);
            kr_parse_tree_t tree = kr_parse(lex, static_cast<kr_parse_input_kind_t>(kind));
            kr_module_context_t ctx = {};
            kr_raw_code_t *rc = kr_compile_to_raw_code(&tree, file, kind == KR_PARSE_SINGLE_INPUT, &ctx);
            // The listing walks every instruction: it must decode cleanly.
            kr_print_t p = {nullptr, discard};
            kr_bytecode_print(&p, rc, &ctx.constants);
            nlr_pop();
        } else if (!expected_exception(reinterpret_cast<kr_obj_t>(nlr.ret_val))) {
            kr_print_t err = {nullptr, [](void *, const char *str, size_t len) { fwrite(str, 1, len, stderr); }};
            kr_printf(&err, "input kind %d raised ", kind);
            kr_obj_print_helper(&err, reinterpret_cast<kr_obj_t>(nlr.ret_val), PRINT_REPR);
            kr_printf(&err, "\n");
            __builtin_trap();
        }
    }
    gc_collect();
    return 0;
}
