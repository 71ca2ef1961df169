// The global lock that stands for "nothing may interrupt", and the kernel
// calls built on it: the scheduler lock, interrupt masking and the
// interrupt-context flag.
#include "sim_internal.h"

namespace zsim {
namespace {

// Implements one recursive lock that any thread can take and that excludes all others while its
// depth is above zero. The mutex guards only the owner and depth and is held just long enough to
// look at or change them; waiters sleep on the condition variable. Scheduler locking, interrupt
// masking and simulated interrupts all take this same lock, so they nest freely within one thread
// and shut out each other's threads.
pthread_mutex_t lock_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t lock_free = PTHREAD_COND_INITIALIZER;
pthread_t lock_owner;
unsigned lock_depth; // 0: free

// Per thread, so code running on another thread during a simulated interrupt still reads false.
thread_local bool in_isr;

} // namespace

void big_lock() {
    pthread_mutex_lock(&lock_mutex);
    // The owner has meaning only while the depth is above zero, so the depth is tested first.
    if (lock_depth > 0 && pthread_equal(lock_owner, pthread_self())) {
        ++lock_depth;
    } else {
        while (lock_depth > 0) pthread_cond_wait(&lock_free, &lock_mutex);
        lock_owner = pthread_self();
        lock_depth = 1;
    }
    pthread_mutex_unlock(&lock_mutex);
}

void big_unlock() {
    pthread_mutex_lock(&lock_mutex);
    // Only the owner may unlock; anything else stops the process at once. The mutex is released
    // first so that the message is not printed with it held.
    if (lock_depth == 0 || !pthread_equal(lock_owner, pthread_self())) {
        pthread_mutex_unlock(&lock_mutex);
        printk("zephyr-sim: unlock of the scheduler/interrupt lock by a thread that does not hold it\n");
        __builtin_trap();
    }
    if (--lock_depth == 0) pthread_cond_signal(&lock_free);
    pthread_mutex_unlock(&lock_mutex);
}

bool big_lock_held() {
    pthread_mutex_lock(&lock_mutex);
    bool held = lock_depth > 0 && pthread_equal(lock_owner, pthread_self());
    pthread_mutex_unlock(&lock_mutex);
    return held;
}

// Drops every nested level at once and returns how many there were, for big_lock_restore to put
// back: a thread at depth 3 gets 3 and leaves the lock free. A thread that does not hold the lock
// gets 0, which the restore ignores.
unsigned big_lock_release_all() {
    pthread_mutex_lock(&lock_mutex);
    unsigned depth = 0;
    if (lock_depth > 0 && pthread_equal(lock_owner, pthread_self())) {
        depth = lock_depth;
        lock_depth = 0;
        pthread_cond_signal(&lock_free);
    }
    pthread_mutex_unlock(&lock_mutex);
    return depth;
}

// The caller must not hold the lock here, as it would wait for itself.
void big_lock_restore(unsigned depth) {
    if (depth == 0) return;
    pthread_mutex_lock(&lock_mutex);
    while (lock_depth > 0) pthread_cond_wait(&lock_free, &lock_mutex);
    lock_owner = pthread_self();
    lock_depth = depth;
    pthread_mutex_unlock(&lock_mutex);
}

void set_in_isr(bool value) { in_isr = value; }

} // namespace zsim

void k_sched_lock(void) { zsim::big_lock(); }
void k_sched_unlock(void) { zsim::big_unlock(); }
bool k_is_in_isr(void) { return zsim::in_isr; }

unsigned int irq_lock(void) {
    zsim::big_lock();
    // Nesting is counted in lock_depth, so the key carries nothing, but each irq_lock still needs
    // its own irq_unlock.
    return 0;
}
void irq_unlock(unsigned int key) {
    (void)key;
    zsim::big_unlock();
}

void sim_run_isr(void (*fn)(void *), void *arg) {
    zsim::big_lock();
    // Saved and put back so that an interrupt run from inside another does not clear the flag
    // early.
    bool was_in_isr = zsim::in_isr;
    zsim::in_isr = true;
    fn(arg);
    zsim::in_isr = was_in_isr;
    zsim::big_unlock();
}
