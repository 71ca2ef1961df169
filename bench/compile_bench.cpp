// Compile speed and memory: a generated 1,000-line module compiled on the
// board's heap arrangement (an 8192-byte first area that grows by areas from
// the 217,720-byte outer heap). Prints source lines per second, the outer
// heap the Python heap took while compiling, and the same module through
// CPython's compile() for a ratio.
//
//   build/<preset>/bench_compile_bench [LINES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/unit/parse_test_env.h" // object types the board's build does not link yet
#include "port/supervisor/port.h"
#include "py/compile.h"
#include "py/stackctrl.h"

namespace {

// A module in the style of a board program: functions, a class, loops,
// dicts, strings, exceptions. Each block is 20 lines.
std::string make_module(int lines) {
    std::string src;
    int n = 0;
    for (int block = 0; n + 20 <= lines; ++block, n += 20) {
        std::string b = std::to_string(block);
        src += "def handler_" + b + "(pin, value, *args, scale=2, **kw):\n";
        src += "    total = 0\n";
        src += "    for i in range(value):\n";
        src += "        if i % 3 == 0 and pin.active:\n";
        src += "            total += i * scale\n";
        src += "        elif i > 100:\n";
        src += "            break\n";
        src += "    try:\n";
        src += "        data = {'pin': pin, 'value': total, 'name': \"handler_" + b + "\"}\n";
        src += "    except (ValueError, KeyError) as e:\n";
        src += "        print('failed', e)\n";
        src += "    return [x + 1 for x in args if x] or data\n";
        src += "class Device_" + b + "(Base):\n";
        src += "    def __init__(self, bus, address=0x3c):\n";
        src += "        super().__init__(bus)\n";
        src += "        self.buf = bytearray(16)\n";
        src += "    def read(self, n):\n";
        src += "        with self.bus as b:\n";
        src += "            b.readinto(self.buf, end=n)\n";
        src += "        return self.buf[:n]\n";
    }
    for (; n < lines; ++n) {
        src += "x_" + std::to_string(n) + " = " + std::to_string(n) + "\n";
    }
    return src;
}

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

// Live heap after parsing, after a collection (the tree and what it holds).
size_t parse_tree_bytes;
size_t outer_after_parse;

// Lexes, parses and compiles [src]; false on an exception.
bool compile_once(const std::string &src) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr file = qstr_from_str("code.py");
        kr_lexer_t *lex = kr_lexer_new_from_str_len(file, src.data(), src.size(), 0);
        kr_parse_tree_t tree = kr_parse(lex, KR_PARSE_FILE_INPUT);
        outer_after_parse = port_heap_get_used_size();
        gc_collect();
        parse_tree_bytes = heap_used();
        kr_module_context_t ctx = {};
        kr_compile_to_raw_code(&tree, file, false, &ctx);
        nlr_pop();
        return true;
    }
    kr_print_t p = {nullptr, [](void *, const char *s, size_t n) { fwrite(s, 1, n, stdout); }};
    printf("compile raised: ");
    kr_obj_print_helper(&p, reinterpret_cast<kr_obj_t>(nlr.ret_val), PRINT_EXC);
    printf("\n");
    return false;
}

double cpython_lines_per_second(const std::string &src, int lines) {
    const char *path = "/tmp/varnisk_compile_bench.py";
    FILE *f = fopen(path, "w");
    if (f == nullptr) {
        return 0;
    }
    fwrite(src.data(), 1, src.size(), f);
    fclose(f);
    std::string cmd = std::string("/usr/bin/python3 -c \"import time;s=open('") + path +
                      "').read();n=0;t=time.perf_counter()\nwhile time.perf_counter()-t<1.0:\n compile(s,'m','exec');n+=1\n"
                      "print(n*" + std::to_string(lines) + "/(time.perf_counter()-t))\"";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return 0;
    }
    double v = 0;
    if (fscanf(p, "%lf", &v) != 1) {
        v = 0;
    }
    pclose(p);
    return v;
}

} // namespace

int main(int argc, char **argv) {
    int lines = argc > 1 ? atoi(argv[1]) : 1000;
    volatile char mark = 0;
    kr_stack_set_top(const_cast<char *>(&mark));
    kr_stack_set_limit(512 * 1024);
    port_heap_init();
    const size_t first_area = 8192;
    void *area = port_malloc(first_area, false);
    gc_init(area, static_cast<char *>(area) + first_area);
    qstr_init();

    std::string src = make_module(lines);

    // Memory: one compile from a fresh heap; added areas stay until a
    // collection empties them, so the outer heap in use afterwards is the peak.
    size_t outer_before = port_heap_get_used_size();
    bool ok = compile_once(src);
    size_t outer_peak = port_heap_get_used_size();
    gc_info_t info;
    gc_info(&info);
    printf("module: %d lines, %zu bytes of source\n", lines, src.size());
    printf("compiled: %s\n", ok ? "yes" : "no");
    printf("outer heap taken by the Python heap: %zu bytes (first area %zu), of %u\n",
           outer_peak - outer_before + first_area, first_area, port_heap_get_total_size());
    printf("python heap: %zu bytes in areas, %zu used after compiling (before collection)\n", info.total, info.used);
    printf("outer heap in use after parsing: %zu bytes\n", outer_after_parse - outer_before + first_area);
    printf("live after parsing: %zu bytes; ", parse_tree_bytes);
    gc_collect();
    printf("live after compiling and a collection: %zu bytes\n", heap_used());
    if (!ok) {
        return 1;
    }

    // Speed: repeat for about a second.
    int runs = 0;
    double t0 = now_s(), t = t0;
    while (t - t0 < 1.0) {
        compile_once(src);
        gc_collect();
        ++runs;
        t = now_s();
    }
    double ours = runs * double(lines) / (t - t0);
    double cpy = cpython_lines_per_second(src, lines);
    printf("compile speed: %.0f lines/s (%d runs)\n", ours, runs);
    if (cpy > 0) {
        printf("CPython compile(): %.0f lines/s; ratio ours/CPython %.2f\n", cpy, ours / cpy);
    }
    return 0;
}
