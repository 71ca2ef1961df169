// The supervisor's entry: the boot sequence and the run cycle. Called by
// main on the operating system's main thread; returns only on the
// simulated board's interim boot.
#pragma once

int varnisk_main(void);
