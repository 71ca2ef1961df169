// The port's time base, the main thread's sleep and wake-up, and its stack
// bounds. Sleeps are checked only against lower bounds and generous upper
// ones, never for speed.
#include "port/supervisor/port.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <zephyr/kernel.h>

namespace {

TEST(PortTicks, RawTicksFromUptime) {
    struct Case {
        uint64_t os_ticks, raw;
        uint8_t sub;
    };
    for (Case c : {Case{0, 0, 0}, Case{5, 0, 16}, Case{10000, 1024, 0}, Case{10001, 1024, 3},
                   Case{36000000000ull, 3686400000ull, 0}}) {
        uint8_t sub = 99;
        EXPECT_EQ(port_raw_ticks_from_uptime(c.os_ticks, &sub), c.raw) << c.os_ticks;
        EXPECT_EQ(sub, c.sub) << c.os_ticks;
        EXPECT_EQ(port_raw_ticks_from_uptime(c.os_ticks, nullptr), c.raw);
    }
    uint64_t a = port_get_raw_ticks(nullptr);
    k_msleep(10);
    EXPECT_GE(port_get_raw_ticks(nullptr), a + 10);
}

TEST(PortIdle, EarliestRequestedWakeUpCounts) {
    int64_t start = k_uptime_ticks();
    port_interrupt_after_ticks(1024); // one second
    port_interrupt_after_ticks(10);   // about 10 ms: this one wins
    port_interrupt_after_ticks(500);
    port_idle_until_interrupt();
    int64_t slept = k_uptime_ticks() - start;
    EXPECT_GE(slept, 97) << "10/1024 s is 97 kernel ticks";
    EXPECT_LT(slept, 10000) << "woke before the one-second request";
}

TEST(PortIdle, WithoutARequestWaitsForTheWake) {
    port_wake_main_task();
    port_idle_until_interrupt(); // consumes that wake at once
    std::atomic<bool> woken{false};
    int64_t start = k_uptime_ticks();
    std::thread waker([&] {
        k_msleep(30);
        woken = true;
        port_wake_main_task();
    });
    port_idle_until_interrupt();
    EXPECT_TRUE(woken.load());
    EXPECT_GE(k_uptime_ticks() - start, 300);
    waker.join();
}

TEST(PortIdle, WakeBeforeTheSleepIsNotLost) {
    // A wake that comes after the caller's last check but before it sleeps
    // must end the sleep, or the wake-up would wait for the deadline.
    port_interrupt_after_ticks(10 * 1024);
    port_wake_main_task();
    int64_t start = k_uptime_ticks();
    port_idle_until_interrupt();
    EXPECT_LT(k_uptime_ticks() - start, 5 * 10000);
}

TEST(PortIdle, WakeFromInterruptContext) {
    k_timer t;
    k_timer_init(&t, [](k_timer *) { port_wake_main_task(); }, nullptr);
    k_timer_start(&t, K_MSEC(5), K_NO_WAIT);
    int64_t start = k_uptime_ticks();
    port_interrupt_after_ticks(20 * 1024);
    port_idle_until_interrupt();
    int64_t slept = k_uptime_ticks() - start;
    EXPECT_GE(slept, 40);
    EXPECT_LT(slept, 20 * 10000);
    k_timer_stop(&t);
}

TEST(PortStack, BoundsHoldTheCallersFrame) {
    int local = 0;
    uintptr_t here = (uintptr_t)&local;
    EXPECT_LT(port_stack_get_limit(), here);
    EXPECT_GT(port_stack_get_top(), here);
    EXPECT_EQ(port_get_saved_word(), 0u);
    port_set_saved_word(1234);
    EXPECT_EQ(port_get_saved_word(), 0u) << "this board keeps no word across resets";
}

} // namespace
