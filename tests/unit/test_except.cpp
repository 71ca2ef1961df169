// Exception reports and error numbers below the Python level: what the
// programs of tests/py cannot reach (buffer sizes of the errno texts, a
// print sink that raises half-way, chains deeper than the machine stack, a
// message that cannot grow).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "obj_test_env.h"
#include "port/supervisor/port.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

using ObjEnv::printed;
using ObjEnv::string_sink;

class Except : public ObjEnv::Test {};

std::string report(kr_obj_t exc, kr_int_t limit = 0) {
    std::string out;
    kr_print_t print = {&out, string_sink};
    kr_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

kr_obj_t small(kr_int_t v) { return kr_obj_new_small_int(v); }

TEST_F(Except, ErrnoNamesAndTexts) {
    EXPECT_STREQ(qstr_str(kr_errno_to_str(small(2))), "ENOENT");
    EXPECT_STREQ(qstr_str(kr_errno_to_str(small(128))), "ENOTCONN");
    EXPECT_EQ(kr_errno_to_str(small(3)), KR_QSTR_);
    EXPECT_EQ(kr_errno_to_str(kr_const_none), KR_QSTR_);

    struct {
        kr_int_t errno_;
        size_t buf_len;
        const char *want; // null: no text
    } cases[] = {
        {2, 50, "No such file or directory"},
        {2, 26, "No such file or directory"}, // exactly the text and its NUL
        {2, 25, "ENOENT"},                    // one byte short: the name instead
        {2, 0, "ENOENT"},
        {30, 50, "Read-only file system"},
        {9, 50, "EBADF"}, // no description: the name
        {999, 50, nullptr},
        {-2, 50, nullptr},
    };
    for (const auto &c : cases) {
        char buf[64];
        std::memset(buf, 'x', sizeof(buf));
        const char *text = kr_common_errno_to_str(small(c.errno_), buf, c.buf_len);
        if (c.want == nullptr) {
            EXPECT_EQ(text, nullptr) << c.errno_;
        } else {
            ASSERT_NE(text, nullptr) << c.errno_;
            EXPECT_STREQ(text, c.want) << c.errno_ << " in " << c.buf_len;
        }
        // Nothing is written beyond the room given.
        for (size_t i = c.buf_len; i < sizeof(buf); ++i) {
            ASSERT_EQ(buf[i], 'x') << c.errno_ << " in " << c.buf_len;
        }
    }
    kr_obj_t not_small = kr_obj_new_qstr(KR_QSTR_errno);
    char buf[50];
    EXPECT_EQ(kr_common_errno_to_str(not_small, buf, sizeof(buf)), nullptr);
}

// A report whose traceback is three entries, innermost "c", outermost "a".
kr_obj_t with_entries(const kr_obj_type_t *type) {
    kr_obj_t e = kr_obj_new_exception(type);
    kr_obj_exception_add_traceback(e, KR_QSTR_main, 30, KR_QSTR_read);
    kr_obj_exception_add_traceback(e, KR_QSTR_main, 20, KR_QSTR_write);
    kr_obj_exception_add_traceback(e, KR_QSTR_main, 10, 0);
    return e;
}

TEST_F(Except, ReportLimits) {
    kr_obj_t e = with_entries(&kr_type_KeyError);
    const std::string head = "Traceback (most recent call last):\n";
    const std::string a = "  File \"main\", line 10\n";
    const std::string b = "  File \"main\", line 20, in write\n";
    const std::string c = "  File \"main\", line 30, in read\n";
    const std::string tail = "KeyError: \n";
    struct {
        kr_int_t limit;
        std::string want;
    } cases[] = {
        {0, head + a + b + c + tail},  {1, head + a + tail},     {2, head + a + b + tail},
        {3, head + a + b + c + tail},  {7, head + a + b + c + tail}, {-1, head + c + tail},
        {-2, head + c + b + tail},     {-9, head + c + b + a + tail},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(report(e, k.limit), k.want) << k.limit;
    }
    EXPECT_EQ(report(kr_obj_new_exception(&kr_type_KeyError)), tail);
}

TEST_F(Except, ChainChoiceAndMessages) {
    kr_obj_t cause = with_entries(&kr_type_IndexError);
    kr_obj_t context = kr_obj_new_exception(&kr_type_KeyError);
    kr_obj_t e = kr_obj_new_exception(&kr_type_ValueError);
    kr_obj_exception_t *n = kr_obj_exception_get_native(e);
    n->context = kr_obj_exception_get_native(context);
    std::string r = report(e);
    EXPECT_EQ(r, "KeyError: \n\nDuring handling of the above exception, another exception occurred:\n\nValueError: \n");
    // A cause wins once the context is suppressed.
    n->cause = kr_obj_exception_get_native(cause);
    n->suppress_context = true;
    r = report(e);
    EXPECT_EQ(count(r, "direct cause"), 1u) << r;
    EXPECT_EQ(count(r, "During handling"), 0u) << r;
    EXPECT_EQ(r.find("IndexError"), r.rfind("IndexError")) << r;
    // Without a cause a suppressed context leaves the exception alone.
    n->cause = nullptr;
    EXPECT_EQ(report(e), "ValueError: \n");
    // The chained report has the same limit.
    n->cause = kr_obj_exception_get_native(cause);
    r = report(e, 1);
    EXPECT_EQ(count(r, "  File"), 1u) << r;
}

// A sink that raises OSError once [budget] bytes have been written.
struct failing_sink_t {
    std::string out;
    size_t budget;
};
void failing_strn(void *data, const char *str, size_t len) {
    auto *s = static_cast<failing_sink_t *>(data);
    if (s->out.size() + len > s->budget) {
        kr_raise_OSError(5);
    }
    s->out.append(str, len);
}

TEST_F(Except, SinkThatRaisesLeavesNoMarks) {
    // a <-> b: a cycle of contexts, printed once each.
    kr_obj_t a = with_entries(&kr_type_ValueError);
    kr_obj_t b = with_entries(&kr_type_KeyError);
    kr_obj_exception_get_native(a)->context = kr_obj_exception_get_native(b);
    kr_obj_exception_get_native(b)->context = kr_obj_exception_get_native(a);
    const std::string whole = report(a);
    EXPECT_EQ(count(whole, "During handling"), 1u) << whole;
    for (size_t budget = 0; budget < whole.size(); budget += 7) {
        failing_sink_t sink{{}, budget};
        kr_print_t print = {&sink, failing_strn};
        ObjEnv::raised_t r = ObjEnv::run([&] { kr_obj_print_exception(&print, a); });
        ASSERT_EQ(r.type(), &kr_type_OSError) << budget;
        EXPECT_EQ(sink.out, whole.substr(0, sink.out.size()));
        EXPECT_FALSE(kr_obj_exception_get_native(a)->marked) << budget;
        EXPECT_FALSE(kr_obj_exception_get_native(b)->marked) << budget;
        ASSERT_EQ(report(a), whole) << budget;
    }
}

TEST_F(Except, ChainDeeperThanTheStackIsCut) {
    // Each exception's context is the one made before it.
    const size_t n = 5000;
    kr_obj_t e = kr_obj_new_exception(&kr_type_IndexError);
    for (size_t i = 1; i < n; ++i) {
        kr_obj_t next = kr_obj_new_exception(i + 1 == n ? &kr_type_ValueError : &kr_type_KeyError);
        kr_obj_exception_get_native(next)->context = kr_obj_exception_get_native(e);
        e = next;
    }
    const size_t limit = kr_state_ctx.thread.stack_limit;
    kr_stack_set_limit(kr_stack_usage() + 32 * 1024);
    std::string r = report(e);
    kr_stack_set_limit(limit);
    // Some of the chain is left out, the exception itself is not.
    const size_t shown = count(r, "During handling");
    EXPECT_GT(shown, 10u);
    EXPECT_LT(shown, n - 1);
    EXPECT_TRUE(r.size() > 12 && r.compare(r.size() - 13, 13, "ValueError: \n") == 0) << r.substr(r.size() - 40);
    // With the whole stack the whole chain is reported.
    r = report(e);
    EXPECT_EQ(count(r, "During handling"), n - 1);
}

// Takes the whole outer heap, so that the heap cannot grow into it.
struct OuterHeapHog {
    std::vector<void *> blocks;
    OuterHeapHog() {
        for (size_t n = port_heap_get_largest_free_size(); n >= 64;) {
            void *p = port_malloc(n, false);
            if (p == nullptr) {
                n /= 2;
            } else {
                blocks.push_back(p);
            }
        }
    }
    ~OuterHeapHog() {
        for (void *p : blocks) {
            port_free(p);
        }
    }
};

TEST_F(Except, MessageThatCannotGrowIsCut) {
    // Fill the heap with single blocks held by one root array, then open
    // holes for what making the exception takes (in first-fit order: its str
    // record, the first text buffer, the exception and the argument tuple),
    // and none that its text could grow into.
    ObjEnv::stop();
    ObjEnv::start(64 * 1024);
    OuterHeapHog hog;
    const size_t room = 4096;
    void **volatile held = static_cast<void **>(gc_alloc(room * sizeof(void *), 0));
    ASSERT_NE(held, nullptr);
    size_t n = 0;
    while (n < room) {
        void *p = gc_alloc(GC_BYTES_PER_BLOCK, 0);
        if (p == nullptr) {
            break;
        }
        held[n++] = p;
    }
    ASSERT_LT(n, room) << "the heap did not fill";
    // Four holes in ascending addresses, the third two blocks wide.
    const size_t at[] = {n / 2, n / 2 + 4, n / 2 + 8, n / 2 + 9, n / 2 + 12};
    for (size_t i = 1; i < sizeof(at) / sizeof(at[0]); ++i) {
        ASSERT_LT(held[at[i - 1]], held[at[i]]);
    }
    ASSERT_EQ(static_cast<byte *>(held[at[3]]), static_cast<byte *>(held[at[2]]) + GC_BYTES_PER_BLOCK);
    for (size_t i : at) {
        gc_free(held[i]);
        held[i] = nullptr;
    }

    std::string text(200, 'm');
    ObjEnv::raised_t r = ObjEnv::run([&] { kr_raise_msg_str(&kr_type_ValueError, text.c_str()); });
    ASSERT_EQ(r.type(), &kr_type_ValueError);
    EXPECT_NE(r.exc, KR_OBJ_FROM_PTR(&kr_state_ctx.vm.kr_emergency_exception_obj));
    kr_obj_exception_t *exc = kr_obj_exception_get_native(r.exc);
    ASSERT_EQ(kr_obj_exception_n_args(exc), 1u);
    const std::string msg = printed(r.exc, PRINT_STR);
    EXPECT_FALSE(msg.empty());
    EXPECT_LT(msg.size(), text.size());
    EXPECT_EQ(msg, text.substr(0, msg.size()));
    const kr_obj_str_t *s = kr_obj_to_ptr<const kr_obj_str_t>(kr_obj_exception_arg(exc, 0));
    EXPECT_EQ(s->len, msg.size());
    EXPECT_EQ(s->data[s->len], 0) << "the kept text is terminated";
    EXPECT_EQ(s->hash, qstr_compute_hash(s->data, s->len));
    held[0] = nullptr; // the root stays live up to here
}

} // namespace
