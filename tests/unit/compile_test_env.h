// Compiling source text in tests: a heap and the parser's stand-ins (from
// parse_test_env.h), then lexer, parser and compiler, with the result as the
// disassembler's listing or as the error the compiler raised.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "parse_test_env.h"
#include "py/compile.h"
#include "py/showbc.h"

namespace compile_test {

inline void append_text(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

struct Result {
    std::string listing;  // disassembly when it compiled
    std::string error;    // "SyntaxError: message" when it did not
    size_t line = 0;      // the innermost traceback line of the error
    std::string block;    // the innermost traceback's function name
};

inline Result compile(const std::string &src, bool repl = false, bool eval = false) {
    Result out;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr file = qstr_from_str("t.py");
        kr_lexer_t *lex = kr_lexer_new_from_str_len(file, src.data(), src.size(), 0);
        kr_parse_tree_t tree =
            kr_parse(lex, eval ? KR_PARSE_EVAL_INPUT : repl ? KR_PARSE_SINGLE_INPUT : KR_PARSE_FILE_INPUT);
        kr_module_context_t ctx = {};
        kr_raw_code_t *rc = kr_compile_to_raw_code(&tree, file, repl, &ctx);
        kr_print_t p = {&out.listing, append_text};
        kr_bytecode_print(&p, rc, &ctx.constants);
        nlr_pop();
    } else {
        kr_obj_t exc = reinterpret_cast<kr_obj_t>(nlr.ret_val);
        kr_print_t p = {&out.error, append_text};
        kr_obj_print_helper(&p, exc, PRINT_EXC);
        size_t n;
        size_t *tb;
        kr_obj_exception_get_traceback(exc, &n, &tb);
        if (n >= 3) {
            out.line = tb[1];
            out.block = tb[2] ? qstr_str(tb[2]) : "";
        }
    }
    return out;
}

// The instruction column of a listing ("NAME operand" per line), one block
// per raw code separated by "--".
inline std::string ops(const std::string &listing) {
    std::string out;
    size_t pos = 0;
    bool in_code = false;
    while (pos < listing.size()) {
        size_t end = listing.find('\n', pos);
        if (end == std::string::npos) {
            end = listing.size();
        }
        std::string line = listing.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("code ", 0) == 0) {
            if (!out.empty()) {
                out += "--\n";
            }
            in_code = false;
            continue;
        }
        if (line.rfind("  line  off", 0) == 0) {
            in_code = true;
            continue;
        }
        if (in_code && line.size() > 13) {
            out += line.substr(13) + "\n";
        }
    }
    return out;
}

} // namespace compile_test
