// The life of one interpreter: start_kr gives it a frame stack and a first
// heap area from the outer heap and a fresh state; cleanup_after_vm runs its
// finalisers and gives all of its memory back. Nothing Python-side survives.
#pragma once
#include <stddef.h>
#include "py/obj.h"

// Default sizes of the per-run memory.
inline constexpr size_t KR_DEFAULT_PYSTACK_SIZE = 2048;
inline constexpr size_t KR_DEFAULT_HEAP_START_SIZE = 8192;

// Starts a fresh interpreter on the calling (main) thread. False, with a
// line on the kernel console, when the outer heap cannot give the memory.
bool start_kr(void);
// Tears the interpreter down. `exception` is the object that ended the run,
// null, or KR_OBJ_SENTINEL.
void cleanup_after_vm(kr_obj_t exception);
// Whether an interpreter is alive.
bool vm_is_running(void);

// Sizes of the current run's memory (0 while no interpreter runs).
size_t supervisor_pystack_size(void);
size_t supervisor_heap_start_size(void);
