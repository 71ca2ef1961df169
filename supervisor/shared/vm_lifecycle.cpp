// Per-run memory of the interpreter, taken from the outer heap when a run
// starts and given back when it ends. Settings-file overrides of the sizes,
// the previous traceback text, mounts on the heap and the rest of the state
// set-up join as their parts of the supervisor arrive.
#include "supervisor/shared/vm_lifecycle.h"
#include "port/supervisor/port.h"
#include "py/gc.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include <zephyr/sys/printk.h>

namespace {

uint8_t *_heap;
uint8_t *_pystack;
size_t _heap_size;
size_t _pystack_size;
volatile bool _vm_is_running;

// A block of `default_size` bytes from the outer heap, or null.
uint8_t *_allocate_memory(size_t default_size, size_t *final_size) {
    *final_size = default_size;
    return static_cast<uint8_t *>(port_malloc(default_size, false));
}

void stop_kr(void) {
    _vm_is_running = false;
    qstr_reset();
    gc_deinit();
    port_free(_heap);
    port_free(_pystack);
    _heap = nullptr;
    _pystack = nullptr;
    _heap_size = 0;
    _pystack_size = 0;
}

} // namespace

bool start_kr(void) {
    // The machine-stack limit stops 1024 bytes short of the real end, so the
    // overflow error can still be raised and handled.
    kr_stack_ctrl_init();
    uint32_t top = port_stack_get_top();
    uint32_t bottom = port_stack_get_limit();
    kr_stack_set_top(reinterpret_cast<void *>(static_cast<uintptr_t>(top)));
    kr_stack_set_limit((top - bottom) - 1024);

    _pystack = _allocate_memory(KR_DEFAULT_PYSTACK_SIZE, &_pystack_size);
    _heap = _allocate_memory(KR_DEFAULT_HEAP_START_SIZE, &_heap_size);
    if (!_pystack || !_heap) {
        printk("not enough memory for the interpreter: frame stack %u, heap %u bytes\n",
               (unsigned)KR_DEFAULT_PYSTACK_SIZE, (unsigned)KR_DEFAULT_HEAP_START_SIZE);
        port_free(_pystack);
        port_free(_heap);
        _pystack = _heap = nullptr;
        _pystack_size = _heap_size = 0;
        return false;
    }
    kr_pystack_init(_pystack, _pystack + _pystack_size);
    gc_init(_heap, _heap + _heap_size);

    // A fresh state: no namespaces, no handler, nothing pending.
    kr_state_thread_t &thread = kr_state_ctx.thread;
    thread.dict_locals = nullptr;
    thread.dict_globals = nullptr;
    thread.nlr_top = nullptr;
    thread.nlr_jump_callback_top = nullptr;
    thread.kr_pending_exception = KR_OBJ_NULL;
    thread.stop_iteration_arg = KR_OBJ_NULL;
    qstr_init();

    _vm_is_running = true;
    return true;
}

void cleanup_after_vm(kr_obj_t exception) {
    (void)exception; // recorded as the previous traceback once exceptions print
    stop_kr();
}

bool vm_is_running(void) { return _vm_is_running; }

size_t supervisor_pystack_size(void) { return _pystack_size; }
size_t supervisor_heap_start_size(void) { return _heap_size; }
