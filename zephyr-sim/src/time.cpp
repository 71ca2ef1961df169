// Kernel time over the host's monotonic clock: uptime at 10 000 ticks per
// second from the start of the process, time points, sleeping.
#include "sim_internal.h"
#include <sched.h>
#include <unistd.h>
#include <stdint.h>
#include <zephyr_sim/sim.h>

namespace zsim {
namespace {

// Turns host nanoseconds into ticks counted from boot_ns and back. A timeout becomes an absolute
// tick once, in deadline_of, and host_time_of_tick turns that tick into the absolute host time
// that waits and sleeps need, so a resumed wait still ends at the same moment. UINT64_MAX stands
// for no deadline. Sleeping and yielding give up the global lock and then take it back to the same
// depth, so that other kernel threads can run meanwhile.
constexpr int64_t ns_per_tick = 1000000000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC;

int64_t host_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// Boot is the start of the process (static initialisation).
const int64_t boot_ns = host_ns();

} // namespace

uint64_t now_tick() { return (uint64_t)((host_ns() - boot_ns) / ns_per_tick); }

// A relative timeout counts from now: 50 ticks asked for at tick 1200 give 1250. Zero ticks give
// the current tick, which is already due.
uint64_t deadline_of(k_timeout_t timeout) {
    if (K_TIMEOUT_EQ(timeout, K_FOREVER)) return UINT64_MAX;
    if (z_timeout_is_absolute(timeout)) return z_timeout_absolute_tick(timeout);
    if (timeout.ticks <= 0) return now_tick();
    return now_tick() + (uint64_t)timeout.ticks;
}

timespec host_time_of_tick(uint64_t tick) {
    int64_t ns = boot_ns + (int64_t)tick * ns_per_tick;
    timespec ts;
    ts.tv_sec = (time_t)(ns / 1000000000);
    ts.tv_nsec = (long)(ns % 1000000000);
    return ts;
}

void cond_init(pthread_cond_t *cond) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // pthread_cond_timedwait measures against the realtime clock by default, but the deadlines
    // used here are monotonic times.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

// The caller holds the mutex. True means only that the deadline has not passed, which also holds
// after a spurious wake-up, so the caller must test its condition again.
bool cond_wait_until(pthread_cond_t *cond, pthread_mutex_t *mutex, uint64_t deadline) {
    if (deadline == UINT64_MAX) {
        pthread_cond_wait(cond, mutex);
        return true;
    }
    if (now_tick() >= deadline) return false;
    timespec ts = host_time_of_tick(deadline);
    pthread_cond_timedwait(cond, mutex, &ts);
    // The host's timeout code is not compared: the clock decides.
    return now_tick() < deadline;
}

} // namespace zsim

int64_t k_uptime_ticks(void) { return (int64_t)zsim::now_tick(); }

uint64_t k_cycle_get_64(void) {
    // 125 cycles per microsecond.
    return (uint64_t)(zsim::host_ns() - zsim::boot_ns) / 8;
}
// Wraps after 2^32 cycles of 8 ns, about 34 seconds.
uint32_t k_cycle_get_32(void) { return (uint32_t)k_cycle_get_64(); }

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    if (K_TIMEOUT_EQ(timeout, K_FOREVER)) return k_timepoint_t{UINT64_MAX};
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) return k_timepoint_t{0};
    return k_timepoint_t{zsim::deadline_of(timeout)};
}

// Time point 1250 read at tick 1200 leaves 50 ticks; from tick 1250 on the result is K_NO_WAIT.
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint) {
    if (timepoint.tick == UINT64_MAX) return K_FOREVER;
    if (timepoint.tick == 0) return K_NO_WAIT;
    uint64_t now = zsim::now_tick();
    return timepoint.tick > now ? K_TICKS(timepoint.tick - now) : K_NO_WAIT;
}

int32_t k_sleep(k_timeout_t timeout) {
    if (k_is_in_isr()) {
        printk("zephyr-sim: k_sleep called in interrupt context\n");
        __builtin_trap();
    }
    uint64_t deadline = zsim::deadline_of(timeout);
    unsigned depth = zsim::big_lock_release_all();
    if (deadline == UINT64_MAX) {
        // A thread that sleeps for ever: park it.
        for (;;) pause();
    }
    timespec ts = zsim::host_time_of_tick(deadline);
    // A signal can end the sleep early; the time is absolute, so trying again does not lengthen
    // it.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
    zsim::big_lock_restore(depth);
    return 0;
}

// Spins without giving up the global lock, unlike k_sleep.
void k_busy_wait(uint32_t usec_to_wait) {
    int64_t end = zsim::host_ns() + (int64_t)usec_to_wait * 1000;
    while (zsim::host_ns() < end) {
    }
}

void k_yield(void) {
    unsigned depth = zsim::big_lock_release_all();
    sched_yield();
    zsim::big_lock_restore(depth);
}
