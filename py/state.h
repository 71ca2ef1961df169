// The interpreter's one global state record: the thread part (stacks,
// namespaces, handlers, the pending exception), the vm part (interned-string
// pools, preallocated exceptions, sys.modules, __main__, file system mounts)
// and the heap part. The collector scans the 55 words from
// thread.dict_locals to vm.vfs_mount_table, then the four words from
// vm.vfs_mount_table on; the static_asserts in state.cpp pin that range.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/gc.h"
#include "py/obj.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/qstr.h"

struct nlr_buf_t;
struct nlr_jump_callback_node_t;
struct kr_vfs_mount_t;

enum warnings_action_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
    WARNINGS_ONCE = 5,
};

inline constexpr size_t KR_READLINE_HIST_SIZE = 8;
inline constexpr size_t KR_SYS_MUTABLE_PATH = 0;
inline constexpr size_t KR_SYS_MUTABLE_NUM = 1;

// A node of the list of tracked allocations (always empty in this system).
struct kr_tracked_node_t;

struct kr_state_thread_t {
    char *stack_top;        // highest address of the Python thread's machine stack
    size_t stack_limit;     // usable stack bytes below stack_top
    uint8_t *pystack_start; // frame stack of bytecode frames
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth; // bit 0: collecting; bits 1-15: lock count in steps of 2

    // From here to vm.vfs_mount_table every word is a heap root.
    kr_obj_dict_t *dict_locals;
    kr_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    volatile kr_obj_t kr_pending_exception; // set from interrupt context
    kr_obj_t stop_iteration_arg;
    warnings_action_t warnings_action;
};

struct kr_state_vm_t {
    qstr_pool_t *last_pool;
    kr_tracked_node_t *m_tracked_head;
    kr_obj_traceback_t kr_emergency_traceback_obj;
    kr_obj_exception_t kr_emergency_exception_obj;
    kr_obj_exception_t kr_kbd_exception;
    kr_obj_exception_t kr_reload_exception;
    kr_obj_dict_t kr_loaded_modules_dict; // sys.modules
    kr_obj_dict_t dict_main;              // globals of __main__
    kr_obj_dict_t *kr_module_builtins_override_dict;
    const char *cwd_path;
    const char *readline_hist[KR_READLINE_HIST_SIZE];
    kr_obj_list_t kr_sys_argv_obj;
    kr_obj_t sys_mutable[KR_SYS_MUTABLE_NUM]; // [KR_SYS_MUTABLE_PATH]: sys.path
    kr_vfs_mount_t *vfs_cur;
    kr_vfs_mount_t *vfs_mount_table;
    // The open chunk that receives the text of new interned strings.
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    unsigned kr_optimise_value;
};

struct kr_state_ctx_t {
    kr_state_thread_t thread;
    kr_state_vm_t vm;
    kr_state_mem_t mem;
};

extern kr_state_ctx_t kr_state_ctx;

// Words of the state record the collector scans as the first root range.
inline constexpr size_t KR_STATE_ROOT_WORDS = 55;
inline void **kr_state_root_start() { return reinterpret_cast<void **>(&kr_state_ctx.thread.dict_locals); }
// The second range: the mount table pointer and the open qstr chunk with its counts.
inline constexpr size_t KR_STATE_ROOT_TAIL_WORDS = 4;
inline void **kr_state_root_tail_start() { return reinterpret_cast<void **>(&kr_state_ctx.vm.vfs_mount_table); }

// Accessors of the current namespaces.
inline kr_obj_dict_t *kr_locals_get() { return kr_state_ctx.thread.dict_locals; }
inline void kr_locals_set(kr_obj_dict_t *d) { kr_state_ctx.thread.dict_locals = d; }
inline kr_obj_dict_t *kr_globals_get() { return kr_state_ctx.thread.dict_globals; }
inline void kr_globals_set(kr_obj_dict_t *d) { kr_state_ctx.thread.dict_globals = d; }
