// The rest of the port layer on this board: the calling thread's stack
// bounds, reset, the (absent) word kept across resets, and the hooks the
// supervisor calls that have nothing to do here.
#include "port/supervisor/port.h"
#include <zephyr/kernel.h>
#include <zephyr/sys/reboot.h>

uint32_t port_stack_get_limit(void) { return (uint32_t)k_current_get()->stack_info.start; }

uint32_t port_stack_get_top(void) {
    const struct _thread_stack_info &info = k_current_get()->stack_info;
    return (uint32_t)(info.start + info.size - info.delta);
}

void reset_cpu(void) { sys_reboot(SYS_REBOOT_WARM); }

void port_set_saved_word(uint32_t value) { (void)value; }
uint32_t port_get_saved_word(void) { return 0; }

void port_start_background_tick(void) {}
void port_finish_background_tick(void) {}
void port_background_tick(void) {}
void port_background_task(void) {}
void reset_port(void) {}
void port_boot_info(void) {}
void port_serial_early_init(void) {}
