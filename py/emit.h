// The bytecode emitter, driven by the compiler. The compiler walks each scope
// several times (scope, stack-size, code-size, emit passes); the emitter
// simulates the value stack, sizes jumps and writes the code block only in
// the emit pass, which repeats until the size no longer shrinks.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/bc.h"
#include "py/emitglue.h"
#include "py/obj.h"
#include "py/qstr.h"
#include "py/scope.h"

enum pass_kind_t : uint8_t {
    KR_PASS_SCOPE = 1,
    KR_PASS_STACK_SIZE = 2,
    KR_PASS_CODE_SIZE = 3,
    KR_PASS_EMIT = 4,
};

enum : uint8_t { KR_EMIT_STAR_FLAG_SINGLE = 1, KR_EMIT_STAR_FLAG_DOUBLE = 2 };

enum kr_emit_access_t : uint8_t { KR_EMIT_LOAD, KR_EMIT_STORE, KR_EMIT_DELETE };
enum kr_emit_import_t : uint8_t { KR_EMIT_IMPORT_NAME, KR_EMIT_IMPORT_FROM, KR_EMIT_IMPORT_STAR };
enum kr_emit_build_t : uint8_t {
    KR_EMIT_BUILD_TUPLE,
    KR_EMIT_BUILD_LIST,
    KR_EMIT_BUILD_MAP,
    KR_EMIT_BUILD_SET,
    KR_EMIT_BUILD_SLICE,
};
enum kr_emit_block_t : uint8_t { KR_EMIT_SETUP_WITH, KR_EMIT_SETUP_EXCEPT, KR_EMIT_SETUP_FINALLY };
// Kind of a local access: a fast slot, or the contents of a cell in the slot.
enum kr_emit_local_t : uint8_t { KR_EMIT_LOCAL_FAST, KR_EMIT_LOCAL_DEREF };
// Kind of a global access: name lookup (locals dict first) or globals only.
enum kr_emit_global_t : uint8_t { KR_EMIT_GLOBAL_NAME, KR_EMIT_GLOBAL_GLOBAL };
enum kr_emit_yield_t : uint8_t { KR_EMIT_YIELD_VALUE, KR_EMIT_YIELD_FROM };

// Bit of a loop's break label: the loop is a for loop (its iterator must
// be popped when leaving it early).
constexpr uint16_t KR_EMIT_BREAK_FROM_FOR = 0x8000;

// Tables shared by all scopes of one unit. Both keep entries in order of
// first use; qstr index 0 is the source file name.
struct kr_emit_common_t {
    pass_kind_t pass;
    uint16_t ct_cur_child;        // children counted so far in this pass
    kr_raw_code_t **children;     // child table of the scope being emitted
    // qstr -> unit index: [qstr_list] in index order, [qstr_hash] an
    // open-addressed table of index + 1 (0 = empty), sized a power of two.
    uint16_t *qstr_list;
    uint16_t *qstr_hash;
    uint16_t qstr_len, qstr_alloc;
    uint32_t qstr_hash_alloc;
    kr_obj_t *const_list;
    uint16_t const_len, const_alloc;
};

void kr_emit_common_init(kr_emit_common_t *ec, qstr source_file);
void kr_emit_common_free(kr_emit_common_t *ec);
// Index of [q] in the unit's qstr table, adding it on first use.
size_t kr_emit_common_use_qstr(kr_emit_common_t *ec, qstr q);
// Index of a constant identical or strictly equal to [o], adding it on first use.
size_t kr_emit_common_use_const_obj(kr_emit_common_t *ec, kr_obj_t o);
// Two constants are interchangeable: same type and equal (tuples item by
// item; floats also with the same sign of zero).
bool kr_emit_common_const_equal(kr_obj_t a, kr_obj_t b);

struct emit_t {
    uint8_t dummy_data[16]; // absorbs writes that are not stored
    pass_kind_t pass;
    bool suppress;         // after an unconditional transfer until the next label
    bool overflow;         // a jump did not fit the long form
    bool all_long;         // size every jump at its long form (last-resort passes)
    bool internal_error;   // an invariant broke (negative stack, cell slot > 255)
    bool grew;             // an emit pass wrote past the block sized by the previous pass
    int stack_size;
    kr_emit_common_t *emit_common;
    scope_t *scope;
    size_t last_source_line_offset;
    size_t last_source_line;
    size_t max_num_labels;
    uint32_t *label_offsets;
    uint16_t *label_stamp; // pass serial in which the label was last assigned
    uint16_t pass_serial;      // marks labels assigned in the current pass
    uint16_t prev_pass_serial; // the previous pass of the same scope (0: none)
    size_t code_info_offset, code_info_size;
    size_t bytecode_offset, bytecode_size;
    uint8_t *code_base;
    size_t code_alloc;
    size_t n_info, n_cell;
    size_t prelude_info_start; // offset of the code info (after the prelude size)
};

enum kr_emit_end_t : uint8_t {
    KR_EMIT_END_DONE,        // the scope's raw code holds the finished code
    KR_EMIT_END_AGAIN,       // sizes changed: run another emit pass
    KR_EMIT_END_OVERFLOW,    // a jump is too long for the format
    KR_EMIT_END_INTERNAL,    // compiler output broke an invariant
};

emit_t *kr_emit_bc_new(kr_emit_common_t *ec);
void kr_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void kr_emit_bc_free(emit_t *emit);

void kr_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
kr_emit_end_t kr_emit_bc_end_pass(emit_t *emit);
// True in the last-resort mode where every jump takes its long form.
void kr_emit_bc_set_all_long(emit_t *emit, bool on);
void kr_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void kr_emit_bc_set_source_line(emit_t *emit, size_t line);

void kr_emit_bc_label_assign(emit_t *emit, unsigned label);
void kr_emit_bc_import(emit_t *emit, qstr q, kr_emit_import_t kind);
void kr_emit_bc_load_const_tok(emit_t *emit, unsigned tok);
void kr_emit_bc_load_const_small_int(emit_t *emit, kr_int_t v);
void kr_emit_bc_load_const_str(emit_t *emit, qstr q);
void kr_emit_bc_load_const_obj(emit_t *emit, kr_obj_t o);
void kr_emit_bc_load_null(emit_t *emit);
void kr_emit_bc_load_local(emit_t *emit, qstr q, unsigned slot, kr_emit_local_t kind);
void kr_emit_bc_store_local(emit_t *emit, qstr q, unsigned slot, kr_emit_local_t kind);
void kr_emit_bc_delete_local(emit_t *emit, qstr q, unsigned slot, kr_emit_local_t kind);
void kr_emit_bc_load_global(emit_t *emit, qstr q, kr_emit_global_t kind);
void kr_emit_bc_store_global(emit_t *emit, qstr q, kr_emit_global_t kind);
void kr_emit_bc_delete_global(emit_t *emit, qstr q, kr_emit_global_t kind);
void kr_emit_bc_load_method(emit_t *emit, qstr q, bool is_super);
void kr_emit_bc_load_build_class(emit_t *emit);
void kr_emit_bc_attr(emit_t *emit, qstr q, kr_emit_access_t kind);
void kr_emit_bc_subscr(emit_t *emit, kr_emit_access_t kind);
void kr_emit_bc_dup_top(emit_t *emit);
void kr_emit_bc_dup_top_two(emit_t *emit);
void kr_emit_bc_pop_top(emit_t *emit);
void kr_emit_bc_rot_two(emit_t *emit);
void kr_emit_bc_rot_three(emit_t *emit);
void kr_emit_bc_jump(emit_t *emit, unsigned label);
void kr_emit_bc_pop_jump_if(emit_t *emit, bool cond, unsigned label);
void kr_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, unsigned label);
// [label] may carry KR_EMIT_BREAK_FROM_FOR.
void kr_emit_bc_unwind_jump(emit_t *emit, unsigned label, unsigned except_depth);
void kr_emit_bc_setup_block(emit_t *emit, unsigned label, kr_emit_block_t kind);
void kr_emit_bc_with_cleanup(emit_t *emit, unsigned label);
void kr_emit_bc_end_finally(emit_t *emit);
void kr_emit_bc_get_iter(emit_t *emit, bool use_stack);
void kr_emit_bc_for_iter(emit_t *emit, unsigned label);
void kr_emit_bc_for_iter_end(emit_t *emit);
void kr_emit_bc_pop_except_jump(emit_t *emit, unsigned label);
void kr_emit_bc_unary_op(emit_t *emit, unsigned op);
void kr_emit_bc_binary_op(emit_t *emit, unsigned op);
void kr_emit_bc_build(emit_t *emit, size_t n, kr_emit_build_t kind);
void kr_emit_bc_store_map(emit_t *emit);
void kr_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index);
void kr_emit_bc_unpack_sequence(emit_t *emit, size_t n);
void kr_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);
void kr_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void kr_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
void kr_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags);
void kr_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags);
void kr_emit_bc_return_value(emit_t *emit);
void kr_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void kr_emit_bc_yield(emit_t *emit, kr_emit_yield_t kind);
void kr_emit_bc_start_except_handler(emit_t *emit);
void kr_emit_bc_end_except_handler(emit_t *emit);

// Emits the access for the decided name [qst] of [scope] (load, store or delete).
void kr_emit_common_id_op(emit_t *emit, kr_emit_access_t op, scope_t *scope, qstr qst);
