// `varnisk compile FILE.py [-o OUT.krv]`: compiles a source file as the board
// would and writes the compiled module the board can import instead of the
// source (FILE.krv beside the source unless -o names another file). A file
// that does not compile gets the board's error report, exit status 1 and no
// output file.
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
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

int host_compile_main(int argc, char **argv);

namespace {

// A host tool: the heap is ordinary process memory, generous enough for any
// source a board could hold.
constexpr size_t HEAP_BYTES = 8 * 1024 * 1024;

void print_usage(FILE *f) {
    fprintf(f,
            "usage: varnisk compile FILE.py [-o OUT.krv]\n\n"
            "Compiles FILE.py to a compiled module that the board imports in place of the source.\n"
            "The output is FILE.krv beside the source unless -o names it.\n");
}

// Compiles [src] and leaves the file's bytes in [out]; 0, or 1 after
// printing the error. Out of line so that its locals lie below the stack top
// the collector scans from.
__attribute__((noinline)) int compile_source(const char *name, const char *src, size_t len, vstr_t *out) {
    int status = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr file = qstr_from_str(name);
        kr_lexer_t *lex = kr_lexer_new_from_str_len(file, src, len, 0);
        kr_parse_tree_t tree = kr_parse(lex, KR_PARSE_FILE_INPUT);
        kr_module_context_t context = {};
        kr_compiled_module_t cm = {&context, nullptr};
        cm.rc = kr_compile_to_raw_code(&tree, file, false, &context);
        kr_print_t print = {out, vstr_print_strn};
        kr_raw_code_save(&cm, &print);
        nlr_pop();
    } else {
        host_print_exception(reinterpret_cast<kr_obj_t>(nlr.ret_val));
        status = 1;
    }
    return status;
}

// FILE.py -> FILE.krv; any other name gets .krv added.
char *default_output(const char *source) {
    size_t len = strlen(source);
    if (len > 3 && strcmp(source + len - 3, ".py") == 0) {
        len -= 3;
    }
    char *out = static_cast<char *>(malloc(len + 5));
    memcpy(out, source, len);
    memcpy(out + len, ".krv", 5);
    return out;
}

} // namespace

int host_compile_main(int argc, char **argv) {
    const char *source = nullptr;
    const char *output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            print_usage(stdout);
            return 0;
        }
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc && output == nullptr) {
            output = argv[++i];
        } else if (source == nullptr && argv[i][0] != '-') {
            source = argv[i];
        } else {
            print_usage(stderr);
            return 2;
        }
    }
    if (source == nullptr) {
        print_usage(stderr);
        return 2;
    }
    char *src;
    size_t len;
    if (!host_read_file(source, &src, &len)) {
        fprintf(stderr, "compile: cannot read %s\n", source);
        return 2;
    }
    char *default_out = output == nullptr ? default_output(source) : nullptr;
    const char *out_path = output != nullptr ? output : default_out;

    void *heap = malloc(HEAP_BYTES);
    // The frame's own base, above every local of this function and of what it
    // inlines, so that everything the compiler keeps on the stack is a root.
    kr_stack_set_top(static_cast<char *>(__builtin_frame_address(0)));
    kr_stack_set_limit(256 * 1024);
    gc_init(heap, static_cast<char *>(heap) + HEAP_BYTES);
    qstr_init();

    // Tracebacks name the file as the board shows it: its own name.
    const char *name = strrchr(source, '/');
    name = name != nullptr ? name + 1 : source;
    vstr_t out;
    vstr_init(&out, 256);
    int status = compile_source(name, src, len, &out);
    fflush(stdout);
    if (status == 0) {
        FILE *f = fopen(out_path, "wb");
        bool written = f != nullptr && fwrite(vstr_str(&out), 1, vstr_len(&out), f) == vstr_len(&out);
        if (f != nullptr && fclose(f) != 0) {
            written = false;
        }
        if (!written) {
            // A partial file would import as a corrupt module: leave none.
            if (f != nullptr) {
                remove(out_path);
            }
            fprintf(stderr, "compile: cannot write %s\n", out_path);
            status = 2;
        }
    }
    qstr_reset();
    gc_deinit();
    free(heap);
    free(src);
    free(default_out);
    return status;
}
