// Parse speed and tree size: a generated module parsed (lexer and parser
// only, no compiler) on a board-sized heap. Prints source lines per second,
// the bytes of node storage in the tree's chunks, the number of chunks, the
// live heap after parsing, and CPython's ast.parse() on the same text for a
// ratio.
//
//   build/<preset>/bench_parse_bench [LINES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/unit/parse_test_env.h" // object types the board's build does not link yet
#include "port/supervisor/port.h"
#include "py/stackctrl.h"

namespace {

// Board-program style code with the constructs the parser simplifies:
// constants, const() names, tuples, doc strings, nested expressions.
std::string make_module(int lines) {
    std::string src = "FLAG = const(4)\n";
    int n = 1;
    for (int block = 0; n + 10 <= lines; ++block, n += 10) {
        std::string b = std::to_string(block);
        src += "def step_" + b + "(state, pins=(1, 2, 3), *, rate=FLAG * 1000):\n";
        src += "    '''Advance the state machine by one tick.'''\n";
        src += "    x, y = state.pos\n";
        src += "    if x > 0 and not state.done or y in (4, 5, 6):\n";
        src += "        state.pos = (x - 1, y + (rate >> 2) % 7)\n";
        src += "    elif state.mode == 'idle':\n";
        src += "        return [p * 2 for p in pins if p & FLAG]\n";
        src += "    table = {'a': 1, 'b': 2, 'c': x ** 2 + y ** 2}\n";
        src += "    state.log.append(f'step {x} {y!r}')\n";
        src += "    return table.get(state.mode, -1)\n";
    }
    for (; n < lines; ++n) {
        src += "v_" + std::to_string(n) + " = " + std::to_string(n) + " * 3 + 1\n";
    }
    return src;
}

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct tree_stats_t {
    size_t node_bytes;
    size_t chunks;
    size_t live_bytes;
};

// Lexes and parses [src]; false on an exception. With [stats], measures the
// tree before freeing it.
bool parse_once(const std::string &src, tree_stats_t *stats) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_lexer_t *lex = kr_lexer_new_from_str_len(qstr_from_str("code.py"), src.data(), src.size(), 0);
        kr_parse_tree_t tree = kr_parse(lex, KR_PARSE_FILE_INPUT);
        if (stats != nullptr) {
            stats->node_bytes = stats->chunks = 0;
            for (kr_parse_chunk_t *c = tree.chunk; c != nullptr; c = c->union_.next) {
                stats->node_bytes += c->alloc;
                stats->chunks++;
            }
            gc_collect();
            gc_info_t info;
            gc_info(&info);
            stats->live_bytes = info.used;
        }
        kr_parse_tree_clear(&tree);
        nlr_pop();
        return true;
    }
    kr_print_t p = {nullptr, [](void *, const char *s, size_t n) { fwrite(s, 1, n, stdout); }};
    printf("parse raised: ");
    kr_obj_print_helper(&p, reinterpret_cast<kr_obj_t>(nlr.ret_val), PRINT_EXC);
    printf("\n");
    return false;
}

double cpython_lines_per_second(const std::string &src, int lines) {
    const char *path = "/tmp/varnisk_parse_bench.py";
    FILE *f = fopen(path, "w");
    if (f == nullptr) {
        return 0;
    }
    fwrite(src.data(), 1, src.size(), f);
    fclose(f);
    std::string cmd = std::string("/usr/bin/python3 -c \"import ast,time;s=open('") + path +
                      "').read();n=0;t=time.perf_counter()\nwhile time.perf_counter()-t<1.0:\n ast.parse(s);n+=1\n"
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
    tree_stats_t stats{};
    bool ok = parse_once(src, &stats);
    printf("module: %d lines, %zu bytes of source\n", lines, src.size());
    printf("parsed: %s\n", ok ? "yes" : "no");
    if (!ok) {
        return 1;
    }
    printf("tree: %zu bytes of nodes in %zu chunks (%.1f bytes per line); live heap after parsing %zu bytes\n",
           stats.node_bytes, stats.chunks, double(stats.node_bytes) / lines, stats.live_bytes);

    int runs = 0;
    double t0 = now_s(), t = t0;
    while (t - t0 < 1.0) {
        parse_once(src, nullptr);
        gc_collect();
        ++runs;
        t = now_s();
    }
    double ours = runs * double(lines) / (t - t0);
    double cpy = cpython_lines_per_second(src, lines);
    printf("parse speed: %.0f lines/s (%d runs)\n", ours, runs);
    if (cpy > 0) {
        printf("CPython ast.parse(): %.0f lines/s; ratio ours/CPython %.2f\n", cpy, ours / cpy);
    }
    return 0;
}
