// The calling thread's machine stack as the interpreter's stack: for test
// and benchmark programs, which run on the process's main thread.
#pragma once
#include <pthread.h>

#include <cstddef>

#include "py/stackctrl.h"

// Sets the stack top to the thread's and returns the thread's stack size,
// from which the caller picks its limit.
inline size_t use_thread_stack() {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    kr_stack_set_top(static_cast<char *>(addr) + size);
    return size;
}
