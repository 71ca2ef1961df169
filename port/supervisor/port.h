// The port layer: what the supervisor needs from the board and its operating
// system. The outer heap (memory outside the Python heap, kept across
// interpreter runs), the time base, sleeping and waking the main thread, the
// main thread's stack bounds, reset and the saved word.
#pragma once
#include <stddef.h>
#include <stdint.h>

// ---- the outer heap ----------------------------------------------------------
// The operating system's allocator over the RAM the static image leaves free:
// 217 720 bytes on this board, with the allocator's own 8 bytes of bookkeeping
// in front of every block. Safe from every thread, not from interrupts.

// Checks that the allocator owns the free RAM region and says so on the
// kernel console. Once, early in the boot.
void port_heap_init(void);
// A block of at least `size` bytes, 8-byte aligned and not cleared, or null
// when the heap cannot give one (or `size` is 0). `dma_capable` is accepted
// and not needed on this board.
void *port_malloc(size_t size, bool dma_capable);
// Gives a block back. Null is ignored; a pointer that is not a block of the
// outer heap is reported on the console and ignored.
void port_free(void *ptr);
// Resizes a block, in place when it can, keeping its contents up to the
// smaller size. Null `ptr` allocates; size 0 frees and returns null. On
// failure null is returned and the old block stays valid.
void *port_realloc(void *ptr, size_t size, bool dma_capable);
// What the Python heap may ask for when it grows: fixed at 65 536 on this
// board, whose system allocator cannot report its largest free block.
size_t port_heap_get_largest_free_size(void);

// Statistics, for the memory report: bytes of the arena, bytes in use
// (blocks with their bookkeeping), and the most ever in use.
size_t port_heap_get_total_size(void);
size_t port_heap_get_used_size(void);
size_t port_heap_get_peak_used_size(void);

// ---- time base -----------------------------------------------------------------

// Time since boot in 1/1024-second ticks; when `subticks` is given it gets the
// remainder in 1/32768-second units (0..31).
uint64_t port_get_raw_ticks(uint8_t *subticks);
// The same conversion from an operating-system uptime (10 000 ticks/second).
uint64_t port_raw_ticks_from_uptime(uint64_t os_ticks, uint8_t *subticks);

// ---- sleeping and waking the main thread ----------------------------------------

// Asks for a wake-up `ticks` 1/1024-second ticks from now; of several
// requests before one sleep the earliest counts.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until woken (port_wake_main_task) or until the requested wake-up.
// Main thread only. Callers re-check their condition after it returns.
void port_idle_until_interrupt(void);
// Wakes the main thread; callable from any thread or interrupt.
void port_wake_main_task(void);

// ---- the main thread's stack ------------------------------------------------------

// Lowest address of the calling thread's stack.
uint32_t port_stack_get_limit(void);
// One past the highest usable address of the calling thread's stack.
uint32_t port_stack_get_top(void);

// ---- reset and the word kept across resets ------------------------------------------

[[noreturn]] void reset_cpu(void);
// This board keeps no word across a reset: set does nothing, get gives 0.
void port_set_saved_word(uint32_t value);
uint32_t port_get_saved_word(void);

// ---- hooks that do nothing on this board -----------------------------------------------
void port_start_background_tick(void);
void port_finish_background_tick(void);
void port_background_tick(void);
void port_background_task(void);
void reset_port(void);
void port_boot_info(void);
void port_serial_early_init(void);

// ---- operating-system errors -----------------------------------------------------------
// 0 returns; any other (negative) code is named on the kernel console and
// raised as OSError with the positive code. Python-facing callers only.
void raise_zephyr_error(int err);
