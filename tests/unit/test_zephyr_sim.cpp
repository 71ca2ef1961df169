// The operating-system stand-in: the guarantees the firmware relies on.
// Waits that must end are bounded by generous deadlines (seconds), so a slow
// machine makes a test slower, never wrong; time is only checked as a lower
// bound or against the host's own clock.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <zephyr/sys/__assert.h>
#include <zephyr/sys/reboot.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/drivers/hwinfo.h>
#include <zephyr/kernel.h>
#include <zephyr/logging/log.h>
#include <zephyr/storage/flash_map.h>
#include <zephyr_sim/sim.h>

namespace {

// Checks a host-side simulation of the Zephyr kernel, flash driver, logging and reboot by calling
// the ordinary Zephyr API and comparing results and error codes. Kernel tests run code in three
// contexts: the test's own thread, KernelThread bodies, and timer callbacks that report through a
// TimerProbe. They meet in atomics, or in plain locals that are read only after a join. Flash
// tests each work on a temporary image file opened by the fixture. The reboot test forks a child
// that starts this program again, and a static object checks the image there before main. Uptime
// ticks run at 10 kHz, so 10 ticks are one millisecond.
constexpr k_timeout_t long_enough = K_SECONDS(10);

int64_t host_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// Runs `body` on a kernel thread and waits for it to end.
struct KernelThread {
    k_thread thread;
    std::function<void()> body;
    static void entry(void *self, void *, void *) { static_cast<KernelThread *>(self)->body(); }
    // body is initialised before the thread is created, because K_NO_WAIT lets the thread start at
    // once. The thread keeps a pointer to this object, so it must stay in place until joined, and
    // anything body captures by reference must be declared before it.
    explicit KernelThread(std::function<void()> f) : body(std::move(f)) {
        k_thread_create(&thread, nullptr, 1024, entry, this, nullptr, nullptr, 5, 0, K_NO_WAIT);
    }
    int join() { return k_thread_join(&thread, long_enough); }
    // Tests usually have joined already; joining an ended thread again returns 0 at once.
    ~KernelThread() { join(); } // a failed assertion must not leave it running
};

// ---- mutexes ----------------------------------------------------------------

TEST(Mutex, RecursiveForOwnerAndNoWaitFailsForOthers) {
    k_mutex m;
    k_mutex_init(&m);
    ASSERT_EQ(k_mutex_lock(&m, K_FOREVER), 0);
    ASSERT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0); // the owner may lock again

    // Each start value differs from the result expected, so a thread that never ran cannot pass
    // the checks.
    int while_held = 1, timed = 1, after_one_unlock = 1, after_release = 1, unlock_foreign = 0;
    KernelThread other([&] {
        while_held = k_mutex_lock(&m, K_NO_WAIT);
        timed = k_mutex_lock(&m, K_MSEC(5));
        unlock_foreign = k_mutex_unlock(&m);
    });
    ASSERT_EQ(other.join(), 0);
    // The error tells the two failures apart: -EBUSY when the caller would not wait, -EAGAIN when
    // its wait ran out.
    EXPECT_EQ(while_held, -EBUSY);
    EXPECT_EQ(timed, -EAGAIN);
    EXPECT_EQ(unlock_foreign, -EPERM);

    ASSERT_EQ(k_mutex_unlock(&m), 0);
    KernelThread still_held([&] { after_one_unlock = k_mutex_lock(&m, K_NO_WAIT); });
    ASSERT_EQ(still_held.join(), 0);
    EXPECT_EQ(after_one_unlock, -EBUSY) << "one unlock of two locks keeps it held";

    ASSERT_EQ(k_mutex_unlock(&m), 0);
    // With no owner left the result is -EINVAL, whereas unlocking a mutex held by another thread
    // gave -EPERM.
    EXPECT_EQ(k_mutex_unlock(&m), -EINVAL);
    KernelThread free_now([&] {
        after_release = k_mutex_lock(&m, K_NO_WAIT);
        if (after_release == 0) k_mutex_unlock(&m);
    });
    ASSERT_EQ(free_now.join(), 0);
    EXPECT_EQ(after_release, 0);
}

TEST(Mutex, WaiterGetsItWhenReleased) {
    K_MUTEX_DEFINE(m);
    ASSERT_EQ(k_mutex_lock(&m, K_FOREVER), 0);
    // 1 is neither success nor an error code, so it means the lock call has not returned yet.
    std::atomic<int> got{1};
    KernelThread waiter([&] {
        got = k_mutex_lock(&m, long_enough);
        k_mutex_unlock(&m);
    });
    k_msleep(5);
    EXPECT_EQ(got.load(), 1) << "still waiting while held";
    k_mutex_unlock(&m);
    ASSERT_EQ(waiter.join(), 0);
    EXPECT_EQ(got.load(), 0);
}

// ---- events ---------------------------------------------------------------------

TEST(Event, WaitEndsAtDeadlineWithNoBits) {
    K_EVENT_DEFINE(ev);
    int64_t before = k_uptime_ticks();
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_MSEC(20)), 0u);
    // 20 ms are 200 ticks. Only the lower bound is checked, as a busy host may wake the thread
    // late.
    EXPECT_GE(k_uptime_ticks() - before, 200);
    // The same with an absolute deadline.
    before = k_uptime_ticks();
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_TIMEOUT_ABS_TICKS(before + 100)), 0u);
    EXPECT_GE(k_uptime_ticks(), before + 100);
}

TEST(Event, ResetDropsEarlierBitsAndSetReplacesPostAdds) {
    K_EVENT_DEFINE(ev);
    k_event_set(&ev, 1);
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_NO_WAIT), 1u) << "without reset an earlier bit counts";
    EXPECT_EQ(k_event_wait(&ev, 1, true, K_MSEC(5)), 0u) << "reset clears it before waiting";
    k_event_post(&ev, 2);
    k_event_post(&ev, 4);
    // Posting adds bits, so 2 and 4 make 6, and waiting does not consume them: the next call still
    // finds 6.
    EXPECT_EQ(k_event_wait_all(&ev, 6, false, K_NO_WAIT), 6u);
    // k_event_set returns the bits from before the call and leaves only bit 1, which is why the
    // wait for 6 then finds nothing.
    EXPECT_EQ(k_event_set(&ev, 1), 6u);
    EXPECT_EQ(k_event_wait(&ev, 6, false, K_NO_WAIT), 0u);
    EXPECT_EQ(k_event_clear(&ev, 1), 1u);
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_NO_WAIT), 0u);
}

// Connects a timer to whatever a test wants poked from interrupt context; targets left null are
// skipped. The counters are atomic because the callback and the test run concurrently. Declare a
// probe after its event or queue, so that it is destroyed, and its timer stopped, first.
struct TimerProbe {
    k_timer timer{};
    std::atomic<int> fired{0};
    std::atomic<bool> in_isr{false};
    std::atomic<bool> stopped{false};
    k_event *event = nullptr;
    k_msgq *queue = nullptr;
    k_work *work = nullptr;
    ~TimerProbe() { k_timer_stop(&timer); } // nothing may fire into a dead probe
};

TimerProbe *probe_of(k_timer *t) { return static_cast<TimerProbe *>(k_timer_user_data_get(t)); }

void probe_expiry(k_timer *t) {
    TimerProbe *p = probe_of(t);
    p->in_isr = k_is_in_isr();
    // The count is raised before it is copied, so the first message is 1. It is cut to 8 bits to
    // fit a one-byte queue.
    uint8_t n = (uint8_t)(++p->fired);
    if (p->event) k_event_set(p->event, 1);
    if (p->queue) k_msgq_put(p->queue, &n, K_FOREVER); // a timeout is ignored in interrupt context
    if (p->work) k_work_submit(p->work);
}

void probe_stop(k_timer *t) { probe_of(t)->stopped = true; }

void start_probe(TimerProbe &p, k_timeout_t first, k_timeout_t period) {
    k_timer_init(&p.timer, probe_expiry, probe_stop);
    // The callback finds its probe through the user data, so this must be set before the timer
    // starts.
    k_timer_user_data_set(&p.timer, &p);
    k_timer_start(&p.timer, first, period);
}

TEST(Event, TimerCallbackWakesWaiter) {
    K_EVENT_DEFINE(ev);
    TimerProbe p;
    p.event = &ev;
    start_probe(p, K_MSEC(5), K_NO_WAIT);
    EXPECT_EQ(k_event_wait(&ev, 1, false, long_enough), 1u);
    EXPECT_TRUE(p.in_isr.load());
    EXPECT_FALSE(k_is_in_isr());
    k_timer_stop(&p.timer);
    // The stop callback runs only when k_timer_stop ends a timer that is still active.
    EXPECT_FALSE(p.stopped.load()) << "a one-shot that has fired is not running any more";
}

// ---- message queues ------------------------------------------------------------

TEST(MsgQ, PutFromTimerGetOnThread) {
    char buffer[4];
    k_msgq q;
    k_msgq_init(&q, buffer, 1, sizeof buffer);
    TimerProbe p;
    p.queue = &q;
    start_probe(p, K_MSEC(1), K_MSEC(1));
    // want follows what arrives: if 7 comes when 5 was due, the assertion holds, want becomes 7
    // and the next message must be at least 8. A repeated or older message fails.
    for (uint8_t want = 1; want <= 10; ++want) {
        uint8_t got = 0;
        ASSERT_EQ(k_msgq_get(&q, &got, long_enough), 0);
        // The queue holds 4: puts beyond that fail in the callback, so a
        // message may be skipped but never reordered.
        ASSERT_GE(got, want);
        want = got;
    }
    k_timer_stop(&p.timer);
    // The timer is periodic and so still active here, which makes the stop callback run.
    EXPECT_TRUE(p.stopped.load());
    EXPECT_TRUE(p.in_isr.load());
}

TEST(MsgQ, FullEmptyPeekAndPurge) {
    K_MSGQ_DEFINE(q, 1, 2, 1);
    uint8_t a = 7, b = 8, c = 9, out = 0;
    // An empty queue gives -ENOMSG without waiting and -EAGAIN after a timed wait; a full one
    // answers a put in the same way.
    EXPECT_EQ(k_msgq_get(&q, &out, K_NO_WAIT), -ENOMSG);
    EXPECT_EQ(k_msgq_get(&q, &out, K_MSEC(2)), -EAGAIN);
    EXPECT_EQ(k_msgq_put(&q, &a, K_NO_WAIT), 0);
    EXPECT_EQ(k_msgq_put(&q, &b, K_NO_WAIT), 0);
    EXPECT_EQ(k_msgq_put(&q, &c, K_NO_WAIT), -ENOMSG);
    EXPECT_EQ(k_msgq_put(&q, &c, K_MSEC(2)), -EAGAIN);
    EXPECT_EQ(k_msgq_num_used_get(&q), 2u);
    // Peek copies the oldest message but leaves it queued, so the following get returns 7 again.
    EXPECT_EQ(k_msgq_peek(&q, &out), 0);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(k_msgq_get(&q, &out, K_NO_WAIT), 0);
    EXPECT_EQ(out, 7);
    k_msgq_purge(&q);
    EXPECT_EQ(k_msgq_num_free_get(&q), 2u);
    EXPECT_EQ(k_msgq_get(&q, &out, K_NO_WAIT), -ENOMSG);
    // Order survives the ring's wrap.
    for (uint8_t i = 0; i < 5; ++i) {
        ASSERT_EQ(k_msgq_put(&q, &i, K_NO_WAIT), 0);
        ASSERT_EQ(k_msgq_get(&q, &out, K_NO_WAIT), 0);
        ASSERT_EQ(out, i);
    }
}

// ---- timers ----------------------------------------------------------------------

TEST(Timer, OneMillisecondPeriodFiresAndStops) {
    TimerProbe p;
    int64_t start = k_uptime_ticks();
    start_probe(p, K_MSEC(1), K_MSEC(1));
    // 100000 ticks are 10 seconds, which bounds the wait if the timer never fires.
    int64_t deadline = start + 10 * 10000;
    while (p.fired.load() < 20 && k_uptime_ticks() < deadline) k_msleep(1);
    int64_t elapsed = k_uptime_ticks() - start;
    ASSERT_GE(p.fired.load(), 20);
    // Twenty periods of 10 ticks make 200; one tick is allowed for rounding the start down.
    EXPECT_GE(elapsed, 20 * 10 - 1) << "never faster than one per millisecond";
    k_timer_stop(&p.timer);
    EXPECT_TRUE(p.stopped.load());
    int after_stop = p.fired.load();
    k_msleep(10);
    EXPECT_EQ(p.fired.load(), after_stop) << "no expiry after k_timer_stop returned";
    EXPECT_GE(k_timer_status_get(&p.timer), 20u);
    EXPECT_EQ(k_timer_status_get(&p.timer), 0u) << "reading resets the status";
}

TEST(Timer, StopCancelsAnExpiryAlreadyDue) {
    // The expiry comes due while the scheduler is locked, so its callback
    // waits; stopping the timer then cancels it, and the record may be
    // released at once (the sanitizer build checks nothing touches it).
    static std::atomic<bool> ran{false};
    // The callback has no captures, so its flag is static. The timer is on the heap so that it can
    // be freed while the expiry is still held back.
    k_timer *t = new k_timer{};
    k_timer_init(t, [](k_timer *) { ran = true; }, nullptr);
    k_sched_lock();
    k_timer_start(t, K_MSEC(1), K_NO_WAIT);
    // A busy wait keeps the scheduler lock for 5 ms, well past the 1 ms expiry. Sleeping would
    // give the lock up and let the callback run.
    k_busy_wait(5000);
    k_timer_stop(t);
    // This comes before the unlock on purpose: an expiry that was not really cancelled would run
    // after it and touch freed memory.
    delete t;
    k_sched_unlock();
    k_msleep(5);
    EXPECT_FALSE(ran.load());
}

TEST(Timer, ForeverDurationDoesNotStart) {
    TimerProbe p;
    // The endless first delay decides; the 1 ms period does not start the timer by itself.
    start_probe(p, K_FOREVER, K_MSEC(1));
    k_msleep(5);
    EXPECT_EQ(p.fired.load(), 0);
    k_timer_stop(&p.timer);
    EXPECT_FALSE(p.stopped.load());
}

// ---- uptime ----------------------------------------------------------------------

TEST(Uptime, MonotonicAtTenKilohertz) {
    int64_t last = k_uptime_ticks();
    for (int i = 0; i < 10000; ++i) {
        int64_t now = k_uptime_ticks();
        ASSERT_GE(now, last);
        last = now;
    }
    // Bracketed by the host's clock on both sides, so the check is exact.
    int64_t a = host_ns();
    int64_t t0 = k_uptime_ticks();
    int64_t b = host_ns();
    usleep(30000);
    int64_t c = host_ns();
    int64_t t1 = k_uptime_ticks();
    int64_t d = host_ns();
    // One tick is 100000 ns. The outer host interval a to d is the upper limit and the inner one b
    // to c the lower, each with one tick for truncation. A sleep of 30 ms therefore requires at
    // least 299 ticks.
    EXPECT_LE(t1 - t0, (d - a) / 100000 + 1);
    EXPECT_GE(t1 - t0, (c - b) / 100000 - 1);
    EXPECT_EQ(k_uptime_get(), k_uptime_ticks() / 10);
}

TEST(Uptime, TimepointsRoundTrip) {
    // The two special timeouts have fixed timepoints, UINT64_MAX for forever and 0 for no wait,
    // and both must convert back unchanged.
    EXPECT_EQ(sys_timepoint_calc(K_FOREVER).tick, UINT64_MAX);
    EXPECT_EQ(sys_timepoint_calc(K_NO_WAIT).tick, 0u);
    EXPECT_TRUE(K_TIMEOUT_EQ(sys_timepoint_timeout(sys_timepoint_calc(K_FOREVER)), K_FOREVER));
    EXPECT_TRUE(K_TIMEOUT_EQ(sys_timepoint_timeout(sys_timepoint_calc(K_NO_WAIT)), K_NO_WAIT));
    uint64_t before = (uint64_t)k_uptime_ticks();
    k_timepoint_t tp = sys_timepoint_calc(K_MSEC(50));
    uint64_t after = (uint64_t)k_uptime_ticks();
    // 50 ms are 500 ticks, counted from a moment somewhere between the two readings.
    EXPECT_GE(tp.tick, before + 500);
    EXPECT_LE(tp.tick, after + 500);
    EXPECT_FALSE(sys_timepoint_expired(tp));
    k_timeout_t left = sys_timepoint_timeout(tp);
    EXPECT_GT(left.ticks, 0);
    EXPECT_LE(left.ticks, 500);
    EXPECT_EQ(sys_timepoint_calc(K_TIMEOUT_ABS_TICKS(12345)).tick, 12345u);
    EXPECT_LT(sys_timepoint_cmp(sys_timepoint_calc(K_NO_WAIT), tp), 0);
    EXPECT_TRUE(sys_timepoint_expired(k_timepoint_t{before}));
}

// ---- the scheduler lock and interrupt masking --------------------------------------

// While the lock is held, the timer callback and kernel threads stand still.
void expect_excluded(void (*lock)(), void (*unlock)()) {
    TimerProbe p;
    start_probe(p, K_MSEC(1), K_MSEC(1));
    std::atomic<int> spins{0};
    std::atomic<bool> quit{false};
    KernelThread spinner([&] {
        while (!quit) {
            ++spins;
            k_usleep(200);
        }
    });
    int64_t deadline = k_uptime_ticks() + 10 * 10000;
    while ((p.fired < 2 || spins < 2) && k_uptime_ticks() < deadline) k_msleep(1);
    // The timer must have been seen firing first; otherwise a count that stands still under the
    // lock would prove nothing.
    ASSERT_GE(p.fired.load(), 2);

    lock();
    // The counts are taken after locking, so a callback that ran just before the lock is not held
    // against it.
    int fired = p.fired, spun = spins;
    // 20 ms cover about twenty timer periods and many 200 microsecond sleeps of the spinner, and
    // busy waiting does not release the lock.
    k_busy_wait(20000);
    EXPECT_EQ(p.fired.load(), fired) << "a timer callback ran inside the locked section";
    EXPECT_EQ(spins.load(), spun) << "a kernel thread ran inside the locked section";
    unlock();

    deadline = k_uptime_ticks() + 10 * 10000;
    while (p.fired <= fired && k_uptime_ticks() < deadline) k_msleep(1);
    EXPECT_GT(p.fired.load(), fired) << "callbacks resume after the unlock";
    // The spinner loops until it sees this, so it has to be set before the join.
    quit = true;
    EXPECT_EQ(spinner.join(), 0);
    k_timer_stop(&p.timer);
}

// irq_unlock needs the key irq_lock returned. The two lambdas are passed as plain function
// pointers and cannot capture, so the key travels through this global.
unsigned irq_key;

TEST(SchedLock, ExcludesTimerCallbacksAndThreads) { expect_excluded(k_sched_lock, k_sched_unlock); }

TEST(SchedLock, InterruptMaskingExcludesToo) {
    expect_excluded([] { irq_key = irq_lock(); }, [] { irq_unlock(irq_key); });
}

TEST(SchedLock, NestsAndMayBeTakenInsideACallback) {
    // The locks are released in the reverse order. The timer started afterwards can only fire if
    // the last unlock really opened the section again.
    k_sched_lock();
    unsigned key = irq_lock();
    k_sched_lock();
    k_sched_unlock();
    irq_unlock(key);
    k_sched_unlock();
    K_EVENT_DEFINE(ev);
    k_timer t;
    k_timer_init(&t, [](k_timer *timer) {
        unsigned k = irq_lock(); // nested inside the interrupt context
        irq_unlock(k);
        k_event_set(static_cast<k_event *>(k_timer_user_data_get(timer)), 1);
    }, nullptr);
    k_timer_user_data_set(&t, &ev);
    k_timer_start(&t, K_MSEC(1), K_NO_WAIT);
    EXPECT_EQ(k_event_wait(&ev, 1, false, long_enough), 1u);
}

TEST(SchedLock, BlockingInsideTheLockLetsOthersRun) {
    // A thread that blocks while holding the lock gives it up until it wakes,
    // as a thread that blocks on the board lets the scheduler run others.
    K_SEM_DEFINE(sem, 0, 1);
    KernelThread giver([&] { k_sem_give(&sem); });
    k_sched_lock();
    // If the giver has not run by now, it can do so only because this wait lets go of the lock;
    // otherwise the take would time out.
    EXPECT_EQ(k_sem_take(&sem, long_enough), 0);
    k_sched_unlock();
    EXPECT_EQ(giver.join(), 0);
}

// ---- threads and the work queue -------------------------------------------------

TEST(Thread, StackBoundsPriorityAndJoin) {
    uintptr_t local_addr = 0;
    _thread_stack_info info = {};
    int prio = 0;
    KernelThread t([&] {
        int local = 0;
        local_addr = (uintptr_t)&local;
        // The bounds are copied inside the thread and compared after the join, so they and the
        // address of local come from the same stack.
        info = k_current_get()->stack_info;
        k_thread_priority_set(k_current_get(), 14);
        prio = k_thread_priority_get(k_current_get());
    });
    EXPECT_EQ(t.join(), 0);
    EXPECT_EQ(prio, 14);
    ASSERT_GT(info.size, 0u);
    EXPECT_GT(local_addr, info.start);
    EXPECT_LT(local_addr, info.start + info.size - info.delta) << "the first frame lies below the reserved top";
    EXPECT_EQ(k_thread_join(&t.thread, K_NO_WAIT), 0) << "joining an ended thread again";
    // The test runner's own thread has bounds too.
    int here = 0;
    const _thread_stack_info &mine = k_current_get()->stack_info;
    EXPECT_GT((uintptr_t)&here, mine.start);
    EXPECT_LT((uintptr_t)&here, mine.start + mine.size);
}

TEST(Thread, JoinTimesOutWhileRunning) {
    K_SEM_DEFINE(go, 0, 1);
    // The thread is held on the semaphore, so both joins are sure to find it running.
    KernelThread t([&] { k_sem_take(&go, K_FOREVER); });
    EXPECT_EQ(k_thread_join(&t.thread, K_NO_WAIT), -EBUSY);
    EXPECT_EQ(k_thread_join(&t.thread, K_MSEC(2)), -EAGAIN);
    k_sem_give(&go);
    EXPECT_EQ(t.join(), 0);
}

TEST(WorkQueue, SubmittedFromInterruptRunsOnThread) {
    static K_EVENT_DEFINE(done);
    // Starts out true, so only a handler that ran outside interrupt context can make the check
    // pass.
    static std::atomic<bool> handler_in_isr{true};
    static K_WORK_DEFINE(work, [](k_work *) {
        handler_in_isr = k_is_in_isr();
        k_event_post(&done, 1);
    });
    TimerProbe p;
    p.work = &work;
    start_probe(p, K_MSEC(1), K_NO_WAIT);
    EXPECT_EQ(k_event_wait(&done, 1, false, long_enough), 1u);
    EXPECT_FALSE(handler_in_isr.load());
    EXPECT_TRUE(p.in_isr.load());
    // The event is posted from inside the handler, so the item may still count as busy when the
    // waiter wakes; the poll gives it up to 10 seconds to finish.
    int64_t deadline = k_uptime_ticks() + 10 * 10000;
    while (k_work_is_pending(&work) && k_uptime_ticks() < deadline) k_msleep(1);
    EXPECT_FALSE(k_work_is_pending(&work));
}

// ---- flash -----------------------------------------------------------------------

class Flash : public ::testing::Test {
  protected:
    std::string path;
    const device *dev = DEVICE_DT_GET(DT_CHOSEN(zephyr_flash_controller));
    void SetUp() override {
        char name[] = "/tmp/zsim_flash_XXXXXX";
        // mkstemp is used only to obtain an unused name.
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        unlink(name); // opened fresh: created erased
        path = name;
        ASSERT_TRUE(sim_flash_open(path.c_str()));
    }
    void TearDown() override {
        // Some tests have closed the image themselves, so a second close must do no harm.
        sim_flash_close();
        unlink(path.c_str());
    }
    uint8_t byte_at(off_t off) {
        uint8_t b = 0;
        EXPECT_EQ(flash_read(dev, off, &b, 1), 0);
        return b;
    }
};

TEST_F(Flash, FreshImageIsErasedAndReady) {
    EXPECT_TRUE(device_is_ready(dev));
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fseek(f, 0, SEEK_END);
    EXPECT_EQ(ftell(f), (long)SIM_FLASH_SIZE);
    fclose(f);
    for (off_t off : {(off_t)0, (off_t)0x181000, (off_t)SIM_FLASH_SIZE - 1}) EXPECT_EQ(byte_at(off), 0xFF);
    const flash_parameters *params = flash_get_parameters(dev);
    EXPECT_EQ(params->erase_value, 0xFF);
    EXPECT_EQ(params->write_block_size, 1u);
}

TEST_F(Flash, WriteOnlyClearsBitsEraseSetsPage) {
    const uint8_t f0 = 0xF0, x0f = 0x0F, ff = 0xFF, a5 = 0xA5;
    ASSERT_EQ(flash_write(dev, 0x1000, &f0, 1), 0);
    EXPECT_EQ(byte_at(0x1000), 0xF0);
    ASSERT_EQ(flash_write(dev, 0x1000, &x0f, 1), 0);
    EXPECT_EQ(byte_at(0x1000), 0x00) << "programming ANDs";
    ASSERT_EQ(flash_write(dev, 0x1000, &ff, 1), 0);
    EXPECT_EQ(byte_at(0x1000), 0x00) << "programming never sets a bit";
    // One mark goes on the last byte of the page and one on the first byte of the next, so an
    // erase that is too short or too long shows up.
    ASSERT_EQ(flash_write(dev, 0x1FFF, &a5, 1), 0);
    ASSERT_EQ(flash_write(dev, 0x2000, &a5, 1), 0);
    ASSERT_EQ(flash_erase(dev, 0x1000, 0x1000), 0);
    EXPECT_EQ(byte_at(0x1000), 0xFF);
    EXPECT_EQ(byte_at(0x1FFF), 0xFF);
    EXPECT_EQ(byte_at(0x2000), 0xA5) << "only the erased page changes";
}

TEST_F(Flash, RangeErrors) {
    uint8_t buf[16] = {};
    struct Case {
        off_t off;
        size_t len;
    };
    // The ranges start before the flash, start at its end, and run 8 bytes past it. The last 16
    // bytes read below are still valid.
    for (Case c : {Case{-1, 1}, Case{(off_t)SIM_FLASH_SIZE, 1}, Case{(off_t)SIM_FLASH_SIZE - 8, 16}}) {
        EXPECT_EQ(flash_read(dev, c.off, buf, c.len), -EINVAL) << c.off;
        EXPECT_EQ(flash_write(dev, c.off, buf, c.len), -EINVAL) << c.off;
    }
    EXPECT_EQ(flash_read(dev, (off_t)SIM_FLASH_SIZE - 16, buf, 16), 0);
    EXPECT_EQ(flash_erase(dev, 0x1001, 0x1000), -EINVAL) << "erase must start on a page";
    EXPECT_EQ(flash_erase(dev, 0x1000, 0x800), -EINVAL) << "and cover whole pages";
    EXPECT_EQ(flash_erase(dev, (off_t)SIM_FLASH_SIZE, 0x1000), -EINVAL);
    flash_pages_info info;
    EXPECT_EQ(flash_get_page_info_by_offs(dev, (off_t)SIM_FLASH_SIZE, &info), -EINVAL);
    EXPECT_EQ(flash_get_page_info_by_offs(dev, -1, &info), -EINVAL);
}

TEST_F(Flash, PageInfo) {
    flash_pages_info info;
    ASSERT_EQ(flash_get_page_info_by_offs(dev, 0x181234, &info), 0);
    // The offset is rounded down to its page: 0x181234 lies in the page at 0x181000, and 0x181000
    // / 0x1000 gives index 0x181.
    EXPECT_EQ(info.start_offset, 0x181000);
    EXPECT_EQ(info.size, 4096u);
    EXPECT_EQ(info.index, 0x181u);
    ASSERT_EQ(flash_get_page_info_by_offs(dev, (off_t)SIM_FLASH_SIZE - 1, &info), 0);
    EXPECT_EQ(info.index, 511u);
    EXPECT_EQ(flash_get_page_count(dev), 512u);
}

TEST_F(Flash, MapAreasAndBounds) {
    struct Area {
        uint8_t id;
        off_t off;
        size_t size;
        const char *label;
    };
    // The areas touch: the first ends at 0x181000, where the second begins, and the second ends at
    // 0x200000, the end of the flash.
    for (Area a : {Area{2, 0x180000, 0x1000, "nvm"}, Area{3, 0x181000, 0x7F000, "brisel"}}) {
        const flash_area *fa = nullptr;
        ASSERT_EQ(flash_area_open(a.id, &fa), 0);
        EXPECT_EQ(fa->fa_off, a.off);
        EXPECT_EQ(fa->fa_size, a.size);
        EXPECT_STREQ(flash_area_label(fa), a.label);
        EXPECT_EQ(flash_area_get_device(fa), dev);
        EXPECT_EQ(flash_area_erased_val(fa), 0xFF);
        uint8_t b = 0x5A, back = 0;
        ASSERT_EQ(flash_area_write(fa, (off_t)a.size - 1, &b, 1), 0);
        EXPECT_EQ(byte_at(a.off + (off_t)a.size - 1), 0x5A) << "area offsets are relative";
        ASSERT_EQ(flash_area_read(fa, (off_t)a.size - 1, &back, 1), 0);
        EXPECT_EQ(back, 0x5A);
        EXPECT_EQ(flash_area_read(fa, (off_t)a.size, &back, 1), -EINVAL);
        EXPECT_EQ(flash_area_write(fa, -1, &b, 1), -EINVAL);
        // For the first area this range is still within the flash and would reach into its
        // neighbour, so the area must check its own size.
        EXPECT_EQ(flash_area_erase(fa, (off_t)a.size - 0x1000, 0x2000), -EINVAL) << "past the area's end";
        ASSERT_EQ(flash_area_erase(fa, (off_t)a.size - 0x1000, 0x1000), 0);
        EXPECT_EQ(byte_at(a.off + (off_t)a.size - 1), 0xFF);
        flash_area_close(fa);
    }
    EXPECT_EQ(FIXED_PARTITION_ID(brisel_partition), 3);
    EXPECT_EQ(FIXED_PARTITION_ID(nvm_partition), 2);
    const flash_area *fa = nullptr;
    EXPECT_EQ(flash_area_open(9, &fa), -ENOENT);
    sim_flash_close();
    EXPECT_FALSE(device_is_ready(dev));
    // A known area on a closed flash gives -ENODEV; the unknown id above gave -ENOENT.
    EXPECT_EQ(flash_area_open(3, &fa), -ENODEV);
    uint8_t b;
    EXPECT_EQ(flash_read(dev, 0, &b, 1), -ENODEV);
}

TEST_F(Flash, ImagePersistsAcrossReopenAndShortImagesGrow) {
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(flash_write(dev, 0x181000, data, sizeof data), 0);
    sim_flash_close();
    ASSERT_TRUE(sim_flash_open(path.c_str()));
    uint8_t back[4] = {};
    ASSERT_EQ(flash_read(dev, 0x181000, back, sizeof back), 0);
    EXPECT_EQ(memcmp(back, data, sizeof data), 0);

    // An image cut short keeps what it has and is extended erased.
    sim_flash_close();
    // The file now ends two bytes into the four just written, so 1 and 2 survive and the other two
    // read as erased.
    ASSERT_EQ(truncate(path.c_str(), 0x181002), 0);
    ASSERT_TRUE(sim_flash_open(path.c_str()));
    ASSERT_EQ(flash_read(dev, 0x181000, back, sizeof back), 0);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(back[2], 0xFF);
    EXPECT_EQ(back[3], 0xFF);
}

TEST_F(Flash, UnusableImageLeavesDeviceNotReady) {
    sim_flash_close();
    EXPECT_FALSE(sim_flash_open("/nonexistent-dir/flash.bin"));
    EXPECT_FALSE(device_is_ready(dev));
    EXPECT_FALSE(sim_flash_open("/tmp")) << "a directory is not an image";
    EXPECT_FALSE(device_is_ready(dev));
}

TEST_F(Flash, UniqueIdIsStablePerImage) {
    uint8_t id1[16], id2[16], other[8];
    // The filler makes bytes past the 8-byte id recognisable as untouched.
    memset(id1, 0xEE, sizeof id1);
    ASSERT_EQ(hwinfo_get_device_id(id1, sizeof id1), 8);
    EXPECT_EQ(id1[8], 0xEE) << "only 8 bytes are written";
    sim_flash_close();
    ASSERT_TRUE(sim_flash_open(path.c_str()));
    ASSERT_EQ(hwinfo_get_device_id(id2, sizeof id2), 8);
    EXPECT_EQ(memcmp(id1, id2, 8), 0);
    std::string second = path + "-b";
    // The first image is still open here; opening another path takes its place, and the id changes
    // with it.
    ASSERT_TRUE(sim_flash_open(second.c_str()));
    ASSERT_EQ(hwinfo_get_device_id(other, sizeof other), 8);
    EXPECT_NE(memcmp(id1, other, 8), 0);
    sim_flash_close();
    unlink(second.c_str());
    uint8_t two[2];
    // A buffer shorter than the id receives as much as fits, and the result is the count copied.
    EXPECT_EQ(hwinfo_get_device_id(two, 2), 2);
}

} // namespace

// ---- the kernel console and logging --------------------------------------------------

namespace {
LOG_MODULE_REGISTER(sim_test, LOG_LEVEL_WRN);

TEST(Console, PrintkIsOutAtOnceAndLogFiltersByLevel) {
    testing::internal::CaptureStderr();
    printk("value %d%s", 42, "\n");
    LOG_ERR("disk %s failed: %d", "A", -5);
    LOG_WRN("careful");
    LOG_INF("not shown at level WRN");
    LOG_DBG("nor this");
    char small[8];
    // The result is the full length of 9, not what was stored: 8 bytes hold seven characters and
    // the NUL.
    EXPECT_EQ(snprintk(small, sizeof small, "%s", "truncated"), 9);
    EXPECT_STREQ(small, "truncat");
    // The log macros add the level, the module name and a line end, whereas printk writes only
    // what it is given.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "value 42\n<err> sim_test: disk A failed: -5\n<wrn> sim_test: careful\n");
}

TEST(Console, LongLinesArriveWhole) {
    // Long enough to reveal a short line buffer that cuts or splits the text.
    std::string line(2000, 'x');
    testing::internal::CaptureStderr();
    printk("%s|\n", line.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + "|\n");
}
} // namespace

// ---- warm reboot -------------------------------------------------------------------
// sys_reboot starts the process over with the same command line. The test
// forks a child that reboots into this test program with a command line that
// names the flash image; the program, started that way, checks the image
// before any test runs and exits with the result.

namespace {

// The environment carries over the restart, so this variable both marks a rebooted process and
// names its image.
constexpr const char *reboot_env = "ZSIM_AFTER_REBOOT_IMAGE";

// Runs before main in the rebooted process: the image must be the one the
// process had before the reboot, with its content.
struct AfterReboot {
    // In an ordinary run the variable is unset and the constructor returns at once, letting the
    // tests start as usual.
    AfterReboot() {
        const char *image = getenv(reboot_env);
        if (!image) return;
        bool ok = sim_flash_open(image);
        uint8_t b = 0;
        ok = ok && flash_read(DEVICE_DT_GET(DT_CHOSEN(zephyr_flash_controller)), 0x181000, &b, 1) == 0 && b == 0x42;
        // Leaves without reaching main, so no test runs in the rebooted process. 42 and 43 report
        // the result to the waiting parent.
        _exit(ok ? 42 : 43);
    }
} after_reboot;

TEST(Reboot, StartsOverWithTheSameCommandLineAndFlash) {
    char name[] = "/tmp/zsim_reboot_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(sim_flash_open(name));
    const uint8_t mark = 0x42;
    ASSERT_EQ(flash_write(DEVICE_DT_GET(DT_CHOSEN(zephyr_flash_controller)), 0x181000, &mark, 1), 0);
    // Buffered output would be copied into the child by fork and could then appear twice.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv(reboot_env, name, 1);
        static char arg0[] = "test_zephyr_sim";
        static char *args[] = {arg0, nullptr};
        sim_set_command_line(1, args);
        // The child goes no further in this test: it becomes a new run of the program and ends in
        // AfterReboot.
        sys_reboot(SYS_REBOOT_WARM);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    sim_flash_close();
    unlink(name);
    // A child killed by a signal has no exit status to compare, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42) << "the rebooted process did not find its flash image";
}

} // namespace

namespace {

TEST(FatalDeathTest, PanicAndFailedAssertionHaltWithTheReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the timer thread is running
    EXPECT_DEATH(k_panic(), "ZEPHYR FATAL ERROR 4: Kernel panic");
    // The expected text is a regular expression, so the brackets and the plus sign of the printed
    // condition are escaped.
    EXPECT_DEATH(__ASSERT(1 + 1 == 3, "arithmetic"), "ASSERTION FAIL \\[1 \\+ 1 == 3\\]");
}

} // namespace
