// Mutexes, semaphores, events and message queues. All their state is guarded
// by the one kernel monitor; waiters sleep on its condition variable and
// re-check after every change. Calls that cannot block (K_NO_WAIT, and every
// call from interrupt context) only take the monitor for a moment.
#include "sim_internal.h"
#include <string.h>

namespace zsim {

// Builds the blocking calls on one pattern: a lambda tests an object's fields and, on success,
// changes them, while wait_for() retries it under the monitor until it succeeds or the time is up.
// Calls that do not wait take a MonitorHold and broadcast when their change may let a waiter go
// on. Objects of different kinds share one condition variable, so a wake-up alone proves nothing
// and each waiter tests its own condition again.
pthread_mutex_t monitor = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t monitor_cond;

namespace {
// The condition variable runs on the monotonic clock, which needs an
// initialiser call; it is made before main and before any thread starts.
struct MonitorInit {
    MonitorInit() { cond_init(&monitor_cond); }
} monitor_init;
} // namespace

void monitor_broadcast() { pthread_cond_broadcast(&monitor_cond); }

} // namespace zsim

using namespace zsim;

namespace {

// Runs `attempt` (which returns true once it succeeded) under the monitor,
// waiting up to `timeout` for it; the result says whether it succeeded.
template <typename Attempt>
bool wait_for(Attempt attempt, k_timeout_t timeout) {
    // Stays 0 on the paths that do not block, so big_lock_restore() then has no levels to take
    // back.
    unsigned depth = 0;
    bool done;
    {
        MonitorHold hold;
        // Interrupt context tries once whatever the timeout, because it must not sleep.
        if (K_TIMEOUT_EQ(timeout, K_NO_WAIT) || k_is_in_isr()) {
            done = attempt();
        } else {
            // `attempt` may run many times, so it must change nothing unless it returns true.
            // After a true result it is not run again, so a semaphore is taken once, not twice.
            done = monitor_wait(attempt, deadline_of(timeout), &depth);
        }
        // A success may itself unblock others: taking a message out makes room for a waiting
        // k_msgq_put.
        if (done) monitor_broadcast();
    }
    // Must come after the block above has released the monitor. Taking the global lock with the
    // monitor held could deadlock with a thread that holds the global lock and wants the monitor.
    big_lock_restore(depth);
    return done;
}

// Does not return: the trap ends the program, so the callers need no error path after it.
void fail_in_isr(const char *what) {
    printk("zephyr-sim: %s called in interrupt context\n", what);
    __builtin_trap();
}

} // namespace

// ---- mutexes ----------------------------------------------------------------

int k_mutex_init(struct k_mutex *mutex) {
    MonitorHold hold;
    mutex->owner = nullptr;
    mutex->lock_count = 0;
    return 0;
}

int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout) {
    if (k_is_in_isr()) fail_in_isr("k_mutex_lock");
    k_tid_t self = k_current_get();
    bool locked = wait_for(
        [&] {
            // The owner may lock again, and each lock needs its own unlock. Locking twice gives
            // lock_count 2, and the mutex is free only after the second unlock.
            if (mutex->lock_count == 0 || mutex->owner == self) {
                mutex->owner = self;
                ++mutex->lock_count;
                return true;
            }
            return false;
        },
        timeout);
    if (locked) return 0;
    // -EBUSY means the caller chose not to wait; -EAGAIN means the wait ran out.
    return K_TIMEOUT_EQ(timeout, K_NO_WAIT) ? -EBUSY : -EAGAIN;
}

int k_mutex_unlock(struct k_mutex *mutex) {
    if (k_is_in_isr()) fail_in_isr("k_mutex_unlock");
    k_tid_t self = k_current_get();
    MonitorHold hold;
    if (mutex->lock_count == 0) return -EINVAL;
    if (mutex->owner != self) return -EPERM;
    // Inner unlocks wake nobody, since the mutex still has its owner.
    if (--mutex->lock_count == 0) {
        mutex->owner = nullptr;
        monitor_broadcast();
    }
    return 0;
}

// ---- semaphores ---------------------------------------------------------------

int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit) {
    // Refused before the object is touched, so count never starts above limit.
    if (limit == 0 || initial_count > limit) return -EINVAL;
    MonitorHold hold;
    sem->count = initial_count;
    sem->limit = limit;
    return 0;
}

int k_sem_take(struct k_sem *sem, k_timeout_t timeout) {
    bool taken = wait_for(
        [&] {
            if (sem->count == 0) return false;
            --sem->count;
            return true;
        },
        timeout);
    if (taken) return 0;
    // Interrupt context reports -EBUSY even with a longer timeout, because wait_for() made just
    // one attempt there.
    return K_TIMEOUT_EQ(timeout, K_NO_WAIT) || k_is_in_isr() ? -EBUSY : -EAGAIN;
}

void k_sem_give(struct k_sem *sem) {
    MonitorHold hold;
    // At the limit the give is lost: with limit 1, two gives in a row allow one take.
    if (sem->count < sem->limit) ++sem->count;
    monitor_broadcast();
}

unsigned int k_sem_count_get(struct k_sem *sem) {
    MonitorHold hold;
    return sem->count;
}

void k_sem_reset(struct k_sem *sem) {
    MonitorHold hold;
    sem->count = 0;
}

// ---- events ---------------------------------------------------------------------

void k_event_init(struct k_event *event) {
    MonitorHold hold;
    event->events = 0;
}

namespace {
// Keeps the bits in `keep_mask`, then adds `add`, in one step under the monitor. From 0b0110, set
// 0b0001 gives 0b0001, post 0b0001 gives 0b0111, and clear 0b0010 gives 0b0100. Returns the bits
// from before the change.
uint32_t event_update(struct k_event *event, uint32_t keep_mask, uint32_t add) {
    MonitorHold hold;
    uint32_t previous = event->events;
    event->events = (previous & keep_mask) | add;
    monitor_broadcast();
    return previous;
}

uint32_t event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout, bool all) {
    // Clears old events before waiting, so only those posted afterwards can satisfy the call.
    if (reset) {
        MonitorHold hold;
        event->events = 0;
    }
    uint32_t matched = 0;
    wait_for(
        [&] {
            // Left holding the result of the last attempt. The event bits are not consumed, so
            // several waiters can match the same post.
            matched = event->events & events;
            return all ? matched == events : matched != 0;
        },
        timeout);
    // Tests again because a timeout may leave a partial match: waiting for all of 0x3 with only
    // 0x1 set returns 0, not 0x1.
    return (all ? matched == events : matched != 0) ? matched : 0;
}
} // namespace

uint32_t k_event_set(struct k_event *event, uint32_t events) { return event_update(event, 0, events); }
uint32_t k_event_post(struct k_event *event, uint32_t events) { return event_update(event, ~0u, events); }
uint32_t k_event_clear(struct k_event *event, uint32_t events) { return event_update(event, ~events, 0); }

uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return event_wait(event, events, reset, timeout, false);
}
uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return event_wait(event, events, reset, timeout, true);
}

// ---- message queues ---------------------------------------------------------------

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs) {
    MonitorHold hold;
    msgq->buffer_start = buffer;
    msgq->msg_size = msg_size;
    msgq->max_msgs = max_msgs;
    msgq->used_msgs = 0;
    msgq->read_index = 0;
    msgq->write_index = 0;
}

int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout) {
    bool put = wait_for(
        [&] {
            // used_msgs tells full from empty; the two indices are equal in both cases.
            if (msgq->used_msgs >= msgq->max_msgs) return false;
            // Copies msg_size bytes into the ring, so the caller may reuse `data` as soon as the
            // call returns.
            memcpy(msgq->buffer_start + (size_t)msgq->write_index * msgq->msg_size, data, msgq->msg_size);
            // Wraps at the end: with max_msgs 3, index 2 is followed by 0.
            msgq->write_index = (msgq->write_index + 1) % msgq->max_msgs;
            ++msgq->used_msgs;
            return true;
        },
        timeout);
    if (put) return 0;
    return K_TIMEOUT_EQ(timeout, K_NO_WAIT) || k_is_in_isr() ? -ENOMSG : -EAGAIN;
}

int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout) {
    bool got = wait_for(
        [&] {
            if (msgq->used_msgs == 0) return false;
            memcpy(data, msgq->buffer_start + (size_t)msgq->read_index * msgq->msg_size, msgq->msg_size);
            msgq->read_index = (msgq->read_index + 1) % msgq->max_msgs;
            --msgq->used_msgs;
            return true;
        },
        timeout);
    if (got) return 0;
    return K_TIMEOUT_EQ(timeout, K_NO_WAIT) || k_is_in_isr() ? -ENOMSG : -EAGAIN;
}

// Copies the oldest message without moving read_index, so the next get returns the same one unless
// another reader takes it first.
int k_msgq_peek(struct k_msgq *msgq, void *data) {
    MonitorHold hold;
    if (msgq->used_msgs == 0) return -ENOMSG;
    memcpy(data, msgq->buffer_start + (size_t)msgq->read_index * msgq->msg_size, msgq->msg_size);
    return 0;
}

void k_msgq_purge(struct k_msgq *msgq) {
    MonitorHold hold;
    msgq->used_msgs = 0;
    // Empties the ring by moving the reader up to the writer; the next put and get then use the
    // same slot. The broadcast lets waiting puts use the room.
    msgq->read_index = msgq->write_index;
    monitor_broadcast();
}

uint32_t k_msgq_num_used_get(struct k_msgq *msgq) {
    MonitorHold hold;
    return msgq->used_msgs;
}

uint32_t k_msgq_num_free_get(struct k_msgq *msgq) {
    MonitorHold hold;
    return msgq->max_msgs - msgq->used_msgs;
}

void k_msgq_get_attrs(struct k_msgq *msgq, struct k_msgq_attrs *attrs) {
    MonitorHold hold;
    attrs->msg_size = msgq->msg_size;
    attrs->max_msgs = msgq->max_msgs;
    attrs->used_msgs = msgq->used_msgs;
}

// ---- poll signals -------------------------------------------------------------------

void k_poll_signal_init(struct k_poll_signal *sig) { k_poll_signal_reset(sig); }

void k_poll_signal_reset(struct k_poll_signal *sig) {
    MonitorHold hold;
    sig->signaled = 0;
    sig->result = 0;
}

// Reads both fields under one hold, so the result belongs to the same raise as the flag.
void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result) {
    MonitorHold hold;
    *signaled = sig->signaled;
    *result = sig->result;
}

// Raising again before a reset overwrites the earlier result; raises are not counted.
int k_poll_signal_raise(struct k_poll_signal *sig, int result) {
    MonitorHold hold;
    sig->result = result;
    sig->signaled = 1;
    monitor_broadcast();
    return 0;
}
