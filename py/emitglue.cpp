// Raw code records: created empty with their scope, filled when the scope's
// last emit pass finishes.
#include "py/emitglue.h"
#include "py/malloc.h"
#include "py/scope.h"

kr_raw_code_t *kr_emit_glue_new_raw_code(void) {
    kr_raw_code_t *rc = static_cast<kr_raw_code_t *>(m_malloc(sizeof(kr_raw_code_t)));
    rc->kind = KR_CODE_RESERVED;
    return rc;
}

void kr_emit_glue_assign_bytecode(kr_raw_code_t *rc, const uint8_t *code, size_t len, kr_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags) {
    rc->kind = KR_CODE_BYTECODE;
    rc->is_generator = (scope_flags & SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    rc->fun_data_len = static_cast<uint32_t>(len);
    rc->children = children;
    rc->n_children = static_cast<uint16_t>(n_children);
}
