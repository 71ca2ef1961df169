// Bare Cortex-M0 start-up for the checks: vector table, data and bss set-up,
// and semihosting output and exit (the emulator's exit status is main's).
#include <cstdint>
#include <cstring>
extern "C" {
extern uint32_t _sidata, _sdata, _edata, _sbss, _ebss, _estack;
int main();
static int semihost(int op, const void *arg) {
    register int r0 asm("r0") = op;
    register const void *r1 asm("r1") = arg;
    asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}
void sh_puts(const char *s) { semihost(0x04, s); }
[[noreturn]] void sh_exit(int ok) {
    semihost(0x18, reinterpret_cast<const void *>(ok ? 0x20026 : 0x20024));
    for (;;) {}
}
[[noreturn]] void reset_handler() {
    memcpy(&_sdata, &_sidata, size_t((char *)&_edata - (char *)&_sdata));
    memset(&_sbss, 0, size_t((char *)&_ebss - (char *)&_sbss));
    sh_exit(main() == 0);
}
[[noreturn]] void fault_handler() { sh_puts("HardFault\n"); sh_exit(0); }
__attribute__((section(".vectors"), used)) const void *const vectors[16] = {
    &_estack, (void *)reset_handler, (void *)fault_handler, (void *)fault_handler,
};
}
void printk(const char *fmt, ...) { sh_puts(fmt); }
