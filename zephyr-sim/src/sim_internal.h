// Machinery shared by the stand-in's sources: the global lock that stands for
// "nothing may interrupt", the monitor that guards every kernel object, and
// conversions between kernel ticks and host time.
#pragma once
#include <pthread.h>
#include <stdint.h>
#include <time.h>
#include <zephyr/kernel.h>

namespace zsim {

// ---- the global lock -------------------------------------------------------
// Recursive. Held by the timer thread around callbacks, by stand-in threads
// while they run, and by k_sched_lock()/irq_lock() callers.
void big_lock();
void big_unlock();
bool big_lock_held();
// Drops every level the caller holds and returns the depth, for a caller
// about to block; big_lock_restore takes the same depth back.
unsigned big_lock_release_all();
void big_lock_restore(unsigned depth);

// ---- the kernel monitor ----------------------------------------------------
// One host mutex and condition variable for all kernel objects: any change
// broadcasts, and waiters re-check their condition. Never held while the
// global lock is being taken.
extern pthread_mutex_t monitor;
void monitor_broadcast();

// Waits on the monitor (held by the caller) until `ready()` or the deadline
// (an absolute uptime tick, UINT64_MAX for none). The caller's hold on the
// global lock is dropped for the wait and must be restored by the caller
// after it has released the monitor (pass the depth back to big_lock_restore).
template <typename Ready>
bool monitor_wait(Ready ready, uint64_t deadline, unsigned *released_depth);

// ---- time ------------------------------------------------------------------
// The absolute deadline (uptime tick) of a timeout, UINT64_MAX for K_FOREVER.
uint64_t deadline_of(k_timeout_t timeout);
// Host monotonic time of an uptime tick.
timespec host_time_of_tick(uint64_t tick);
uint64_t now_tick();
// Waits on `cond` with `mutex` until the deadline tick; false on timeout.
bool cond_wait_until(pthread_cond_t *cond, pthread_mutex_t *mutex, uint64_t deadline);
// Initialises a condition variable on the monotonic clock.
void cond_init(pthread_cond_t *cond);

// ---- threads ---------------------------------------------------------------
void set_in_isr(bool in_isr);

// Starts the timer thread (once).
void timers_start();

// ---- implementation of monitor_wait ----------------------------------------
extern pthread_cond_t monitor_cond;

template <typename Ready>
bool monitor_wait(Ready ready, uint64_t deadline, unsigned *released_depth) {
    *released_depth = 0;
    if (ready()) return true;
    *released_depth = big_lock_release_all();
    while (!ready()) {
        if (!cond_wait_until(&monitor_cond, &monitor, deadline)) return ready();
    }
    return true;
}

// Scoped hold of the monitor.
struct MonitorHold {
    MonitorHold() { pthread_mutex_lock(&monitor); }
    ~MonitorHold() { pthread_mutex_unlock(&monitor); }
    MonitorHold(const MonitorHold &) = delete;
    MonitorHold &operator=(const MonitorHold &) = delete;
};

} // namespace zsim

namespace zsim {
// Runs `fn(arg)` on a new host thread that is the kernel's main thread (its
// own stack of the main stack size, priority 0, not holding the global lock)
// and returns fn's result once it has ended.
int run_main_thread(int (*fn)(void *), void *arg);
} // namespace zsim

// ---- UART drivers ----------------------------------------------------------
// The operations behind the uart_* calls; the hardware UARTs and the USB
// serial ports each provide a table, found through the device's api pointer.
#include <zephyr/drivers/uart.h>
namespace zsim {
struct UartOps {
    int (*irq_callback_user_data_set)(const struct device *, uart_irq_callback_user_data_t, void *);
    void (*irq_rx_enable)(const struct device *);
    void (*irq_rx_disable)(const struct device *);
    int (*irq_update)(const struct device *);
    int (*irq_rx_ready)(const struct device *);
    int (*fifo_read)(const struct device *, uint8_t *, int);
    int (*poll_in)(const struct device *, unsigned char *);
    void (*poll_out)(const struct device *, unsigned char);
    int (*configure)(const struct device *, const struct uart_config *);
    int (*config_get)(const struct device *, struct uart_config *);
};
// Whether `api` is one of the UART operation tables.
bool is_uart_api(const void *api);
extern const UartOps cdc_acm_ops;
} // namespace zsim
