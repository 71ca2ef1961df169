// The failed-assertion path: broken internal invariants that ordinary input
// cannot reach print "abort()" on the kernel console and halt the board
// through the operating system's fatal-error path (on the simulated board
// the process aborts). Never used for conditions Python code can cause.
#pragma once

[[noreturn]] void kr_internal_fault(void);

// Stops the system when [cond] is false. Always checked: the conditions
// guard memory safety, and a halted board beats a corrupted one.
#define KR_ASSERT(cond) ((cond) ? (void)0 : kr_internal_fault())
