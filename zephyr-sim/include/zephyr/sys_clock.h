// Kernel time: ticks, timeouts and time points. The kernel clock runs at
// 10 000 ticks per second (100 us per tick), as on the board.
//
// Timeout encoding (k_timeout_t.ticks):
//   -1                  K_FOREVER: wait without limit
//    0                  K_NO_WAIT: do not wait
//   >0                  relative: that many ticks from now
//   <= -2               absolute: uptime tick (-2 - ticks), K_TIMEOUT_ABS_TICKS
#pragma once
#include <stdbool.h>
#include <stdint.h>

#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 10000
#define CONFIG_SYS_CLOCK_HW_CYCLES_PER_SEC 125000000

typedef int64_t k_ticks_t;

typedef struct {
    k_ticks_t ticks;
} k_timeout_t;

#define K_TICKS_FOREVER ((k_ticks_t)-1)
#define K_TIMEOUT_TICKS_(t) (k_timeout_t{(k_ticks_t)(t)})
#define K_NO_WAIT K_TIMEOUT_TICKS_(0)
#define K_FOREVER K_TIMEOUT_TICKS_(K_TICKS_FOREVER)
#define K_TICKS(t) K_TIMEOUT_TICKS_(t)
// Conversions round up, so that a timeout never expires early.
#define K_NSEC(ns) K_TIMEOUT_TICKS_(((int64_t)(ns) + 99999) / 100000)
#define K_USEC(us) K_TIMEOUT_TICKS_(((int64_t)(us) + 99) / 100)
#define K_MSEC(ms) K_TIMEOUT_TICKS_((int64_t)(ms) * 10)
#define K_SECONDS(s) K_MSEC((int64_t)(s) * 1000)
#define K_MINUTES(m) K_SECONDS((int64_t)(m) * 60)
#define K_TIMEOUT_ABS_TICKS(t) K_TIMEOUT_TICKS_(K_TICKS_FOREVER - 1 - (k_ticks_t)(t))
#define K_TIMEOUT_ABS_MS(t) K_TIMEOUT_ABS_TICKS((int64_t)(t) * 10)
#define K_TIMEOUT_EQ(a, b) ((a).ticks == (b).ticks)

static inline bool z_timeout_is_absolute(k_timeout_t t) { return t.ticks <= -2; }
static inline uint64_t z_timeout_absolute_tick(k_timeout_t t) { return (uint64_t)(K_TICKS_FOREVER - 1 - t.ticks); }

// A point in time as an absolute uptime tick; UINT64_MAX is "never",
// 0 is "already passed".
typedef struct {
    uint64_t tick;
} k_timepoint_t;

// Uptime in kernel ticks since boot (64-bit, never wraps in practice).
int64_t k_uptime_ticks(void);
// Uptime in milliseconds.
static inline int64_t k_uptime_get(void) { return k_uptime_ticks() / 10; }
static inline uint32_t k_uptime_get_32(void) { return (uint32_t)k_uptime_get(); }
// Processor cycles at 125 MHz, wrapping.
uint32_t k_cycle_get_32(void);
uint64_t k_cycle_get_64(void);

static inline uint64_t k_ticks_to_ms_floor64(uint64_t t) { return t / 10; }
static inline uint64_t k_ms_to_ticks_ceil64(uint64_t ms) { return ms * 10; }
static inline uint32_t k_ms_to_ticks_ceil32(uint32_t ms) { return ms * 10; }
static inline uint64_t k_ticks_to_us_floor64(uint64_t t) { return t * 100; }

// The time point at which `timeout` expires, counted from now.
k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);
// The timeout that expires at `timepoint`: K_FOREVER for never, K_NO_WAIT
// when it has passed, otherwise an absolute timeout.
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint);
// <0, 0 or >0 as `a` is earlier than, equal to or later than `b`.
static inline int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) {
    return a.tick == b.tick ? 0 : (a.tick < b.tick ? -1 : 1);
}
static inline bool sys_timepoint_expired(k_timepoint_t timepoint) {
    return timepoint.tick <= (uint64_t)k_uptime_ticks();
}
