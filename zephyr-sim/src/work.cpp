// The system work queue: one kernel thread that runs submitted work items in
// order, started on the first submission.
#include "sim_internal.h"

using namespace zsim;

namespace {

constexpr uint32_t work_pending = 1;
constexpr uint32_t work_running = 2;

// The head is null exactly when the tail is; both the worker and submitters rely on this.
k_work *queue_head; // guarded by the monitor
k_work *queue_tail;
k_thread workq_thread;
pthread_once_t workq_once = PTHREAD_ONCE_INIT;

void workq_main(void *, void *, void *) {
    for (;;) {
        k_work *work = nullptr;
        unsigned depth;
        {
            MonitorHold hold;
            monitor_wait([] { return queue_head != nullptr; }, UINT64_MAX, &depth);
            work = queue_head;
            queue_head = work->z_next;
            if (!queue_head) queue_tail = nullptr;
            work->z_next = nullptr;
            // Pending is cleared before the handler runs, so a handler can resubmit its own item.
            work->z_flags = (work->z_flags & ~work_pending) | work_running;
        }
        big_lock_restore(depth);
        work->handler(work);
        MonitorHold hold;
        // The item is touched after its handler returns, so a handler must not free it. A pending
        // bit set meanwhile survives.
        work->z_flags &= ~work_running;
        monitor_broadcast();
    }
}

void start_workq() {
    k_thread_create(&workq_thread, nullptr, 2048, workq_main, nullptr, nullptr, nullptr, -1, 0, K_NO_WAIT);
    k_thread_name_set(&workq_thread, "sysworkq");
}

} // namespace

// Must not be called on a queued item: clearing z_next would drop those behind it.
void k_work_init(struct k_work *work, k_work_handler_t handler) {
    work->handler = handler;
    work->z_next = nullptr;
    work->z_flags = 0;
}

int k_work_submit(struct k_work *work) {
    pthread_once(&workq_once, start_workq);
    MonitorHold hold;
    // Linking a queued item twice would cut the list, so it keeps its place.
    if (work->z_flags & work_pending) return 0;
    work->z_flags |= work_pending;
    work->z_next = nullptr;
    if (queue_tail) {
        queue_tail->z_next = work;
    } else {
        queue_head = work;
    }
    queue_tail = work;
    monitor_broadcast();
    // 2 means requeued while its handler is still running.
    return (work->z_flags & work_running) ? 2 : 1;
}

// False during the handler unless the item was resubmitted.
bool k_work_is_pending(const struct k_work *work) {
    MonitorHold hold;
    return (work->z_flags & work_pending) != 0;
}
