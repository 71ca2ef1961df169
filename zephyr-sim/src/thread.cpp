// Threads: every kernel thread is a host thread with a stack the stand-in
// maps itself (with a guard page below it), so that the stack bounds the
// kernel reports are exact. Threads the stand-in did not start (the test
// runner's, for instance) get a record on first use, with the bounds the host
// reports.
#include "sim_internal.h"
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zsim {
namespace {

#if defined(KR_SANITIZE)
constexpr size_t sanitizer_factor = 4; // instrumented frames are larger
#else
constexpr size_t sanitizer_factor = 1;
#endif
// The board's main thread has 24 288 bytes; host frames are larger than
// Thumb ones, so the simulated main thread gets room for the same depth.
constexpr size_t main_stack_size = 256 * 1024 * sanitizer_factor;
constexpr size_t min_thread_stack_size = 128 * 1024 * sanitizer_factor;

struct HostThread {
    pthread_t handle;
    k_thread *rec;
    k_thread_entry_t entry;
    void *p1, *p2, *p3;
    uint64_t start_tick;
    bool holds_lock_while_running; // kernel threads yes, the main thread no
    int (*main_fn)(void *);
    void *main_arg;
    int main_result;
    void *map_base;
    size_t map_size;
    bool ended; // guarded by the monitor
};

thread_local k_thread *current;
thread_local k_thread foreign_record;

size_t page_size() { return (size_t)sysconf(_SC_PAGESIZE); }

// Maps a stack of at least `size` bytes with a guard page below it.
bool map_stack(HostThread *t, size_t size, pthread_attr_t *attr) {
    size_t page = page_size();
    size = (size + page - 1) & ~(page - 1);
    t->map_size = size + page;
    t->map_base = mmap(nullptr, t->map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (t->map_base == MAP_FAILED) return false;
    mprotect(t->map_base, page, PROT_NONE);
    pthread_attr_init(attr);
    pthread_attr_setstack(attr, (char *)t->map_base + page, size);
    t->rec->stack_info.start = (uintptr_t)t->map_base + page;
    t->rec->stack_info.size = size;
    return true;
}

// The top of the stack holds the host's thread descriptor and thread-local
// storage; the kernel's reserved delta covers them and the trampoline.
void note_first_frame(k_thread *rec) {
    uintptr_t top = rec->stack_info.start + rec->stack_info.size;
    uintptr_t frame = (uintptr_t)__builtin_frame_address(0) & ~(uintptr_t)15;
    rec->stack_info.delta = top > frame ? top - frame : 0;
}

void *trampoline(void *arg) {
    HostThread *t = (HostThread *)arg;
    current = t->rec;
    note_first_frame(t->rec);
    if (t->main_fn) {
        t->main_result = t->main_fn(t->main_arg);
    } else {
        if (t->start_tick > now_tick()) {
            timespec ts = host_time_of_tick(t->start_tick);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
            }
        }
        big_lock();
        t->entry(t->p1, t->p2, t->p3);
        big_lock_release_all();
    }
    {
        MonitorHold hold;
        t->ended = true;
        monitor_broadcast();
    }
    return nullptr;
}

k_thread *foreign_thread() {
    k_thread *rec = &foreign_record;
    memset(rec, 0, sizeof *rec);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr;
        size_t size;
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
        rec->stack_info.start = (uintptr_t)addr;
        rec->stack_info.size = size;
        // Where such a thread's first frame lies is not known here.
        rec->stack_info.delta = 0;
    }
    rec->name = "host";
    return rec;
}

} // namespace

int run_main_thread(int (*fn)(void *), void *arg) {
    static k_thread main_record;
    static HostThread host;
    main_record.name = "main";
    main_record.z_host = &host;
    host.rec = &main_record;
    host.main_fn = fn;
    host.main_arg = arg;
    pthread_attr_t attr;
    if (!map_stack(&host, main_stack_size, &attr) || pthread_create(&host.handle, &attr, trampoline, &host) != 0) {
        printk("zephyr-sim: cannot start the main thread\n");
        return 1;
    }
    pthread_attr_destroy(&attr);
    pthread_join(host.handle, nullptr);
    return host.main_result;
}

} // namespace zsim

using namespace zsim;

k_tid_t k_current_get(void) {
    if (!current) current = foreign_thread();
    return current;
}

k_tid_t k_thread_create(struct k_thread *new_thread, k_thread_stack_t *stack, size_t stack_size,
                        k_thread_entry_t entry, void *p1, void *p2, void *p3, int prio, uint32_t options,
                        k_timeout_t delay) {
    (void)stack;
    (void)options;
    HostThread *t = (HostThread *)calloc(1, sizeof(HostThread));
    if (!t) return nullptr;
    memset(new_thread, 0, sizeof *new_thread);
    new_thread->prio = prio;
    new_thread->z_host = t;
    t->rec = new_thread;
    t->entry = entry;
    t->p1 = p1;
    t->p2 = p2;
    t->p3 = p3;
    t->holds_lock_while_running = true;
    t->start_tick = K_TIMEOUT_EQ(delay, K_FOREVER) ? UINT64_MAX : deadline_of(delay);
    size_t size = stack_size * 8 * sanitizer_factor;
    if (size < min_thread_stack_size) size = min_thread_stack_size;
    pthread_attr_t attr;
    if (!map_stack(t, size, &attr)) {
        free(t);
        return nullptr;
    }
    int rc = pthread_create(&t->handle, &attr, trampoline, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        munmap(t->map_base, t->map_size);
        free(t);
        return nullptr;
    }
    return new_thread;
}

int k_thread_join(struct k_thread *thread, k_timeout_t timeout) {
    if (thread == k_current_get()) return -EDEADLK;
    HostThread *t = (HostThread *)thread->z_host;
    if (!t) return 0; // already joined
    if (t->main_fn) return -EINVAL;
    unsigned depth;
    bool ended;
    {
        MonitorHold hold;
        if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
            depth = 0;
            ended = t->ended;
        } else {
            ended = monitor_wait([t] { return t->ended; }, deadline_of(timeout), &depth);
        }
    }
    big_lock_restore(depth);
    if (!ended) return K_TIMEOUT_EQ(timeout, K_NO_WAIT) ? -EBUSY : -EAGAIN;
    // The record's host part goes once the host thread is gone; a second
    // join finds nothing to wait for.
    pthread_join(t->handle, nullptr);
    munmap(t->map_base, t->map_size);
    thread->z_host = nullptr;
    free(t);
    return 0;
}

int k_thread_name_set(k_tid_t thread, const char *name) {
    (thread ? thread : k_current_get())->name = name;
    return 0;
}

void k_thread_priority_set(k_tid_t thread, int prio) { thread->prio = prio; }
int k_thread_priority_get(k_tid_t thread) { return thread->prio; }
