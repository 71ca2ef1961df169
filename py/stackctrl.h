// The machine-stack limit of the Python thread: deep recursion in native
// code raises RuntimeError at the next check instead of overflowing.
#pragma once
#include <cstddef>

// stack_top = the current stack position.
void kr_stack_ctrl_init(void);
void kr_stack_set_top(void *top);
// Bytes that may be used below stack_top; the run cycle leaves 1024 bytes
// of head-room for the native work done after a check passes.
void kr_stack_set_limit(size_t limit);
// Bytes used between stack_top and the caller's frame.
size_t kr_stack_usage(void);
// RuntimeError (maximum recursion depth) once the limit is reached.
void kr_cstack_check(void);
[[noreturn]] void kr_raise_recursion_depth(void);
