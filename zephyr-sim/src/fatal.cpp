// The kernel's fatal-error path: the reason on the console, then the board
// halts. A halted simulated board is an aborted process.
#include <stdlib.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/__assert.h>

namespace {
[[noreturn]] void halt(int reason, const char *what) {
    printk(">>> ZEPHYR FATAL ERROR %d: %s\n", reason, what);
    abort();
}
} // namespace

void k_panic(void) { halt(4, "Kernel panic"); }
void k_oops(void) { halt(3, "Kernel oops"); }

void z_sim_assert_fail(const char *file, int line, const char *condition) {
    printk("ASSERTION FAIL [%s] @ %s:%d\n", condition, file, line);
    halt(4, "Kernel panic");
}
