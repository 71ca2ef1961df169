// Non-local return and the machine-stack limit: handlers, re-raising,
// unwind callbacks, frame-stack rewinding and RuntimeError on deep native
// recursion.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

int token_a, token_b; // addresses used as jump values

// Only for jump values that point at an object record. The tokens above are plain ints, so reading
// a type through them would be meaningless.
const kr_obj_type_t *type_of(void *exc) { return static_cast<kr_obj_base_t *>(exc)->type; }

// Each level keeps its own frame because inlining is off, so the jump has real frames to cross.
// With a null val nothing is raised and each level above the deepest increments *reached on the
// way back, so reached may be null only when val is not.
__attribute__((noinline)) void raise_at_depth(int depth, void *val, int *reached) {
    if (depth > 0) {
        raise_at_depth(depth - 1, val, reached);
        ++*reached; // never runs: the jump skips every frame
    } else if (val != nullptr) {
        nlr_jump(val);
    }
}

TEST(Nlr, JumpFromThreeFramesDeepLandsInHandler) {
    // The chain is compared with what it was on entry, not with null, so the test does not depend
    // on which handlers already surround it.
    nlr_buf_t *outer = kr_state_ctx.thread.nlr_top;
    int after_raise = 0;
    nlr_buf_t nlr;
    // nlr_push returns 0 when it registers the handler and returns a second time, non-zero, when a
    // jump lands, so the else branch is the handler.
    if (nlr_push(&nlr) == 0) {
        raise_at_depth(3, &token_a, &after_raise);
        FAIL() << "raise returned";
    } else {
        EXPECT_EQ(nlr.ret_val, &token_a);
        EXPECT_EQ(after_raise, 0);
        EXPECT_EQ(kr_state_ctx.thread.nlr_top, outer) << "the landing handler is already unlinked";
    }
}

TEST(Nlr, NormalPathPopsTheHandler) {
    nlr_buf_t *outer = kr_state_ctx.thread.nlr_top;
    nlr_buf_t nlr;
    volatile int ran = 0;
    if (nlr_push(&nlr) == 0) {
        EXPECT_EQ(kr_state_ctx.thread.nlr_top, &nlr);
        ran = 1;
        // The normal path must unlink the handler itself. The buffer lives in this frame, and
        // nlr_top would otherwise point at a dead frame after the return.
        nlr_pop();
    } else {
        FAIL() << "nothing was raised";
    }
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(kr_state_ctx.thread.nlr_top, outer);
}

// On landing, the inner handler is already off the chain, so the second nlr_jump goes to the
// caller's handler and not back into this one. The log gets 1 if the value arrived unchanged and
// -1 if not.
__attribute__((noinline)) void catch_and_reraise(void *val, std::vector<int> *log) {
    nlr_buf_t inner;
    if (nlr_push(&inner) == 0) {
        raise_at_depth(2, val, nullptr);
        nlr_pop();
    } else {
        log->push_back(inner.ret_val == val ? 1 : -1);
        nlr_jump(inner.ret_val);
    }
}

TEST(Nlr, NestedHandlerReraisesToTheOuterOne) {
    std::vector<int> log;
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        catch_and_reraise(&token_b, &log);
        FAIL() << "re-raise returned";
    } else {
        log.push_back(outer.ret_val == &token_b ? 2 : -2);
    }
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

// The raise never returns, so there is no nlr_pop here; each landing has to unlink its own
// handler. Depths run from 0 to 4, and one handler or stack byte left behind in any of the 1000
// rounds would show in the final comparison.
TEST(Nlr, ManyRaisesLeaveTheChainAndStackBalanced) {
    nlr_buf_t *before = kr_state_ctx.thread.nlr_top;
    size_t usage = kr_stack_usage();
    for (int i = 0; i < 1000; i++) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            raise_at_depth(i % 5, &token_a, nullptr);
        }
        ASSERT_EQ(nlr.ret_val, &token_a);
    }
    EXPECT_EQ(kr_state_ctx.thread.nlr_top, before);
    EXPECT_EQ(kr_stack_usage(), usage);
}

// Locals that do not change after nlr_push may be plain. One written between the push and the jump
// must be volatile, or the handler could read a stale register copy, the same rule as for setjmp.
TEST(Nlr, LocalsSetBeforeThePushAreIntactInTheHandler) {
    int a = 11, b = 22;
    volatile int changed = 1;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        changed = 2;
        raise_at_depth(1, &token_a, nullptr);
    }
    EXPECT_EQ(a + b, 33);
    EXPECT_EQ(changed, 2);
}

// --- unwind callbacks -------------------------------------------------------

struct logging_node_t {
    nlr_jump_callback_node_t node; // first, so the node is the record
    int id;
    std::vector<int> *log;
};

void log_callback(void *ctx) {
    auto *n = static_cast<logging_node_t *>(ctx);
    n->log->push_back(n->id);
}

// The node lives in this frame, so it has to leave the callback list before the frame does: the
// last line does it on a normal return, the jump on a raise. Called with id 1 and depth 2 it
// registers 1, 2 and 3 and then raises from the innermost frame.
__attribute__((noinline)) void register_and_recurse(int id, int depth, std::vector<int> *log) {
    logging_node_t n{{}, id, log};
    nlr_push_jump_callback(&n.node, log_callback);
    if (depth > 0) {
        register_and_recurse(id + 1, depth - 1, log);
    } else if (log != nullptr) {
        nlr_jump(&token_a);
    }
    nlr_pop_jump_callback(true);
}

TEST(NlrCallbacks, RunInnermostFirstExactlyOnceWhenAJumpPasses) {
    std::vector<int> log;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        register_and_recurse(1, 2, &log);
        nlr_pop();
    }
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(kr_state_ctx.thread.nlr_jump_callback_top, nullptr);
}

__attribute__((noinline)) void inner_handler_catches(std::vector<int> *log) {
    nlr_buf_t inner;
    if (nlr_push(&inner) == 0) {
        register_and_recurse(10, 0, log); // node 10 lies below the inner handler
        nlr_pop();
    }
    log->push_back(0);
}

// A landing runs just the nodes registered after its handler was pushed. Here 99 is registered
// first, then the handler, then 10, so the inner catch logs 10, the code after it logs 0, and 99
// waits for the pop that asks for it to run.
TEST(NlrCallbacks, ANodeOutsideTheHandlerIsLeftForItsOwner) {
    std::vector<int> log;
    logging_node_t outer_node{{}, 99, &log};
    nlr_push_jump_callback(&outer_node.node, log_callback);
    inner_handler_catches(&log);
    EXPECT_EQ(log, (std::vector<int>{10, 0})) << "the outer node must not run for the inner catch";
    EXPECT_EQ(kr_state_ctx.thread.nlr_jump_callback_top, &outer_node.node);
    nlr_pop_jump_callback(true);
    EXPECT_EQ(log, (std::vector<int>{10, 0, 99}));
    EXPECT_EQ(kr_state_ctx.thread.nlr_jump_callback_top, nullptr);
}

// The argument false unlinks the node without calling it, the counterpart of the true used
// elsewhere.
TEST(NlrCallbacks, PopWithoutRunningOnTheNormalPath) {
    std::vector<int> log;
    logging_node_t n{{}, 5, &log};
    nlr_push_jump_callback(&n.node, log_callback);
    nlr_pop_jump_callback(false);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(kr_state_ctx.thread.nlr_jump_callback_top, nullptr);
}

// --- frame stack -----------------------------------------------------------

class NlrPystack : public ::testing::Test {
protected:
    // The frame stack is global thread state, so every test starts by pointing it at its own empty
    // 256-byte region; the end pointer is one past the last byte.
    void SetUp() override { kr_pystack_init(region_, region_ + sizeof(region_)); }
    alignas(8) uint8_t region_[256];
};

// The cursor stands at 16 when the handler is pushed. The two requests move it on by 48 bytes, and
// the landing must put it back to 16 without any call to free.
TEST_F(NlrPystack, JumpReleasesFramesTakenInsideTheRegion) {
    void *kept = kr_pystack_alloc(16);
    uint8_t *cursor = kr_state_ctx.thread.pystack_cur;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_pystack_alloc(40);
        kr_pystack_alloc(8);
        nlr_jump(&token_a);
    }
    EXPECT_EQ(kr_state_ctx.thread.pystack_cur, cursor);
    kr_pystack_free(kept);
    EXPECT_EQ(kr_state_ctx.thread.pystack_cur, region_);
}

// One byte takes 8 and nine take 16, while a request for 0 takes nothing, so c is the cursor
// itself, 24 bytes into the region.
TEST_F(NlrPystack, AllocationRoundsToEightAndExhaustionRaises) {
    uint8_t *a = static_cast<uint8_t *>(kr_pystack_alloc(1));
    uint8_t *b = static_cast<uint8_t *>(kr_pystack_alloc(9));
    uint8_t *c = static_cast<uint8_t *>(kr_pystack_alloc(0));
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(c - b, 16);
    EXPECT_EQ(kr_state_ctx.thread.pystack_cur, c);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_pystack_alloc(sizeof(region_)); // more than is left
        FAIL() << "no error";
    } else {
        EXPECT_EQ(type_of(nlr.ret_val), &kr_type_RuntimeError);
    }
    EXPECT_EQ(kr_state_ctx.thread.pystack_cur, c) << "a failed request takes nothing";
    if (nlr_push(&nlr) == 0) {
        // Rounding this size up to a multiple of eight would wrap to 0 and look like a request
        // that fits, so the size needs refusing before it is trusted.
        kr_pystack_alloc(size_t(-4)); // would wrap around the address space
        FAIL() << "no error";
    }
    // Freeing b puts the cursor back to 8, which leaves 256 - 8 = 248 bytes.
    kr_pystack_free(b); // releases b and c
    EXPECT_EQ(kr_state_ctx.thread.pystack_cur, b);
    EXPECT_EQ(kr_pystack_alloc(sizeof(region_) - 8), b) << "exactly the rest fits";
}

// Only the first 8 bytes are in use, so the pointer at 64 is past the cursor. The death test runs
// in a child process, so the block is still allocated here and can be freed normally.
TEST_F(NlrPystack, FreeingOutsideTheUsedPartIsAnInternalFault) {
    void *a = kr_pystack_alloc(8);
    EXPECT_DEATH(kr_pystack_free(region_ + 64), "abort\\(\\)");
    kr_pystack_free(a);
}

// --- machine-stack limit ----------------------------------------------------

__attribute__((noinline)) int recurse_checked(int depth) {
    // The volatile array makes every level use at least 64 bytes of machine stack, which the
    // optimiser cannot drop.
    volatile char frame[64];
    frame[0] = char(depth);
    kr_cstack_check();
    if (depth == 0) {
        return frame[0];
    }
    // The last two terms cancel, so each level adds 1 and the result equals the starting depth: 20
    // gives 20.
    return recurse_checked(depth - 1) + 1 + frame[0] - char(depth); // frame stays live: no loop
}

class NlrStackLimit : public ::testing::Test {
protected:
    // Top and limit belong to the whole thread, so they are saved here and put back in TearDown;
    // later tests would otherwise run under the 16 KB limit.
    void SetUp() override {
        saved_top_ = kr_state_ctx.thread.stack_top;
        saved_limit_ = kr_state_ctx.thread.stack_limit;
        kr_stack_set_limit(16 * 1024);
    }
    void TearDown() override {
        kr_stack_set_top(saved_top_);
        kr_stack_set_limit(saved_limit_);
    }
    char *saved_top_;
    size_t saved_limit_;
};

// The limit counts from the test's own frame.
#define STACK_TOP_HERE() kr_stack_set_top(__builtin_frame_address(0))

// The position is taken inside the called function, whose frame lies below this one on a stack
// that grows downwards: lower than this frame, but by less than 512 bytes.
TEST_F(NlrStackLimit, InitTakesTheCurrentPosition) {
    kr_stack_ctrl_init();
    EXPECT_LT(kr_state_ctx.thread.stack_top, static_cast<char *>(__builtin_frame_address(0)));
    EXPECT_GT(kr_state_ctx.thread.stack_top + 512, static_cast<char *>(__builtin_frame_address(0)));
}

// 100000 levels of at least 64 bytes need over 6 MB, far beyond the 16 KB limit. The second round
// shows that a raise leaves the limit check in working order.
TEST_F(NlrStackLimit, DeepNativeRecursionRaisesRuntimeErrorAndCanContinue) {
    STACK_TOP_HERE();
    for (int round = 0; round < 2; round++) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            recurse_checked(100000);
            FAIL() << "the limit was never reached";
        } else {
            EXPECT_EQ(type_of(nlr.ret_val), &kr_type_RuntimeError);
        }
        EXPECT_LT(kr_stack_usage(), size_t(1024)) << "the jump unwound the recursion";
    }
    EXPECT_EQ(recurse_checked(20), 20) << "shallow recursion still works";
}

TEST_F(NlrStackLimit, UsageAtTheLimitRaises) {
    STACK_TOP_HERE();
    // The limit is set to exactly the present usage, so the check must already raise at the limit
    // and not only beyond it.
    kr_stack_set_limit(kr_stack_usage());
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_cstack_check();
        FAIL() << "no error at the limit";
    } else {
        EXPECT_EQ(type_of(nlr.ret_val), &kr_type_RuntimeError);
    }
    kr_stack_set_limit(16 * 1024);
    kr_cstack_check();
}

TEST(NlrRecursion, RecursionDepthErrorIsARuntimeError) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_raise_recursion_depth();
    }
    EXPECT_EQ(type_of(nlr.ret_val), &kr_type_RuntimeError);
}

// The block runs in a child process, so clearing nlr_top there leaves this process's chain alone.
// The empty pattern accepts any output; only the death counts.
TEST(NlrDeath, RaisingWithNoHandlerStopsTheBoard) {
    EXPECT_DEATH(
        {
            kr_state_ctx.thread.nlr_top = nullptr;
            nlr_jump(&token_a);
        },
        "");
}

} // namespace
