// The failed-assertion path of the firmware.
#include "py/fatal.h"

#include <cstdlib>
#include <zephyr/sys/printk.h>

void kr_internal_fault(void) {
    printk("abort()\n");
#if KR_BOARD_SIM
    abort();
#else
    // An undefined instruction: the processor faults and the kernel's
    // fatal-error handler halts the board until it is reset.
    __builtin_trap();
#endif
}
