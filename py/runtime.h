// The generic operations the interpreter and native code call for values,
// and the raise helpers through which all native code throws exceptions.
// Every raise helper builds the exception and jumps to the innermost
// handler; none returns.
#pragma once
#include <cstdarg>

#include "py/malloc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/state.h"
#include "supervisor/shared/translate/translate.h"

// Unary and binary operators (operator numbers in py/obj.h).
kr_obj_t kr_unary_op(kr_unary_op_t op, kr_obj_t arg);
kr_obj_t kr_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs);

// Special-method name of an operator, or KR_QSTR_NULL when it has none.
qstr kr_unary_op_method_name(kr_unary_op_t op);
qstr kr_binary_op_method_name(kr_binary_op_t op);

// Throws [exc] (an exception instance) to the innermost handler.
[[noreturn]] void kr_raise_obj(kr_obj_t exc);

[[noreturn]] void kr_raise_type(const kr_obj_type_t *exc_type);
[[noreturn]] void kr_raise_type_arg(const kr_obj_type_t *exc_type, kr_obj_t arg);
[[noreturn]] void kr_raise_msg(const kr_obj_type_t *exc_type, kr_rom_error_text_t msg);
[[noreturn]] void kr_raise_msg_varg(const kr_obj_type_t *exc_type, kr_rom_error_text_t fmt, ...);
[[noreturn]] void kr_raise_msg_vlist(const kr_obj_type_t *exc_type, kr_rom_error_text_t fmt, va_list args);
[[noreturn]] void kr_raise_msg_str(const kr_obj_type_t *exc_type, const char *text);

[[noreturn]] void kr_raise_ValueError(kr_rom_error_text_t msg);
[[noreturn]] void kr_raise_TypeError(kr_rom_error_text_t msg);
[[noreturn]] void kr_raise_AttributeError(kr_rom_error_text_t msg);
[[noreturn]] void kr_raise_RuntimeError(kr_rom_error_text_t msg);
[[noreturn]] void kr_raise_IndexError(kr_rom_error_text_t msg);
[[noreturn]] void kr_raise_NotImplementedError(kr_rom_error_text_t msg);
[[noreturn]] void kr_raise_ZeroDivisionError(kr_rom_error_text_t msg);
[[noreturn]] void kr_raise_OSError_msg(kr_rom_error_text_t msg);

[[noreturn]] void kr_raise_ValueError_varg(kr_rom_error_text_t fmt, ...);
[[noreturn]] void kr_raise_TypeError_varg(kr_rom_error_text_t fmt, ...);
[[noreturn]] void kr_raise_RuntimeError_varg(kr_rom_error_text_t fmt, ...);
[[noreturn]] void kr_raise_IndexError_varg(kr_rom_error_text_t fmt, ...);
[[noreturn]] void kr_raise_NotImplementedError_varg(kr_rom_error_text_t fmt, ...);
[[noreturn]] void kr_raise_OverflowError_varg(kr_rom_error_text_t fmt, ...);

// StopIteration without arguments when [arg] is null.
[[noreturn]] void kr_raise_StopIteration(kr_obj_t arg);
[[noreturn]] void kr_raise_OSError(int errno_);
[[noreturn]] void kr_raise_OSError_errno_str(int errno_, kr_obj_t str);
[[noreturn]] void kr_raise_TypeError_int_conversion(kr_obj_t arg);

// Out of memory, raised without allocating: the emergency exception object
// of the state record, with no arguments.
[[noreturn]] void kr_raise_MemoryError_emergency();

// The operations beyond the operators (calls, names, attributes, iteration).
#include "py/runtime_engine.h"
