// The board's entry: the operating system starts its threads and calls main
// on its main thread.
#include <zephyr/kernel.h>

int main(void) {
    printk("varnisk: zephyr-sim boots\n");
    return 0;
}
