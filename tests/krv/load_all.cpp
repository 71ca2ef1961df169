// Every compiled module the compile command writes must pass the loader's
// checks: each file given loads, lists with the disassembler, and saves back
// to exactly its own bytes. Run over compiled programs that use every
// construct the compiler has, so that the checks never refuse its output.
//
//   krv_load_all FILE.krv...
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "parse_test_env.h"
#include "py/persistentcode.h"
#include "py/showbc.h"

namespace {

void discard(void *, const char *, size_t) {}
void append(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

// 0 when [file] loads, lists and saves back to itself; otherwise 1 after saying why.
int check(const char *path, const std::string &file) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_compiled_module_t cm = {kr_compiled_module_new_context(&kr_state_ctx.vm.dict_main), nullptr};
        kr_raw_code_load_mem(reinterpret_cast<const byte *>(file.data()), file.size(), &cm);
        kr_print_t p = {nullptr, discard};
        kr_bytecode_print(&p, cm.rc, &cm.context->constants);
        std::string again;
        kr_print_t out = {&again, append};
        kr_raw_code_save(&cm, &out);
        nlr_pop();
        if (again != file) {
            printf("%s: saved again it differs from the file\n", path);
            return 1;
        }
        return 0;
    }
    kr_print_t err = {nullptr, [](void *, const char *str, size_t len) { fwrite(str, 1, len, stdout); }};
    kr_printf(&err, "%s: ", path);
    kr_obj_print_helper(&err, kr_obj_from_ptr(nlr.ret_val), PRINT_EXC);
    kr_printf(&err, "\n");
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    ParseTestEnv env;
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        if (!f) {
            printf("%s: cannot read\n", argv[i]);
            ++failed;
            continue;
        }
        failed += check(argv[i], ss.str());
        env.restart_with_heap(ParseTestEnv::HEAP_SIZE);
    }
    printf("%d passed, %d failed\n", argc - 1 - failed, failed);
    return failed != 0;
}
