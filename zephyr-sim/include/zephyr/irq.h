// Processor interrupt masking. irq_lock() returns a key that irq_unlock()
// takes back; locks nest. On the simulated board it takes the stand-in's
// global lock, so no timer callback and no other stand-in thread runs until
// the outermost unlock.
#pragma once

unsigned int irq_lock(void);
void irq_unlock(unsigned int key);
