// The module function of a compiled unit, and functions made from raw codes
// at run time (MAKE_FUNCTION, MAKE_CLOSURE).
#include "py/compile.h"
#include "py/malloc.h"
#include "py/objfun.h"
#include "py/state.h"

// The module type belongs to the import machinery, which a program may not
// link; without it the context's module record has no type.
extern const kr_obj_type_t kr_type_module __attribute__((weak));

kr_obj_t kr_make_function_from_proto_fun(const kr_raw_code_t *rc, const kr_module_context_t *context,
                                         const kr_obj_t *def_args) {
    kr_obj_t fun = kr_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    if (rc->is_async) {
        kr_obj_to_ptr<kr_obj_base_t>(fun)->type = &kr_type_coro_wrap;
    } else if (rc->is_generator) {
        kr_obj_to_ptr<kr_obj_base_t>(fun)->type = &kr_type_gen_wrap;
    }
    return fun;
}

kr_obj_t kr_make_closure_from_proto_fun(const kr_raw_code_t *rc, const kr_module_context_t *context,
                                        size_t n, const kr_obj_t *args) {
    kr_obj_t fun;
    if (n & 0x100) {
        // The defaults come first.
        fun = kr_make_function_from_proto_fun(rc, context, args);
        args += 2;
    } else {
        fun = kr_make_function_from_proto_fun(rc, context, nullptr);
    }
    return kr_obj_new_closure(fun, n & 0xff, args);
}

kr_obj_t kr_compile(kr_parse_tree_t *tree, qstr source_file, bool is_repl) {
    kr_module_context_t *context = static_cast<kr_module_context_t *>(m_malloc(sizeof(kr_module_context_t)));
    context->module.base.type = &kr_type_module;
    context->module.globals = kr_obj_from_ptr(kr_globals_get());
    kr_raw_code_t *rc = kr_compile_to_raw_code(tree, source_file, is_repl, context);
    return kr_make_function_from_proto_fun(rc, context, nullptr);
}
