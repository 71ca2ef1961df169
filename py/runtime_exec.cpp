// Source execution: parse, compile and (with namespaces given) run a unit of
// source in those namespaces, putting the caller's back however it ends.
#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/state.h"

namespace {

void restore_namespaces(void *ctx) {
    auto *node = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx);
    kr_globals_set(node->globals);
    kr_locals_set(node->locals);
}

} // namespace

kr_obj_t kr_parse_compile_execute(kr_lexer_t *lex, kr_parse_input_kind_t input_kind, kr_obj_dict_t *globals,
                                  kr_obj_dict_t *locals) {
    nlr_jump_callback_node_globals_locals_t saved;
    saved.globals = kr_globals_get();
    saved.locals = kr_locals_get();
    nlr_push_jump_callback(&saved.callback, restore_namespaces);
    if (globals != nullptr) {
        kr_globals_set(globals);
        kr_locals_set(locals);
    }
    qstr source_name = lex->source_name;
    kr_parse_tree_t tree = kr_parse(lex, input_kind);
    kr_obj_t result = kr_compile(&tree, source_name, input_kind == KR_PARSE_SINGLE_INPUT);
    if (globals != nullptr) {
        result = kr_call_function_0(result);
    }
    nlr_pop_jump_callback(true);
    return result;
}
