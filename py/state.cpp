// The one instance of the interpreter's state record, and the layout facts
// the collector's root scan depends on.
#include "py/state.h"

kr_state_ctx_t kr_state_ctx;

static_assert(sizeof(kr_state_thread_t) == 13 * sizeof(void *));
static_assert(offsetof(kr_state_thread_t, dict_locals) == 6 * sizeof(void *));
static_assert(sizeof(kr_state_vm_t) == 52 * sizeof(void *));
static_assert(offsetof(kr_state_ctx_t, vm) == sizeof(kr_state_thread_t));
// 55 root words from thread.dict_locals up to and including vm.vfs_mount_table ...
static_assert(offsetof(kr_state_ctx_t, vm) + offsetof(kr_state_vm_t, vfs_mount_table) -
                  offsetof(kr_state_ctx_t, thread) - offsetof(kr_state_thread_t, dict_locals) ==
              (KR_STATE_ROOT_WORDS - 1) * sizeof(void *));
// ... and the four words from vm.vfs_mount_table: the table and the open qstr chunk.
static_assert(offsetof(kr_state_vm_t, qstr_last_used) - offsetof(kr_state_vm_t, vfs_mount_table) ==
              (KR_STATE_ROOT_TAIL_WORDS - 1) * sizeof(void *));
static_assert(offsetof(kr_state_vm_t, kr_emergency_exception_obj) == 5 * sizeof(void *));
static_assert(offsetof(kr_state_ctx_t, mem) == offsetof(kr_state_ctx_t, vm) + sizeof(kr_state_vm_t));
