// `varnisk dis FILE.py`: compiles a source file as the board would and
// prints the bytecode of every function in it. A file that does not compile
// gets the board's error report and exit status 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_io.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/showbc.h"
#include "py/stackctrl.h"

// The command's entry, also called by the test runner of tests/dis.
int host_dis_main(int argc, char **argv);

namespace {

// A host tool: the heap is ordinary process memory, generous enough for any
// source a board could hold.
constexpr size_t HEAP_BYTES = 8 * 1024 * 1024;

// Compiles and prints one file; 0, or 1 after printing the error. Kept out
// of line so that its locals lie below the stack top the collector scans from.
__attribute__((noinline)) int dis_source(const char *name, const char *src, size_t len) {
    int status = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr file = qstr_from_str(name);
        kr_lexer_t *lex = kr_lexer_new_from_str_len(file, src, len, 0);
        kr_parse_tree_t tree = kr_parse(lex, KR_PARSE_FILE_INPUT);
        kr_module_context_t context = {};
        kr_raw_code_t *rc = kr_compile_to_raw_code(&tree, file, false, &context);
        kr_bytecode_print(&host_stdout_print, rc, &context.constants);
        nlr_pop();
    } else {
        host_print_exception(reinterpret_cast<kr_obj_t>(nlr.ret_val));
        status = 1;
    }
    return status;
}

} // namespace

int host_dis_main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.py\n", argv[0]);
        return 2;
    }
    char *src;
    size_t len;
    if (!host_read_file(argv[1], &src, &len)) {
        fprintf(stderr, "dis: cannot read %s\n", argv[1]);
        return 2;
    }
    void *heap = malloc(HEAP_BYTES);
    // The frame's own base, above every local of this function and of what it
    // inlines, so that everything the compiler keeps on the stack is a root.
    kr_stack_set_top(static_cast<char *>(__builtin_frame_address(0)));
    kr_stack_set_limit(256 * 1024);
    gc_init(heap, static_cast<char *>(heap) + HEAP_BYTES);
    qstr_init();

    // The name the board shows is the file's own name.
    const char *name = strrchr(argv[1], '/');
    name = name != nullptr ? name + 1 : argv[1];
    int status = dis_source(name, src, len);

    fflush(stdout);
    qstr_reset();
    gc_deinit();
    free(heap);
    free(src);
    return status;
}
