// Operating-system error codes become OSError with the positive code, after
// a line naming the code on the kernel console.
#include "port/supervisor/port.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/obj.h"
#include "py/gc.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Runs raise_zephyr_error with standard error captured and an nlr buffer in place, then checks
// both effects of the call. raise_of gathers them into one Raised value: whether control jumped,
// what was printed, and the exception object, which stays KR_OBJ_NULL when the call simply
// returned. The fixture sets up a heap before raise_of runs and drops it only after the checks,
// since the exception is read after the jump.
struct Raised {
    bool raised;
    std::string console;
    kr_obj_t exception;
};

Raised raise_of(int err) {
    testing::internal::CaptureStderr();
    nlr_buf_t nlr;
    Raised r{false, "", KR_OBJ_NULL};
    if (nlr_push(&nlr) == 0) {
        raise_zephyr_error(err);
        // Only the normal return unlinks the buffer here; a jump has already taken it off the
        // chain.
        nlr_pop();
    } else {
        r.raised = true;
        r.exception = (kr_obj_t)nlr.ret_val;
    }
    r.console = testing::internal::GetCapturedStderr();
    return r;
}

// The exception lives on a heap of its own for the test.
class ZephyrError : public ::testing::Test {
  protected:
    alignas(16) static inline uint8_t heap[16384];
    void SetUp() override { gc_init(heap, heap + sizeof heap); }
    void TearDown() override { gc_deinit(); }
};

TEST_F(ZephyrError, NamedUnnamedAndZero) {
    struct Case {
        int err;
        const char *line;
    };
    for (Case c : {Case{-22, "EINVAL\n"}, Case{-5, "EIO\n"}, Case{-88, "ENOSYS\n"}, Case{-134, "ENOTSUP\n"},
                   Case{-7, "Zephyr error -7\n"}, Case{-116, "Zephyr error -116\n"}}) {
        Raised r = raise_of(c.err);
        ASSERT_TRUE(r.raised) << c.err;
        EXPECT_EQ(r.console, c.line);
        ASSERT_EQ(kr_obj_get_type(r.exception), &kr_type_OSError);
        kr_obj_exception_t *exc = kr_obj_exception_get_native(r.exception);
        ASSERT_EQ(kr_obj_exception_n_args(exc), 1u);
        EXPECT_EQ(kr_obj_exception_arg(exc, 0), kr_obj_new_small_int(-c.err));
    }
    Raised none = raise_of(0);
    EXPECT_FALSE(none.raised);
    EXPECT_EQ(none.console, "");
}

} // namespace
