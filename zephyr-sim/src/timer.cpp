// Kernel timers. One timer thread keeps every started timer in a list and
// runs each expiry function when it is due, as the timer interrupt would:
// under the global lock and with k_is_in_isr() true. A periodic timer that
// falls more than a period behind (the host was busy) skips the missed
// expiries instead of running them back to back.
#include "sim_internal.h"

namespace zsim {
namespace {

pthread_mutex_t timer_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t timer_changed;       // the list or a deadline changed
pthread_cond_t timer_done;          // an expiry function returned
k_timer *active_list;               // started timers, unordered
k_timer *running_timer;             // whose expiry function runs now
// The timer whose expiry the thread has taken and is about to run once it
// holds the global lock. Stopping or restarting it meanwhile cancels that
// expiry without the thread touching the record again: it may be gone.
k_timer *claimed_timer;
bool claimed_cancelled;
pthread_t timer_thread;
pthread_once_t timer_once = PTHREAD_ONCE_INIT;

void list_remove(k_timer *timer) {
    for (k_timer **link = &active_list; *link; link = &(*link)->z_list_next) {
        if (*link == timer) {
            *link = timer->z_list_next;
            timer->z_list_next = nullptr;
            return;
        }
    }
}

void *timer_main(void *) {
    pthread_mutex_lock(&timer_mutex);
    for (;;) {
        k_timer *due = nullptr;
        for (k_timer *t = active_list; t; t = t->z_list_next) {
            if (!due || t->z_next_tick < due->z_next_tick) due = t;
        }
        if (!due) {
            pthread_cond_wait(&timer_changed, &timer_mutex);
            continue;
        }
        if (cond_wait_until(&timer_changed, &timer_mutex, due->z_next_tick)) continue; // re-evaluate
        // `due` has expired; the list may have changed while waiting.
        bool still_listed = false;
        for (k_timer *t = active_list; t; t = t->z_list_next) still_listed |= (t == due);
        if (!still_listed || due->z_next_tick > now_tick()) continue;

        ++due->z_status;
        if (due->z_period > 0) {
            uint64_t now = now_tick();
            due->z_next_tick += (uint64_t)due->z_period;
            if (due->z_next_tick + (uint64_t)due->z_period <= now) due->z_next_tick = now + (uint64_t)due->z_period;
        } else {
            due->z_active = false;
            list_remove(due);
        }
        claimed_timer = due;
        claimed_cancelled = false;
        pthread_mutex_unlock(&timer_mutex);

        big_lock();
        pthread_mutex_lock(&timer_mutex);
        bool run = !claimed_cancelled;
        claimed_timer = nullptr;
        if (run) running_timer = due;
        pthread_mutex_unlock(&timer_mutex);
        if (run) {
            set_in_isr(true);
            due->expiry_fn(due);
            set_in_isr(false);
        }
        pthread_mutex_lock(&timer_mutex);
        running_timer = nullptr;
        pthread_cond_broadcast(&timer_done);
        pthread_mutex_unlock(&timer_mutex);
        big_unlock();

        pthread_mutex_lock(&timer_mutex);
    }
    return nullptr;
}

void start_thread() {
    cond_init(&timer_changed);
    cond_init(&timer_done);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1024 * 1024);
    if (pthread_create(&timer_thread, &attr, timer_main, nullptr) != 0) {
        printk("zephyr-sim: cannot start the timer thread\n");
        __builtin_trap();
    }
    pthread_attr_destroy(&attr);
}

void cancel_claim(k_timer *timer) {
    if (claimed_timer == timer) claimed_cancelled = true;
}

} // namespace

void timers_start() { pthread_once(&timer_once, start_thread); }

} // namespace zsim

using namespace zsim;

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    timers_start();
    pthread_mutex_lock(&timer_mutex);
    list_remove(timer); // the record may hold anything before its first init
    cancel_claim(timer);
    *timer = k_timer{};
    timer->expiry_fn = expiry_fn;
    timer->stop_fn = stop_fn;
    pthread_mutex_unlock(&timer_mutex);
}

void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    timers_start();
    pthread_mutex_lock(&timer_mutex);
    if (timer->z_active) list_remove(timer);
    cancel_claim(timer);
    timer->z_status = 0;
    timer->z_active = false;
    if (!K_TIMEOUT_EQ(duration, K_FOREVER) && timer->expiry_fn) {
        timer->z_next_tick = deadline_of(duration);
        timer->z_period = (K_TIMEOUT_EQ(period, K_FOREVER) || z_timeout_is_absolute(period)) ? 0 : period.ticks;
        timer->z_active = true;
        timer->z_list_next = active_list;
        active_list = timer;
    }
    pthread_cond_signal(&timer_changed);
    pthread_mutex_unlock(&timer_mutex);
}

void k_timer_stop(struct k_timer *timer) {
    timers_start();
    pthread_mutex_lock(&timer_mutex);
    bool was_active = timer->z_active;
    if (was_active) list_remove(timer);
    timer->z_active = false;
    cancel_claim(timer);
    // An expiry function already running finishes first, unless the caller
    // is that expiry function.
    if (!pthread_equal(pthread_self(), timer_thread)) {
        while (running_timer == timer) pthread_cond_wait(&timer_done, &timer_mutex);
    }
    pthread_mutex_unlock(&timer_mutex);
    if (was_active && timer->stop_fn) timer->stop_fn(timer);
}

uint32_t k_timer_status_get(struct k_timer *timer) {
    pthread_mutex_lock(&timer_mutex);
    uint32_t status = timer->z_status;
    timer->z_status = 0;
    pthread_mutex_unlock(&timer_mutex);
    return status;
}

k_ticks_t k_timer_remaining_ticks(const struct k_timer *timer) {
    pthread_mutex_lock(&timer_mutex);
    uint64_t now = now_tick();
    k_ticks_t left = timer->z_active && timer->z_next_tick > now ? (k_ticks_t)(timer->z_next_tick - now) : 0;
    pthread_mutex_unlock(&timer_mutex);
    return left;
}
