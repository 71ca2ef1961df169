// The report of an exception as the console shows it: the exception it
// chains to (with that one's own report), the traceback entries and the
// exception itself. Printing a report allocates nothing and never raises on
// account of the exception: chains that loop are printed once, values in
// __cause__ or __context__ that are not exceptions are skipped.
#include "py/fatal.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

// A chained exception deeper than the machine stack can follow is left out
// of the report rather than overflowing the stack: each level of the chain
// is one nested report, and the reserve leaves room for printing the
// deepest one (the stack check of printing would raise otherwise).
constexpr size_t kChainStackReserve = 2048;

bool room_for_nested_report() {
    return kr_stack_usage() + kChainStackReserve < kr_state_ctx.thread.stack_limit;
}

// The exception in [attr] of [exc], or null: a failing load, a method or a
// value that is not an exception all count as nothing.
kr_obj_t chained(kr_obj_t exc, qstr attr) {
    kr_obj_t dest[2];
    kr_load_method_protected(exc, attr, dest, true);
    if (dest[0] == KR_OBJ_NULL || dest[1] != KR_OBJ_NULL || dest[0] == kr_const_none) {
        return KR_OBJ_NULL;
    }
    return dest[0];
}

void print_entry(const kr_print_t *print, const size_t *entry) {
    kr_cprintf(print, KR_ERROR_TEXT("  File \"%q\", line %d"), qstr(entry[0]), int(entry[1]));
    if (entry[2] != 0) {
        kr_cprintf(print, KR_ERROR_TEXT(", in %q\n"), qstr(entry[2]));
    } else {
        kr_print_str(print, "\n");
    }
}

void print_traceback(const kr_print_t *print, kr_obj_t exc, kr_int_t limit) {
    size_t n;
    size_t *values;
    kr_obj_exception_get_traceback(exc, &n, &values);
    if (n == 0) {
        return;
    }
    KR_ASSERT(n % 3 == 0);
    kr_cprintf(print, KR_ERROR_TEXT("Traceback (most recent call last):\n"));
    const size_t entries = n / 3;
    // Entries are stored innermost first.
    if (limit < 0) {
        size_t count = size_t(-(limit + 1)) + 1;
        count = count < entries ? count : entries;
        for (size_t i = 0; i < count; ++i) {
            print_entry(print, &values[3 * i]);
        }
        return;
    }
    size_t count = entries;
    if (limit > 0 && size_t(limit) < entries) {
        count = size_t(limit);
    }
    for (size_t i = 0; i < count; ++i) {
        print_entry(print, &values[3 * (entries - 1 - i)]);
    }
}

// While an exception's report is being printed it is marked, so that a
// chain leading back to it stops there; a sink that raises on the way
// leaves the mark as it found it.
struct mark_node_t {
    nlr_jump_callback_node_t callback;
    kr_obj_exception_t *exc;
    bool was_marked;
};

void restore_mark(void *ctx) {
    mark_node_t *node = static_cast<mark_node_t *>(ctx);
    node->exc->marked = node->was_marked;
}

} // namespace

void kr_obj_print_exception_report(const kr_print_t *print, kr_obj_t exc, kr_int_t limit, bool entries) {
    if (kr_obj_is_exception_instance(exc)) {
        kr_obj_exception_t *native = kr_obj_exception_get_native(exc);
        mark_node_t mark;
        mark.exc = native;
        mark.was_marked = native->marked;
        native->marked = true;
        nlr_push_jump_callback(&mark.callback, restore_mark);
        kr_rom_error_text_t msg;
        kr_obj_t link = native->suppress_context ? KR_OBJ_NULL : chained(exc, KR_QSTR___context__);
        if (link == KR_OBJ_NULL) {
            link = chained(exc, KR_QSTR___cause__);
            msg = KR_ERROR_TEXT("The above exception was the direct cause of the following exception:");
        } else {
            msg = KR_ERROR_TEXT("During handling of the above exception, another exception occurred:");
        }
        if (link != KR_OBJ_NULL && kr_obj_is_exception_instance(link)) {
            kr_obj_exception_t *link_native = kr_obj_exception_get_native(link);
            if (!link_native->marked && room_for_nested_report()) {
                kr_obj_print_exception_report(print, link, limit, entries);
                kr_print_str(print, "\n");
                kr_cprintf(print, msg);
                kr_print_str(print, "\n\n");
            }
        }
        if (entries) {
            print_traceback(print, exc, limit);
        }
        nlr_pop_jump_callback(true);
    }
    kr_obj_print_helper(print, exc, PRINT_EXC);
    kr_print_str(print, "\n");
}

void kr_obj_print_exception_with_limit(const kr_print_t *print, kr_obj_t exc, kr_int_t limit) {
    kr_obj_print_exception_report(print, exc, limit, true);
}

void kr_obj_print_exception(const kr_print_t *print, kr_obj_t exc) { kr_obj_print_exception_report(print, exc, 0, true); }
