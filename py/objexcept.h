// Exception objects and the built-in exception types. Exceptions travel by
// non-local jump; making one never raises: under memory exhaustion the
// message, the arguments or the object itself degrade to preallocated forms.
#pragma once
#include <cstdarg>

#include "py/obj.h"
#include "supervisor/shared/translate/translate.h"

struct kr_obj_tuple_t;

// Traceback: triples (file qstr, line, function qstr or 0), innermost first.
struct kr_obj_traceback_t {
    kr_obj_base_t base;
    uint16_t alloc; // words allocated
    uint16_t len;   // words used, a multiple of 3
    size_t *data;
};
static_assert(sizeof(kr_obj_traceback_t) == 3 * sizeof(void *));

struct kr_obj_exception_t {
    kr_obj_base_t base;
    kr_obj_tuple_t *args;           // the shared empty tuple when there are none
    kr_obj_traceback_t *traceback;  // kr_const_empty_traceback_obj when none
    kr_obj_exception_t *cause;      // __cause__ or null
    kr_obj_exception_t *context;    // __context__ or null
    bool suppress_context;          // __suppress_context__
    bool marked;                    // being printed as a cause or context
};
static_assert(sizeof(kr_obj_exception_t) == 6 * sizeof(void *));

extern const kr_obj_type_t kr_type_traceback;
extern const kr_obj_traceback_t kr_const_empty_traceback_obj;

extern const kr_obj_type_t kr_type_BaseException;
extern const kr_obj_type_t kr_type_SystemExit;
extern const kr_obj_type_t kr_type_KeyboardInterrupt;
extern const kr_obj_type_t kr_type_GeneratorExit;
extern const kr_obj_type_t kr_type_ReloadException;
extern const kr_obj_type_t kr_type_Exception;
extern const kr_obj_type_t kr_type_ArithmeticError;
extern const kr_obj_type_t kr_type_AssertionError;
extern const kr_obj_type_t kr_type_AttributeError;
extern const kr_obj_type_t kr_type_EOFError;
extern const kr_obj_type_t kr_type_ImportError;
extern const kr_obj_type_t kr_type_LookupError;
extern const kr_obj_type_t kr_type_MemoryError;
extern const kr_obj_type_t kr_type_NameError;
extern const kr_obj_type_t kr_type_OSError;
extern const kr_obj_type_t kr_type_RuntimeError;
extern const kr_obj_type_t kr_type_StopAsyncIteration;
extern const kr_obj_type_t kr_type_StopIteration;
extern const kr_obj_type_t kr_type_SyntaxError;
extern const kr_obj_type_t kr_type_TypeError;
extern const kr_obj_type_t kr_type_ValueError;
extern const kr_obj_type_t kr_type_Warning;
extern const kr_obj_type_t kr_type_OverflowError;
extern const kr_obj_type_t kr_type_ZeroDivisionError;
extern const kr_obj_type_t kr_type_IndexError;
extern const kr_obj_type_t kr_type_KeyError;
extern const kr_obj_type_t kr_type_ConnectionError;
extern const kr_obj_type_t kr_type_TimeoutError;
extern const kr_obj_type_t kr_type_BrokenPipeError;
extern const kr_obj_type_t kr_type_NotImplementedError;
extern const kr_obj_type_t kr_type_IndentationError;
extern const kr_obj_type_t kr_type_UnicodeError;
extern const kr_obj_type_t kr_type_FutureWarning;

// The slots shared by every native exception type.
kr_obj_t kr_obj_exception_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args);
void kr_obj_exception_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind);
void kr_obj_exception_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest);

kr_obj_t kr_obj_new_exception(const kr_obj_type_t *exc_type);
kr_obj_t kr_obj_new_exception_args(const kr_obj_type_t *exc_type, size_t n_args, const kr_obj_t *args);
kr_obj_t kr_obj_new_exception_msg(const kr_obj_type_t *exc_type, kr_rom_error_text_t msg);
kr_obj_t kr_obj_new_exception_msg_varg(const kr_obj_type_t *exc_type, kr_rom_error_text_t fmt, ...);
kr_obj_t kr_obj_new_exception_msg_vlist(const kr_obj_type_t *exc_type, kr_rom_error_text_t fmt, va_list args);

// A native exception type: one whose make_new is kr_obj_exception_make_new.
bool kr_obj_is_native_exception_type(const kr_obj_type_t *type);
bool kr_obj_is_exception_type(kr_obj_t o);
bool kr_obj_is_exception_instance(kr_obj_t o);
bool kr_obj_is_native_exception_instance(kr_obj_t o);
kr_obj_exception_t *kr_obj_exception_get_native(kr_obj_t o);
kr_obj_t kr_obj_exception_get_value(kr_obj_t o);
// o (or its type, for an instance) is exc_type or derives from it.
bool kr_obj_exception_match(kr_obj_t o, kr_obj_t exc_type);

void kr_obj_exception_add_traceback(kr_obj_t o, qstr file, size_t line, qstr block);
void kr_obj_exception_get_traceback(kr_obj_t o, size_t *n, size_t **values);
void kr_obj_exception_clear_traceback(kr_obj_t o);
void kr_obj_exception_initialize0(kr_obj_exception_t *o, const kr_obj_type_t *type);

// Number of positional arguments of a native exception.
size_t kr_obj_exception_n_args(const kr_obj_exception_t *exc);
kr_obj_t kr_obj_exception_arg(const kr_obj_exception_t *exc, size_t i);

// ---------------------------------------------------------------------------
// Reports (py/objexcept_print.cpp).
// ---------------------------------------------------------------------------
// The report of an uncaught exception: the exception it chains to first
// (context, or the cause when the context is suppressed or absent) with its
// own report, then the traceback and the exception. [limit] > 0 keeps that
// many outermost entries, < 0 that many innermost (innermost first), 0 all.
void kr_obj_print_exception_with_limit(const kr_print_t *print, kr_obj_t exc, kr_int_t limit);
void kr_obj_print_exception(const kr_print_t *print, kr_obj_t exc);
// As kr_obj_print_exception_with_limit; without [entries] no traceback of
// the exception or its chain is shown, only the exceptions themselves.
void kr_obj_print_exception_report(const kr_print_t *print, kr_obj_t exc, kr_int_t limit, bool entries);

// ---------------------------------------------------------------------------
// Error numbers (py/moderrno.cpp).
// ---------------------------------------------------------------------------
// The name of the error number (a small int) from errno.errorcode, or the
// empty qstr when it is not one of them.
qstr kr_errno_to_str(kr_obj_t errno_val);
// The description of a small-int error number: its stored text decoded into
// [buf] when that fits in [len] bytes, otherwise its name; null for a number
// without a name or a value that is not a small int.
const char *kr_common_errno_to_str(kr_obj_t errno_val, char *buf, size_t len);
