// The port's time base and the main thread's sleep. The operating system
// counts 10 000 ticks per second; the supervisor counts in 1/1024 s.
#include "port/supervisor/port.h"
#include <zephyr/kernel.h>

namespace {

// Set to wake the main thread (bit value 1).
K_EVENT_DEFINE(main_needed);
// The earliest requested wake-up; main thread only.
k_timepoint_t next_timepoint = {UINT64_MAX};
k_timeout_t next_timeout = K_FOREVER;

} // namespace

uint64_t port_raw_ticks_from_uptime(uint64_t os_ticks, uint8_t *subticks) {
    // 1/32768-second units first, so the sub-tick keeps 5 more bits.
    uint64_t units = os_ticks * 32768 / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
    if (subticks) *subticks = (uint8_t)(units % 32);
    return units / 32;
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    return port_raw_ticks_from_uptime((uint64_t)k_uptime_ticks(), subticks);
}

void port_interrupt_after_ticks(uint32_t ticks) {
    // Widened so that a long request cannot wrap round to a short one.
    uint64_t os_ticks = (uint64_t)ticks * CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1024;
    k_timepoint_t deadline = {(uint64_t)k_uptime_ticks() + os_ticks};
    if (sys_timepoint_cmp(deadline, next_timepoint) < 0) {
        next_timepoint = deadline;
        next_timeout = K_TIMEOUT_ABS_TICKS(deadline.tick);
    }
}

void port_idle_until_interrupt(void) {
    // A wake-up that arrived since the last sleep ends this one at once, so
    // none is lost between the caller's last check and the wait; the caller
    // re-checks and sleeps again. The bit is consumed after the wait: a wake
    // that comes between the wait's end and the clear was caused by something
    // the caller sees when it re-checks.
    k_event_wait(&main_needed, 1, false, next_timeout);
    k_event_clear(&main_needed, 1);
    next_timeout = K_FOREVER;
    next_timepoint = k_timepoint_t{UINT64_MAX};
}

void port_wake_main_task(void) { k_event_set(&main_needed, 1); }
