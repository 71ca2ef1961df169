// Checks of the processor-specific parts on a Cortex-M0 (emulated): the
// non-local return keeps r8-r11 for the handler's caller and locals across a
// landing, unwind callbacks run, the stack limit raises, and the collector
// sees a pointer held only in r8. Prints one line per check through
// semihosting; the exit status is 0 when all pass.
#include <cstdint>
#include <cstring>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/stackctrl.h"
#include "py/state.h"

extern "C" void sh_puts(const char *s);
extern "C" char _estack[]; // top of RAM: the stack starts here
kr_state_ctx_t kr_state_ctx;

static int failures;
static void check(bool ok, const char *what) {
    sh_puts(ok ? "ok   " : "FAIL ");
    sh_puts(what);
    sh_puts("\n");
    failures += !ok;
}

// Stand-ins for what these checks do not link.
static int raised_recursion;
void *port_malloc(size_t, bool) { return nullptr; }
void port_free(void *) {}
size_t gc_get_max_new_split(void) { return 0; }
static int finalised;
void gc_run_finaliser(void *) { finalised++; }
const kr_obj_type_t kr_type_RuntimeError{};
[[noreturn]] void kr_raise_msg(const kr_obj_type_t *, kr_rom_error_text_t) {
    raised_recursion++;
    nlr_jump(&raised_recursion);
}

static int token;

__attribute__((noinline)) void raise_deep(int depth) {
    if (depth > 0) {
        raise_deep(depth - 1);
        __asm__ volatile("" ::: "memory");
    } else if (depth == 0) {
        nlr_jump(&token);
    }
}

// Sets r8-r11 to junk and raises.
__attribute__((noinline)) void clobber_high_and_raise() {
    __asm__ volatile(
        "ldr r0, =0xdeadbeef\n"
        "mov r8, r0\n"
        "mov r9, r0\n"
        "mov r10, r0\n"
        "mov r11, r0\n" ::: "r0", "r8", "r9", "r10", "r11");
    nlr_jump(&token);
}

extern "C" __attribute__((noinline)) int protected_clobber() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        clobber_high_and_raise();
        nlr_pop();
        return 0;
    }
    return nlr.ret_val == &token ? 1 : 0;
}

// Calls protected_clobber with r8-r11 set to known values and returns 1
// when they come back unchanged (and the call reported a landing).
extern "C" int high_regs_survive();
__asm__(
    "    .text\n"
    "    .thumb_func\n"
    "    .global high_regs_survive\n"
    "high_regs_survive:\n"
    "    push {r4-r7, lr}\n"
    "    mov r4, r8\n"
    "    mov r5, r9\n"
    "    mov r6, r10\n"
    "    mov r7, r11\n"
    "    push {r4-r7}\n"
    "    ldr r0, =0x11111111\n"
    "    mov r8, r0\n"
    "    ldr r0, =0x22222222\n"
    "    mov r9, r0\n"
    "    ldr r0, =0x33333333\n"
    "    mov r10, r0\n"
    "    ldr r0, =0x44444444\n"
    "    mov r11, r0\n"
    "    bl protected_clobber\n"
    "    mov r1, r8\n"
    "    ldr r2, =0x11111111\n"
    "    cmp r1, r2\n"
    "    bne 1f\n"
    "    mov r1, r9\n"
    "    ldr r2, =0x22222222\n"
    "    cmp r1, r2\n"
    "    bne 1f\n"
    "    mov r1, r10\n"
    "    ldr r2, =0x33333333\n"
    "    cmp r1, r2\n"
    "    bne 1f\n"
    "    mov r1, r11\n"
    "    ldr r2, =0x44444444\n"
    "    cmp r1, r2\n"
    "    beq 2f\n"
    "1:  movs r0, #0\n"
    "2:  pop {r4-r7}\n"
    "    mov r8, r4\n"
    "    mov r9, r5\n"
    "    mov r10, r6\n"
    "    mov r11, r7\n"
    "    pop {r4-r7, pc}\n"
    "    .ltorg\n");

// Holds [masked] ^ 0xa5a5a5a4 only in r8 (every other register cleared)
// across a collection, and returns it; the caller never holds the pointer.
extern "C" void *collect_holding_in_r8(void *p);
__asm__(
    "    .text\n"
    "    .thumb_func\n"
    "    .global collect_holding_in_r8\n"
    "collect_holding_in_r8:\n"
    "    push {r4-r7, lr}\n"
    "    mov r4, r8\n"
    "    push {r4}\n"
    "    ldr r1, =0xa5a5a5a4\n"
    "    eor r0, r1\n"
    "    mov r8, r0\n"
    "    movs r0, #0\n"
    "    movs r1, #0\n"
    "    movs r2, #0\n"
    "    movs r3, #0\n"
    "    movs r4, #0\n"
    "    movs r5, #0\n"
    "    movs r6, #0\n"
    "    movs r7, #0\n"
    "    bl _Z10gc_collectv\n"
    "    mov r0, r8\n"
    "    pop {r4}\n"
    "    mov r8, r4\n"
    "    pop {r4-r7, pc}\n"
    "    .ltorg\n");

__attribute__((noinline)) int recurse(int n) {
    volatile char pad[32];
    pad[0] = char(n);
    kr_cstack_check();
    return n == 0 ? pad[0] : recurse(n - 1) + 1 + pad[0] - char(n);
}

struct node_t { nlr_jump_callback_node_t node; int id; };
static int order[4], n_order;
static void record(void *ctx) { order[n_order++] = static_cast<node_t *>(ctx)->id; }
__attribute__((noinline)) void nest_callbacks(int id, int depth) {
    node_t n{{}, id};
    nlr_push_jump_callback(&n.node, record);
    if (depth > 0) {
        nest_callbacks(id + 1, depth - 1);
    } else if (id >= 0) {
        nlr_jump(&token);
    }
    nlr_pop_jump_callback(true);
}

alignas(16) static uint8_t heap[4096];
__attribute__((noinline)) void scrub_stack() {
    volatile uint32_t junk[256];
    for (int i = 0; i < 256; i++) {
        junk[i] = 0;
    }
    (void)junk[0];
}
__attribute__((noinline)) void *fresh_node() {
    void **p = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER));
    p[0] = &token;
    return p;
}

__attribute__((noinline)) void fresh_node_garbage() { fresh_node(); }

int main() {
    kr_stack_ctrl_init();
    kr_stack_set_limit(4096);

    nlr_buf_t nlr;
    volatile int after = 0;
    int counter = 5;
    if (nlr_push(&nlr) == 0) {
        counter = 7; // changed inside the region: must be seen in the handler
        raise_deep(3);
        after = 1;
        nlr_pop();
    }
    check(nlr.ret_val == &token && after == 0, "jump from three frames deep lands in the handler");
    check(counter == 7, "a local changed inside the region keeps its value");
    check(kr_state_ctx.thread.nlr_top == nullptr, "the landing unlinks the handler");

    check(high_regs_survive() == 1, "r8-r11 of the handler's caller survive a jump");

    if (nlr_push(&nlr) == 0) {
        nest_callbacks(1, 2);
        nlr_pop();
    }
    check(n_order == 3 && order[0] == 3 && order[1] == 2 && order[2] == 1, "unwind callbacks run innermost first");

    if (nlr_push(&nlr) == 0) {
        recurse(100000);
        nlr_pop();
    }
    check(raised_recursion == 1 && nlr.ret_val == &raised_recursion, "deep recursion raises at the stack limit");
    check(recurse(10) == 10, "shallow recursion still works");

    kr_stack_set_top(_estack);
    gc_init(heap, heap + sizeof(heap));
    uintptr_t masked = reinterpret_cast<uintptr_t>(fresh_node()) ^ 0xa5a5a5a4u;
    scrub_stack();
    void *kept = collect_holding_in_r8(reinterpret_cast<void *>(masked));
    check(finalised == 0 && gc_nbytes(kept) == 16, "a pointer held only in r8 keeps its object");
    fresh_node_garbage();
    scrub_stack();
    gc_collect();
    check(finalised == 1, "an object held nowhere is finalised and freed");
    check(gc_nbytes(kept) == 16, "the object held by this frame is still there");

    sh_puts(failures == 0 ? "all Thumb-1 checks passed\n" : "Thumb-1 checks FAILED\n");
    return failures;
}
