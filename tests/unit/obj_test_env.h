// What the object-layer tests need: a heap of their own, the machine-stack
// bounds for the collector, interned strings reset per test, and a way to
// run code that may raise and learn what it raised.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "thread_stack.h"

namespace ObjEnv {

inline constexpr size_t HEAP = 1024 * 1024;
alignas(16) inline byte heap_area[HEAP];

inline void set_stack_top() {
    // The collector scans from the current stack pointer up to here.
    size_t size = use_thread_stack();
    kr_stack_set_limit(size - 64 * 1024);
}

inline void start(size_t heap_bytes = HEAP) {
    set_stack_top();
    gc_init(heap_area, heap_area + heap_bytes);
    qstr_init();
}

inline void stop() {
    qstr_reset();
    gc_deinit();
}

// What a call raised: null when it returned.
struct raised_t {
    kr_obj_t exc = KR_OBJ_NULL;
    const kr_obj_type_t *type() const { return exc == KR_OBJ_NULL ? nullptr : kr_obj_get_type(exc); }
};

template <typename F> raised_t run(F &&fn) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn();
        nlr_pop();
        return {};
    }
    return {reinterpret_cast<kr_obj_t>(nlr.ret_val)};
}

template <typename F> const kr_obj_type_t *raised_type(F &&fn) { return run(fn).type(); }

// An object printed into a std::string.
inline void string_sink(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }
inline std::string printed(kr_obj_t o, kr_print_kind_t kind) {
    std::string out;
    kr_print_t print = {&out, string_sink};
    kr_obj_print_helper(&print, o, kind);
    return out;
}

class Test : public ::testing::Test {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
};

} // namespace ObjEnv
