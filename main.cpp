// The board's entry: the operating system starts its threads and calls main
// on its main thread, which runs the supervisor.
#include <zephyr/kernel.h>
#include "supervisor/shared/varnisk_main.h"

int main(void) { return varnisk_main(); }
