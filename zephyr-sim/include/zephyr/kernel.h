// Kernel services of the simulated board: threads, mutexes, semaphores,
// events, message queues, timers, the work queue, the scheduler lock and
// interrupt masking, under Zephyr's names and with Zephyr's guarantees.
//
// Execution model. Every thread of the stand-in is a host thread. A timer
// callback runs on the timer thread, which stands in for interrupt context
// (k_is_in_isr() is true there). One global recursive lock stands for "the
// processor is busy with something that nothing may interrupt": the timer
// thread holds it around each callback, threads made with k_thread_create and
// the work-queue thread hold it while they run (and drop it whenever they
// block), and k_sched_lock()/irq_lock() take it. So between a lock and its
// unlock no other stand-in thread and no timer callback runs. The main thread
// holds it only inside such a section, which lets interrupts preempt it as on
// the board.
//
// The records below hold plain data only; the host machinery lives in
// zephyr-sim/src, so these headers compile for any target.
#pragma once
#include <errno.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <zephyr/autoconf.h>
#include <zephyr/irq.h>
#include <zephyr/sys/printk.h>
#include <zephyr/sys_clock.h>

// The application's main is called by the kernel on its main thread. The
// process entry of the stand-in owns the real main, so the application's is
// renamed here (the entry defines ZEPHYR_SIM_KEEP_MAIN).
#if defined(KR_BOARD_SIM) && !defined(ZEPHYR_SIM_KEEP_MAIN)
#define main zephyr_app_main
#endif

// ---- threads -------------------------------------------------------------

struct _thread_stack_info {
    uintptr_t start; // lowest address of the stack
    size_t size;     // bytes from start
    size_t delta;    // bytes reserved at the top, above the first frame
};

typedef void (*k_thread_entry_t)(void *p1, void *p2, void *p3);

struct k_thread {
    struct _thread_stack_info stack_info;
    int prio;
    const char *name;
    void *z_host; // host record of the stand-in
};
typedef struct k_thread *k_tid_t;

struct z_thread_stack_element {
    char data;
};
typedef struct z_thread_stack_element k_thread_stack_t;

// The host gives each thread a stack of its own size; the declared stack
// only fixes the requested size.
#define K_THREAD_STACK_DEFINE(sym, size) k_thread_stack_t sym[size] __attribute__((aligned(8)))
#define K_KERNEL_STACK_DEFINE(sym, size) K_THREAD_STACK_DEFINE(sym, size)
#define K_THREAD_STACK_SIZEOF(sym) sizeof(sym)
#define K_KERNEL_STACK_SIZEOF(sym) sizeof(sym)

k_tid_t k_current_get(void);
// Priorities are recorded and reported; the host's scheduler decides who
// runs, within the rules of the global lock above.
k_tid_t k_thread_create(struct k_thread *new_thread, k_thread_stack_t *stack, size_t stack_size,
                        k_thread_entry_t entry, void *p1, void *p2, void *p3, int prio, uint32_t options,
                        k_timeout_t delay);
// 0 once the thread has ended; -EBUSY for K_NO_WAIT and -EAGAIN after a
// timeout while it still runs; -EDEADLK when a thread joins itself.
int k_thread_join(struct k_thread *thread, k_timeout_t timeout);
int k_thread_name_set(k_tid_t thread, const char *name);
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);

// Sleeps; returns 0 (the stand-in has no k_wakeup).
int32_t k_sleep(k_timeout_t timeout);
static inline int32_t k_msleep(int32_t ms) { return k_sleep(K_MSEC(ms)); }
static inline int32_t k_usleep(int32_t us) { return k_sleep(K_USEC(us)); }
void k_busy_wait(uint32_t usec_to_wait);
void k_yield(void);

// The scheduler lock: recursive; see the execution model above.
void k_sched_lock(void);
void k_sched_unlock(void);
bool k_is_in_isr(void);

// The kernel's fatal-error path: prints the reason on the console and halts
// the board (on the simulated board the process aborts).
[[noreturn]] void k_panic(void);
[[noreturn]] void k_oops(void);

// ---- mutexes (recursive for the owner) -------------------------------------

struct k_mutex {
    k_tid_t owner;
    uint32_t lock_count;
};
#define K_MUTEX_DEFINE(name) struct k_mutex name = {nullptr, 0}

int k_mutex_init(struct k_mutex *mutex);
// 0 when locked; -EBUSY when K_NO_WAIT finds it held by another thread;
// -EAGAIN when the timeout passes first.
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout);
// 0; -EPERM when the caller does not own it; -EINVAL when it is not locked.
int k_mutex_unlock(struct k_mutex *mutex);

// ---- semaphores ------------------------------------------------------------

struct k_sem {
    unsigned int count;
    unsigned int limit;
};
#define K_SEM_DEFINE(name, initial, max) struct k_sem name = {(initial), (max)}
#define K_SEM_MAX_LIMIT UINT32_MAX

int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit);
// 0; -EBUSY for K_NO_WAIT when the count is 0; -EAGAIN after the timeout.
int k_sem_take(struct k_sem *sem, k_timeout_t timeout);
void k_sem_give(struct k_sem *sem);
unsigned int k_sem_count_get(struct k_sem *sem);
void k_sem_reset(struct k_sem *sem);

// ---- events ----------------------------------------------------------------

struct k_event {
    uint32_t events;
};
#define K_EVENT_DEFINE(name) struct k_event name = {0}

void k_event_init(struct k_event *event);
// set replaces the bits; post adds to them; clear removes them. Each returns
// the bits before the call and is safe from interrupt context.
uint32_t k_event_set(struct k_event *event, uint32_t events);
uint32_t k_event_post(struct k_event *event, uint32_t events);
uint32_t k_event_clear(struct k_event *event, uint32_t events);
// Waits until any of `events` is set and returns the matching bits, or 0
// when the timeout passes first. With `reset` the event's bits are cleared
// before waiting, so only bits set after the call count.
uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
// The same, for all of `events`.
uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);

// ---- message queues --------------------------------------------------------

struct k_msgq {
    char *buffer_start;
    size_t msg_size;
    uint32_t max_msgs;
    uint32_t used_msgs;
    uint32_t read_index;
    uint32_t write_index;
};
#define K_MSGQ_DEFINE(name, size, count, align)                                                            \
    static char __attribute__((aligned(align))) _k_msgq_buf_##name[(size) * (count)];                     \
    struct k_msgq name = {_k_msgq_buf_##name, (size), (count), 0, 0, 0}

struct k_msgq_attrs {
    size_t msg_size;
    uint32_t max_msgs;
    uint32_t used_msgs;
};

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
// 0; -ENOMSG when full with K_NO_WAIT (always the case in interrupt
// context, where the timeout is ignored); -EAGAIN after the timeout.
int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout);
// 0; -ENOMSG when empty with K_NO_WAIT; -EAGAIN after the timeout.
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout);
// 0 with the oldest message copied and left in the queue; -ENOMSG if empty.
int k_msgq_peek(struct k_msgq *msgq, void *data);
void k_msgq_purge(struct k_msgq *msgq);
uint32_t k_msgq_num_used_get(struct k_msgq *msgq);
uint32_t k_msgq_num_free_get(struct k_msgq *msgq);
void k_msgq_get_attrs(struct k_msgq *msgq, struct k_msgq_attrs *attrs);

// ---- timers ----------------------------------------------------------------

struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);

struct k_timer {
    k_timer_expiry_t expiry_fn; // runs in interrupt context
    k_timer_stop_t stop_fn;     // runs in the caller of k_timer_stop
    void *user_data;
    // Kept by the stand-in:
    uint64_t z_next_tick;
    k_ticks_t z_period;
    uint32_t z_status;
    bool z_active;
    struct k_timer *z_list_next;
};
#define K_TIMER_DEFINE(name, expiry, stop) struct k_timer name = {(expiry), (stop), nullptr, 0, 0, 0, false, nullptr}

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
// First expiry after `duration` (K_FOREVER: the timer does not start), then
// every `period` (K_NO_WAIT or K_FOREVER: once). Restarting resets the status.
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period);
// Stops the timer; when it was running, calls its stop function. On return
// its expiry function is not running and will not run again.
void k_timer_stop(struct k_timer *timer);
// Expiries since the last start or status read; reading resets it.
uint32_t k_timer_status_get(struct k_timer *timer);
k_ticks_t k_timer_remaining_ticks(const struct k_timer *timer);
static inline void k_timer_user_data_set(struct k_timer *timer, void *user_data) { timer->user_data = user_data; }
static inline void *k_timer_user_data_get(const struct k_timer *timer) { return timer->user_data; }

// ---- the system work queue -------------------------------------------------

struct k_work;
typedef void (*k_work_handler_t)(struct k_work *work);

struct k_work {
    k_work_handler_t handler;
    struct k_work *z_next;
    uint32_t z_flags;
};
#define K_WORK_DEFINE(name, work_handler) struct k_work name = {(work_handler), nullptr, 0}

void k_work_init(struct k_work *work, k_work_handler_t handler);
// Queues `work` on the system work-queue thread: 1 when newly queued, 0 when
// it was already queued, 2 when it was running and is queued again. Safe from
// interrupt context.
int k_work_submit(struct k_work *work);
bool k_work_is_pending(const struct k_work *work);

// ---- poll signals ------------------------------------------------------------

struct k_poll_signal {
    unsigned int signaled;
    int result;
};
#define K_POLL_SIGNAL_INITIALIZER(obj) {0, 0}

void k_poll_signal_init(struct k_poll_signal *sig);
void k_poll_signal_reset(struct k_poll_signal *sig);
void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result);
// Marks the signal raised with `result`; safe from interrupt context.
int k_poll_signal_raise(struct k_poll_signal *sig, int result);

// ---- the system heap -------------------------------------------------------
// CONFIG_HEAP_MEM_POOL_SIZE bytes, each block with 8 bytes of bookkeeping.
// Safe from every thread; k_free and k_realloc report and ignore a pointer
// that is not a block of the heap.
#include <zephyr/sys/sys_heap.h>
struct k_heap {
    struct sys_heap heap;
};
extern struct k_heap _system_heap;
void *k_malloc(size_t size);
void *k_calloc(size_t nmemb, size_t size);
void *k_realloc(void *ptr, size_t size);
void k_free(void *ptr);
