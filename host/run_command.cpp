// `varnisk run FILE.py`: runs one Python file in a fresh interpreter the way
// the board runs code.py: frame stack and first heap area from the outer
// heap, the program's output on standard output, and an uncaught exception
// (a syntax error included) reported as the board's console shows it, with
// exit status 1. Ctrl-C (SIGINT) raises KeyboardInterrupt at the next
// polling point of the running code. sys.stdin reads the process's standard
// input.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include <zephyr_sim/sim.h>

#include "host/host_io.h"
#include "port/supervisor/port.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "py/state.h"
#include "supervisor/shared/vm_lifecycle.h"

int host_run_main(int argc, char **argv);

namespace {

void stdout_strn(void *, const char *str, size_t len) { fwrite(str, 1, len, stdout); }


void print_usage(FILE *f, const char *program) {
    fprintf(f,
            "usage: %s run [--mem-report] FILE.py\n\n"
            "Runs FILE.py as the board runs code.py and prints what it prints (a compiled\n"
            "module FILE.krv runs the same way).\n"
            "An uncaught exception is reported with its traceback and the exit status is 1;\n"
            "Ctrl-C raises KeyboardInterrupt in the running code.\n\n"
            "  --mem-report  at the end, print on stderr \"mem: heap peak N outer peak M\": the bytes the\n"
            "                heap's areas grew to and the outer-heap bytes in use (heap areas and frame\n"
            "                stack); also when VARNISK_MEM_REPORT=1 is set\n",
            program);
}

void on_sigint(int) { kr_sched_keyboard_interrupt(); }

// sys.stdin of the run: a text stream over the process's standard input.
// A read waits in short polls so that Ctrl-C, which only marks the
// interrupt as pending, ends the wait with KeyboardInterrupt however the
// signal falls between the checks. What was printed before (a prompt
// without a newline) is flushed first, as the console shows it at once.
size_t stdin_read(kr_obj_t, void *buf, size_t size, int *errcode) {
    fflush(stdout);
    for (;;) {
        kr_handle_pending();
        pollfd fd = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&fd, 1, 50);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        ssize_t n = read(STDIN_FILENO, buf, size);
        // An interrupt that came with the data (or the end of the input)
        // still goes first.
        kr_handle_pending();
        if (n >= 0) {
            return size_t(n);
        }
        if (errno != EINTR) {
            *errcode = errno;
            return KR_STREAM_ERROR;
        }
    }
}

size_t stdin_ioctl(kr_obj_t, kr_uint_t request, uintptr_t, int *errcode) {
    if (request == KR_STREAM_FLUSH || request == KR_STREAM_CLOSE) {
        return 0;
    }
    *errcode = KR_STREAM_EINVAL;
    return KR_STREAM_ERROR;
}

constinit const kr_rom_map_elem_t stdin_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR_read), KR_ROM_PTR(&kr_stream_read_obj)},
    {KR_ROM_QSTR(KR_QSTR_readinto), KR_ROM_PTR(&kr_stream_readinto_obj)},
    {KR_ROM_QSTR(KR_QSTR_readline), KR_ROM_PTR(&kr_stream_unbuffered_readline_obj)},
    {KR_ROM_QSTR(KR_QSTR_readlines), KR_ROM_PTR(&kr_stream_unbuffered_readlines_obj)},
};
constinit const kr_obj_dict_t stdin_locals = KR_CONST_DICT(stdin_locals_table);
constinit const kr_stream_p_t stdin_stream_p = {0, stdin_read, nullptr, stdin_ioctl, 1, 0, 0, 0};
constinit const kr_obj_type_t host_stdin_type = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_STREAM, KR_QSTR_stdin,
    KR_TYPE_SLOTS(kr_stream_unbuffered_iter, kr_slot_protocol{&stdin_stream_p}, &stdin_locals)};

// Exit status of a SystemExit: its code when that is an int, 0 for None or no
// argument, 1 (after printing it) for anything else.
int system_exit_status(kr_obj_t exc) {
    kr_obj_t code = kr_obj_exception_get_value(exc);
    if (code == kr_const_none) {
        return 0;
    }
    kr_int_t v;
    if (kr_obj_get_int_maybe(code, &v)) {
        return int(v);
    }
    kr_obj_print_helper(&host_stdout_print, code, PRINT_STR);
    kr_printf(&host_stdout_print, "\n");
    return 1;
}

} // namespace

// sys.stdin while no console stream provides it.
extern const kr_obj_base_t kr_sys_stdin_obj;
extern __attribute__((weak)) const kr_obj_base_t kr_sys_stdin_obj = {&host_stdin_type};

// Python's print writes here while no console stream takes sys.stdout.
extern const kr_print_t kr_sys_stdout_print;
extern __attribute__((weak)) const kr_print_t kr_sys_stdout_print = {nullptr, stdout_strn};

int host_run_main(int argc, char **argv) {
    bool mem_report = false;
    const char *env = getenv("VARNISK_MEM_REPORT");
    if (env != nullptr && strcmp(env, "1") == 0) {
        mem_report = true;
    }
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            print_usage(stdout, "varnisk");
            return 0;
        }
        if (strcmp(argv[i], "--mem-report") == 0) {
            mem_report = true;
        } else if (path == nullptr && argv[i][0] != '-') {
            path = argv[i];
        } else {
            print_usage(stderr, "varnisk");
            return 2;
        }
    }
    if (path == nullptr) {
        print_usage(stderr, "varnisk");
        return 2;
    }
    char *src;
    size_t len;
    if (!host_read_file(path, &src, &len)) {
        fprintf(stderr, "run: cannot read %s\n", path);
        return 2;
    }

    port_heap_init();
    if (!start_kr()) {
        free(src);
        return 1;
    }
#if defined(KR_SANITIZE)
    // Sanitizer frames are several times the board's: what runs between two
    // stack checks needs correspondingly more room below the limit.
    kr_stack_set_limit(kr_state_ctx.thread.stack_limit - 32 * 1024);
#endif
    // Output reaches a pipe line by line, as it reaches the console.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    struct sigaction sa = {};
    sa.sa_handler = on_sigint;
    sigaction(SIGINT, &sa, nullptr);

    // Tracebacks name the file as the board shows it: its own name.
    const char *name = strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;

    int status = 0;
    kr_obj_t ended_by = KR_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_init();
        kr_sys_path_add_program_dir(path);
        qstr file = qstr_from_str(name);
        kr_obj_dict_t *main_dict = &kr_state_ctx.vm.dict_main;
        size_t name_len = strlen(name);
        if (name_len > 4 && strcmp(name + name_len - 4, ".krv") == 0) {
            // A compiled module runs as its source would.
            kr_compiled_module_t cm = {kr_compiled_module_new_context(main_dict), nullptr};
            kr_raw_code_load_mem(reinterpret_cast<const byte *>(src), len, &cm);
            kr_compiled_module_exec(&cm, main_dict);
        } else {
            kr_lexer_t *lex = kr_lexer_new_from_str_len(file, src, len, 0);
            kr_parse_compile_execute(lex, KR_PARSE_FILE_INPUT, main_dict, main_dict);
        }
        nlr_pop();
    } else {
        ended_by = kr_obj_from_ptr(nlr.ret_val);
        if (kr_obj_exception_match(ended_by, kr_obj_from_ptr(&kr_type_SystemExit))) {
            status = system_exit_status(ended_by);
        } else {
            host_print_exception(ended_by);
            status = 1;
        }
    }
    fflush(stdout);
    signal(SIGINT, SIG_DFL);
    if (mem_report) {
        // The heap's areas only grow during a run, so their size at the end
        // is the most the run needed at once.
        gc_info_t info;
        gc_info(&info);
        fprintf(stderr, "mem: heap peak %u outer peak %u\n", unsigned(info.total), unsigned(port_heap_get_used_size()));
    }
    cleanup_after_vm(ended_by);
    free(src);
    return status;
}

extern "C" const sim_host_command_t host_run_command = {
    "run", "FILE.py", "run FILE.py as the board runs code.py", host_run_main};
