// The bytecode emitter. Each scope is emitted in a stack-size pass (jumps
// all long, only depths matter), a code-size pass (sizes the block) and one
// or more emit passes that fill it; jumps shrink to two bytes where their
// offset fits, so the emit pass repeats until nothing moves any more.
#include <cstring>
#include "py/emit.h"
#include "py/malloc.h"

namespace {

// ---- writing ---------------------------------------------------------------

uint8_t *code_info_dest(emit_t *emit, size_t n) {
    // The offset advances in each pass, even when the bytes go to the scratch buffer, so the
    // sizing passes measure the code info simply by emitting it. After an overrun the offset still
    // counts on, which tells kr_emit_bc_end_pass how much room is needed. One write must fit in
    // dummy_data's 16 bytes.
    size_t at = emit->code_info_offset;
    emit->code_info_offset += n;
    if (emit->pass < KR_PASS_EMIT) {
        return emit->dummy_data;
    }
    if (at + n > emit->code_info_size) {
        emit->grew = true;
        return emit->dummy_data;
    }
    return emit->code_base + at;
}

void code_info_bytes(emit_t *emit, const uint8_t *b, size_t n) {
    std::memcpy(code_info_dest(emit, n), b, n);
}

void code_info_uint(emit_t *emit, uint32_t v) {
    uint8_t buf[KR_BC_ENCODE_MAX];
    // The encoder fills buf while the length argument is being evaluated, so the bytes are ready
    // when code_info_bytes copies them. The prelude and line entries rely on the same order.
    code_info_bytes(emit, buf, kr_encode_uint(buf, v));
}

void code_info_qstr(emit_t *emit, qstr q) {
    code_info_uint(emit, static_cast<uint32_t>(kr_emit_common_use_qstr(emit->emit_common, q)));
}

uint8_t *bytecode_dest(emit_t *emit, size_t n) {
    // Suppressed code returns before the offset moves, so unreachable instructions take no space
    // in any pass and do not shift the labels after them.
    if (emit->suppress) {
        return emit->dummy_data;
    }
    size_t at = emit->bytecode_offset;
    emit->bytecode_offset += n;
    if (emit->pass < KR_PASS_EMIT) {
        return emit->dummy_data;
    }
    // The bytecode lies straight after the code info, so the write has to fit both the allocated
    // block and the bytecode size recorded by the previous pass. Missing either bound only raises
    // grew; the pass runs on to measure the full size, and another pass follows.
    if (emit->code_info_size + at + n > emit->code_alloc || at + n > emit->bytecode_size) {
        emit->grew = true;
        return emit->dummy_data;
    }
    return emit->code_base + emit->code_info_size + at;
}

// Also runs for suppressed instructions, since callers adjust the depth before asking for a
// destination. The simulated depth therefore stays in step through dead code and is right again at
// the next label.
void adjust_stack(emit_t *emit, int delta) {
    if (emit->pass == KR_PASS_SCOPE) {
        return;
    }
    emit->stack_size += delta;
    // A negative depth means pushes and pops do not balance. Clamping to zero lets the pass run to
    // its end, where the flag turns into KR_EMIT_END_INTERNAL.
    if (emit->stack_size < 0) {
        emit->internal_error = true;
        emit->stack_size = 0;
    }
    // Keeps the deepest point reached in the scope. The stack-size pass settles this value so that
    // the code-size pass can put it in the prelude, which is written before any instruction.
    if (emit->stack_size > emit->scope->stack_size) {
        emit->scope->stack_size = static_cast<uint16_t>(emit->stack_size);
    }
}

void bc_byte(emit_t *emit, int stack_adj, uint8_t b) {
    adjust_stack(emit, stack_adj);
    *bytecode_dest(emit, 1) = b;
}

void bc_op(emit_t *emit, kr_bc_opcode_t op) {
    bc_byte(emit, kr_bc_stack_effect[op], op);
}

void bc_raw_byte(emit_t *emit, uint8_t b) {
    *bytecode_dest(emit, 1) = b;
}

void bc_byte_uint(emit_t *emit, int stack_adj, uint8_t op, uint32_t v) {
    adjust_stack(emit, stack_adj);
    uint8_t buf[1 + KR_BC_ENCODE_MAX];
    buf[0] = op;
    size_t n = 1 + kr_encode_uint(buf + 1, v);
    std::memcpy(bytecode_dest(emit, n), buf, n);
}

void bc_op_qstr(emit_t *emit, kr_bc_opcode_t op, qstr q) {
    // The scope pass leaves the unit table alone and uses index 0, as its output is discarded. In
    // later passes the name is entered even if the instruction is suppressed, so a name used only
    // in dead code still takes an index.
    size_t idx = emit->pass == KR_PASS_SCOPE ? 0 : kr_emit_common_use_qstr(emit->emit_common, q);
    bc_byte_uint(emit, kr_bc_stack_effect[op], op, static_cast<uint32_t>(idx));
}

// A jump to [label]; [extra] bytes of operand follow the offset (the
// unwind depth of UNWIND_JUMP), and the offset counts from after them.
void bc_jump(emit_t *emit, int stack_adj, uint8_t op, unsigned label, size_t extra) {
    adjust_stack(emit, stack_adj);
    if (emit->suppress || emit->pass == KR_PASS_SCOPE) {
        return;
    }
    const bool is_signed = kr_bc_jump_is_signed(op);
    uint8_t buf[3];
    size_t n;
    // The labels ahead have no position yet in this pass, so each jump is given its longest size.
    // The label offsets it leaves behind are upper bounds for the code-size pass.
    if (emit->pass == KR_PASS_STACK_SIZE) {
        buf[0] = op;
        buf[1] = buf[2] = 0;
        n = 3;
    } else {
        // Forward labels still have their position from the previous pass,
        // which can only be at or after their true position.
        // A label assigned in neither this pass nor the previous one would
        // give a stale target: a compiler fault, reported at the end.
        uint16_t stamp = label < emit->max_num_labels ? emit->label_stamp[label] : 0;
        if (stamp != emit->pass_serial && stamp != emit->prev_pass_serial) {
            emit->internal_error = true;
        }
        int32_t dest = label < emit->max_num_labels ? static_cast<int32_t>(emit->label_offsets[label]) : 0;
        // The offset counts from the end of the two-byte form plus any extra operand. A signed
        // jump at offset 100 to offset 90 gives 90 - 102 = -12, which fits and is stored as -12 +
        // 64 = 52. Short values stay within 0 to 127, leaving the top bit clear to tell them from
        // the long form.
        int32_t off = dest - static_cast<int32_t>(emit->bytecode_offset + 2 + extra);
        bool fits = is_signed ? (off >= -64 && off <= 63) : (off >= 0 && off <= 127);
        buf[0] = op;
        if (fits && !emit->all_long) {
            buf[1] = static_cast<uint8_t>(is_signed ? off + 0x40 : off);
            n = 2;
        } else {
            // The long form is one byte longer, so the distance from its end is one less. An
            // unsigned jump at 100 to 302 has offset 200, then 199, stored as 0xC7 and 0x01: the
            // low seven bits with the marker bit, then the rest. This gives 15 bits, or -16384 to
            // 16383 when signed.
            off -= 1;
            int32_t v = is_signed ? off + 0x4000 : off;
            if (v < 0 || v > 0x7fff) {
                // Offsets in the code-size pass still rest on all-long positions and may shrink,
                // so only an emit pass records the overflow. Storing 0 keeps the bytes well formed
                // until the end of the pass reports it.
                if (emit->pass == KR_PASS_EMIT) {
                    emit->overflow = true;
                }
                v = 0;
            }
            buf[1] = static_cast<uint8_t>(0x80 | (v & 0x7f));
            buf[2] = static_cast<uint8_t>(v >> 7);
            n = 3;
        }
    }
    std::memcpy(bytecode_dest(emit, n), buf, n);
}

} // namespace

// ---- lifecycle -------------------------------------------------------------

emit_t *kr_emit_bc_new(kr_emit_common_t *ec) {
    emit_t *emit = static_cast<emit_t *>(m_malloc(sizeof(emit_t)));
    // The emitter only borrows the common tables, which are shared by the scopes of a unit;
    // kr_emit_bc_free does not release them.
    emit->emit_common = ec;
    return emit;
}

void kr_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    // At least one element is allocated, so a scope without labels does not ask for a block of
    // zero bytes.
    size_t n = max_num_labels ? max_num_labels : 1;
    emit->label_offsets = static_cast<uint32_t *>(m_malloc(n * sizeof(uint32_t)));
    emit->label_stamp = static_cast<uint16_t *>(m_malloc(n * sizeof(uint16_t)));
}

void kr_emit_bc_free(emit_t *emit) {
    if (emit == nullptr) {
        return;
    }
    m_free(emit->label_offsets);
    m_free(emit->label_stamp);
    m_free(emit);
}

void kr_emit_bc_set_all_long(emit_t *emit, bool on) {
    emit->all_long = on;
}

void kr_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    emit->pass = pass;
    emit->scope = scope;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->overflow = false;
    emit->grew = false;
    emit->internal_error = false;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->code_info_offset = 0;
    emit->bytecode_offset = 0;
    // Each pass of a scope marks the labels it assigns with a new serial;
    // a new scope starts from a serial no label carries. Serial 0 never
    // marks a label, so a wrap-around clears the marks and skips it.
    emit->prev_pass_serial = (pass == KR_PASS_SCOPE || pass == KR_PASS_STACK_SIZE) ? 0 : emit->pass_serial;
    if (++emit->pass_serial == 0) {
        if (emit->label_stamp != nullptr) {
            std::memset(emit->label_stamp, 0, (emit->max_num_labels ? emit->max_num_labels : 1) * sizeof(uint16_t));
        }
        emit->pass_serial = 1;
        emit->prev_pass_serial = 0;
    }
    if (pass == KR_PASS_SCOPE) {
        return;
    }
    // A new scope starts without a block; the end of this pass allocates one from the measured
    // sizes. The emit passes that follow keep using it until it is handed to the raw code.
    if (pass == KR_PASS_CODE_SIZE) {
        emit->code_base = nullptr;
        emit->code_alloc = 0;
    }

    kr_bc_prelude_t p = {};
    // The frame needs one slot for each local and each stack level: 3 locals and a depth of 5 give
    // 8. The depth is final only after the stack-size pass. An empty frame is still recorded as 1.
    uint32_t n_state = scope->num_locals + scope->stack_size;
    p.n_state = n_state ? n_state : 1;
    p.n_exc_stack = scope->exc_stack_size;
    p.scope_flags = scope->scope_flags;
    p.n_pos_args = scope->num_pos_args;
    p.n_kwonly_args = scope->num_kwonly_args;
    p.n_def_pos_args = scope->num_def_pos_args;
    uint8_t buf[KR_BC_PRELUDE_SIG_MAX];
    code_info_bytes(emit, buf, kr_bc_encode_prelude_sig(buf, p));
    // The prelude size holds n_info and n_cell, which are known only at the end of a pass, so the
    // values written here come from the previous pass. The stack-size pass has none and leaves the
    // field out. If the counts turn out different, the end of the pass asks for another one.
    if (pass >= KR_PASS_CODE_SIZE) {
        code_info_bytes(emit, buf, kr_bc_encode_prelude_size(buf, static_cast<uint32_t>(emit->n_info),
                                                             static_cast<uint32_t>(emit->n_cell)));
    }
    emit->prelude_info_start = emit->code_info_offset;

    code_info_qstr(emit, scope->simple_name);
    // One name is written per argument slot, in slot order, after the scope's own name. Two
    // positional and one keyword-only argument give four entries in all. A slot without a matching
    // parameter gets the placeholder, so later names do not move up.
    size_t n_names = scope->num_pos_args + scope->num_kwonly_args;
    for (size_t slot = 0; slot < n_names; ++slot) {
        qstr q = KR_QSTR__0x2a_;
        for (size_t j = 0; j < scope->id_info_len; ++j) {
            const id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == slot) {
                q = id->qst;
                break;
            }
        }
        code_info_qstr(emit, q);
    }
}

kr_emit_end_t kr_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == KR_PASS_SCOPE) {
        return KR_EMIT_END_DONE;
    }
    // Each scope must leave the simulated stack as it found it, at depth zero. Anything else means
    // that some instruction or manual adjustment was miscounted.
    if (emit->stack_size != 0) {
        emit->internal_error = true;
    }
    // Taken before the cell slots are written, so n_info covers only the names and line entries
    // and n_cell counts the bytes after them.
    size_t n_info = emit->code_info_offset - emit->prelude_info_start;
    size_t n_cell = 0;
    scope_t *scope = emit->scope;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            // A cell's slot is stored in a single byte, so a slot above 255 cannot be represented
            // and fails the scope.
            if (id->local_num > 255) {
                emit->internal_error = true;
            }
            uint8_t b = static_cast<uint8_t>(id->local_num);
            code_info_bytes(emit, &b, 1);
            ++n_cell;
        }
    }
    if (emit->internal_error) {
        return KR_EMIT_END_INTERNAL;
    }

    if (emit->pass == KR_PASS_STACK_SIZE) {
        emit->n_info = n_info;
        emit->n_cell = n_cell;
        return KR_EMIT_END_DONE;
    }
    // In the code-size pass this sets up the first block; after an overrun it enlarges the block
    // if needed. What an overrunning pass wrote is incomplete, so the scope must be emitted again
    // into the new size.
    if (emit->pass == KR_PASS_CODE_SIZE || emit->grew) {
        emit->n_info = n_info;
        emit->n_cell = n_cell;
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        size_t need = emit->code_info_size + emit->bytecode_size;
        if (emit->code_base == nullptr || need > emit->code_alloc) {
            emit->code_base = static_cast<uint8_t *>(m_realloc(emit->code_base, need ? need : 1));
            emit->code_alloc = need;
        }
        return emit->pass == KR_PASS_CODE_SIZE ? KR_EMIT_END_DONE : KR_EMIT_END_AGAIN;
    }
    // The bytecode was placed after the old code info size, so any change leaves it in the wrong
    // place. If 20 bytes were expected and 19 written, the bytecode sits one byte too far on. The
    // counts are compared as well, because the prelude at the front already holds the old ones. No
    // new block is needed, as nothing overran.
    if (emit->code_info_offset != emit->code_info_size || emit->bytecode_offset != emit->bytecode_size ||
        n_info != emit->n_info || n_cell != emit->n_cell) {
        emit->n_info = n_info;
        emit->n_cell = n_cell;
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        return KR_EMIT_END_AGAIN;
    }
    // Checked only once the sizes have settled, since a jump that is too long in one pass may fit
    // after the code between has shrunk.
    if (emit->overflow) {
        return KR_EMIT_END_OVERFLOW;
    }
    size_t len = emit->code_info_size + emit->bytecode_size;
    if (len < emit->code_alloc) {
        // Earlier passes sized the block for longer jumps; give the rest back.
        void *shrunk = m_realloc_maybe(emit->code_base, len, false);
        if (shrunk != nullptr) {
            emit->code_base = static_cast<uint8_t *>(shrunk);
        }
    }
    kr_emit_glue_assign_bytecode(scope->raw_code, emit->code_base, len, emit->emit_common->children,
                                 emit->emit_common->ct_cur_child, scope->scope_flags);
    // The raw code now holds the block, so the emitter drops its pointer and cannot resize or
    // write it while working on the next scope.
    emit->code_base = nullptr;
    emit->code_alloc = 0;
    return KR_EMIT_END_DONE;
}

void kr_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    adjust_stack(emit, delta);
}

void kr_emit_bc_set_source_line(emit_t *emit, size_t line) {
    if (emit->pass == KR_PASS_SCOPE || line <= emit->last_source_line) {
        return;
    }
    uint32_t bytes = static_cast<uint32_t>(emit->bytecode_offset - emit->last_source_line_offset);
    uint32_t lines = static_cast<uint32_t>(line - emit->last_source_line);
    while (bytes != 0 || lines != 0) {
        uint8_t buf[2];
        code_info_bytes(emit, buf, kr_bc_encode_line_entry(buf, &bytes, &lines));
    }
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = line;
}

// ---- instructions ------------------------------------------------------------

void kr_emit_bc_label_assign(emit_t *emit, unsigned label) {
    // Code after a label can be reached by a jump, so output resumes here. This comes before the
    // early return, so it holds in the scope pass too. The simulated depth is not changed: the
    // caller must have it right for the paths that meet here.
    emit->suppress = false;
    if (emit->pass == KR_PASS_SCOPE || label >= emit->max_num_labels) {
        return;
    }
    emit->label_offsets[label] = static_cast<uint32_t>(emit->bytecode_offset);
    emit->label_stamp[label] = emit->pass_serial;
}

void kr_emit_bc_import(emit_t *emit, qstr q, kr_emit_import_t kind) {
    switch (kind) {
        case KR_EMIT_IMPORT_NAME: bc_op_qstr(emit, KR_BC_IMPORT_NAME, q); break;
        case KR_EMIT_IMPORT_FROM: bc_op_qstr(emit, KR_BC_IMPORT_FROM, q); break;
        case KR_EMIT_IMPORT_STAR: bc_op(emit, KR_BC_IMPORT_STAR); break;
    }
}

void kr_emit_bc_load_const_tok(emit_t *emit, unsigned tok) {
    if (tok == KR_TOKEN_ELLIPSIS) {
        kr_emit_bc_load_const_obj(emit, KR_OBJ_FROM_PTR(&kr_const_ellipsis_obj));
    } else {
        // The opcode is found by distance from the first token, so the keyword tokens from
        // KR_TOKEN_KW_FALSE on must keep the same order as the opcodes from KR_BC_LOAD_CONST_FALSE
        // on.
        bc_byte(emit, 1, static_cast<uint8_t>(KR_BC_LOAD_CONST_FALSE + (tok - KR_TOKEN_KW_FALSE)));
    }
}

void kr_emit_bc_load_const_small_int(emit_t *emit, kr_int_t v) {
    // Small values are folded into the opcode itself and take one byte; the lowest allowed value
    // maps to the first opcode of the range. Other values follow the opcode as a signed operand
    // and must fit in 32 bits, because of the cast below.
    if (v >= -KR_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS &&
        v < KR_BC_LOAD_CONST_SMALL_INT_MULTI_NUM - KR_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS) {
        bc_byte(emit, 1, static_cast<uint8_t>(KR_BC_LOAD_CONST_SMALL_INT_MULTI + KR_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS + v));
    } else {
        adjust_stack(emit, 1);
        uint8_t buf[1 + KR_BC_ENCODE_MAX];
        buf[0] = KR_BC_LOAD_CONST_SMALL_INT;
        size_t n = 1 + kr_encode_sint(buf + 1, static_cast<int32_t>(v));
        std::memcpy(bytecode_dest(emit, n), buf, n);
    }
}

void kr_emit_bc_load_const_str(emit_t *emit, qstr q) {
    bc_op_qstr(emit, KR_BC_LOAD_CONST_STRING, q);
}

void kr_emit_bc_load_const_obj(emit_t *emit, kr_obj_t o) {
    uint32_t idx = emit->pass == KR_PASS_SCOPE ? 0 : static_cast<uint32_t>(kr_emit_common_use_const_obj(emit->emit_common, o));
    bc_byte_uint(emit, 1, KR_BC_LOAD_CONST_OBJ, idx);
}

void kr_emit_bc_load_null(emit_t *emit) {
    bc_op(emit, KR_BC_LOAD_NULL);
}

namespace {
void local_op(emit_t *emit, unsigned slot, kr_emit_local_t kind, int stack, uint8_t multi, kr_bc_opcode_t fast_n,
              kr_bc_opcode_t deref) {
    if (kind == KR_EMIT_LOCAL_DEREF) {
        bc_byte_uint(emit, stack, deref, slot);
    } else if (multi != 0 && slot < KR_BC_FAST_MULTI_NUM) {
        bc_byte(emit, stack, static_cast<uint8_t>(multi + slot));
    } else {
        bc_byte_uint(emit, stack, fast_n, slot);
    }
}
} // namespace

void kr_emit_bc_load_local(emit_t *emit, qstr q, unsigned slot, kr_emit_local_t kind) {
    local_op(emit, slot, kind, 1, KR_BC_LOAD_FAST_MULTI, KR_BC_LOAD_FAST_N, KR_BC_LOAD_DEREF);
}

void kr_emit_bc_store_local(emit_t *emit, qstr q, unsigned slot, kr_emit_local_t kind) {
    local_op(emit, slot, kind, -1, KR_BC_STORE_FAST_MULTI, KR_BC_STORE_FAST_N, KR_BC_STORE_DEREF);
}

void kr_emit_bc_delete_local(emit_t *emit, qstr q, unsigned slot, kr_emit_local_t kind) {
    local_op(emit, slot, kind, 0, 0, KR_BC_DELETE_FAST, KR_BC_DELETE_DEREF);
}

void kr_emit_bc_load_global(emit_t *emit, qstr q, kr_emit_global_t kind) {
    bc_op_qstr(emit, kind == KR_EMIT_GLOBAL_NAME ? KR_BC_LOAD_NAME : KR_BC_LOAD_GLOBAL, q);
}

void kr_emit_bc_store_global(emit_t *emit, qstr q, kr_emit_global_t kind) {
    bc_op_qstr(emit, kind == KR_EMIT_GLOBAL_NAME ? KR_BC_STORE_NAME : KR_BC_STORE_GLOBAL, q);
}

void kr_emit_bc_delete_global(emit_t *emit, qstr q, kr_emit_global_t kind) {
    bc_op_qstr(emit, kind == KR_EMIT_GLOBAL_NAME ? KR_BC_DELETE_NAME : KR_BC_DELETE_GLOBAL, q);
}

void kr_emit_bc_load_method(emit_t *emit, qstr q, bool is_super) {
    bc_op_qstr(emit, is_super ? KR_BC_LOAD_SUPER_METHOD : KR_BC_LOAD_METHOD, q);
}

void kr_emit_bc_load_build_class(emit_t *emit) {
    bc_op(emit, KR_BC_LOAD_BUILD_CLASS);
}

void kr_emit_bc_attr(emit_t *emit, qstr q, kr_emit_access_t kind) {
    if (kind == KR_EMIT_LOAD) {
        bc_op_qstr(emit, KR_BC_LOAD_ATTR, q);
    } else {
        // Deleting is storing null. The object is on top, so null is pushed and swapped beneath
        // it, giving the value-then-object order that the store expects.
        if (kind == KR_EMIT_DELETE) {
            kr_emit_bc_load_null(emit);
            kr_emit_bc_rot_two(emit);
        }
        bc_op_qstr(emit, KR_BC_STORE_ATTR, q);
    }
}

void kr_emit_bc_subscr(emit_t *emit, kr_emit_access_t kind) {
    if (kind == KR_EMIT_LOAD) {
        bc_op(emit, KR_BC_LOAD_SUBSCR);
    } else {
        // As with attributes, null stands for the value. With the base and index on the stack,
        // null is pushed and rotated beneath both, so that the normal store performs the delete.
        if (kind == KR_EMIT_DELETE) {
            kr_emit_bc_load_null(emit);
            kr_emit_bc_rot_three(emit);
        }
        bc_op(emit, KR_BC_STORE_SUBSCR);
    }
}

void kr_emit_bc_dup_top(emit_t *emit) { bc_op(emit, KR_BC_DUP_TOP); }
void kr_emit_bc_dup_top_two(emit_t *emit) { bc_op(emit, KR_BC_DUP_TOP_TWO); }
void kr_emit_bc_pop_top(emit_t *emit) { bc_op(emit, KR_BC_POP_TOP); }
void kr_emit_bc_rot_two(emit_t *emit) { bc_op(emit, KR_BC_ROT_TWO); }
void kr_emit_bc_rot_three(emit_t *emit) { bc_op(emit, KR_BC_ROT_THREE); }

void kr_emit_bc_jump(emit_t *emit, unsigned label) {
    bc_jump(emit, 0, KR_BC_JUMP, label, 0);
    // Nothing can fall through an unconditional jump, so output stops until the next label.
    emit->suppress = true;
}

void kr_emit_bc_pop_jump_if(emit_t *emit, bool cond, unsigned label) {
    bc_jump(emit, -1, cond ? KR_BC_POP_JUMP_IF_TRUE : KR_BC_POP_JUMP_IF_FALSE, label, 0);
}

void kr_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, unsigned label) {
    // The depth follows the fall-through path, where the value is popped. When the jump is taken
    // the value stays, so the depth at the label is one higher than the simulated one until the
    // caller accounts for it.
    bc_jump(emit, -1, cond ? KR_BC_JUMP_IF_TRUE_OR_POP : KR_BC_JUMP_IF_FALSE_OR_POP, label, 0);
}

void kr_emit_bc_unwind_jump(emit_t *emit, unsigned label, unsigned except_depth) {
    // The for-loop flag shares the argument with the label, so label numbers must stay below
    // 0x8000.
    const bool from_for = (label & KR_EMIT_BREAK_FROM_FOR) != 0;
    label &= ~unsigned(KR_EMIT_BREAK_FROM_FOR);
    if (except_depth == 0) {
        if (from_for) {
            // The four iterator slots of the loop being left.
            for (int i = 0; i < 4; ++i) {
                kr_emit_bc_pop_top(emit);
            }
            // The pops belong only to the path that jumps away. The code that follows is still
            // inside the loop with the iterator in place, so its four slots are added back to the
            // simulated depth.
            kr_emit_bc_adjust_stack_size(emit, 4);
        }
        kr_emit_bc_jump(emit, label);
    } else {
        // The extra argument of 1 makes the offset count from after the depth byte written next.
        // That byte must go out before suppress is set, or it would be dropped. The depth must not
        // reach the bit used for the for-loop flag.
        bc_jump(emit, 0, KR_BC_UNWIND_JUMP, label, 1);
        bc_raw_byte(emit, static_cast<uint8_t>(except_depth | (from_for ? KR_BC_UNWIND_FOR_LOOP : 0)));
        emit->suppress = true;
    }
}

void kr_emit_bc_setup_block(emit_t *emit, unsigned label, kr_emit_block_t kind) {
    // Indexed by kr_emit_block_t, so the order must match that enum.
    static constexpr kr_bc_opcode_t ops[] = {KR_BC_SETUP_WITH, KR_BC_SETUP_EXCEPT, KR_BC_SETUP_FINALLY};
    kr_bc_opcode_t op = ops[kind];
    bc_jump(emit, kr_bc_stack_effect[op], op, label, 0);
}

void kr_emit_bc_with_cleanup(emit_t *emit, unsigned label) {
    // Normal completion pushes None and falls into the cleanup. A jump to the label skips this
    // load, so the code there must find its own value already on the stack.
    kr_emit_bc_load_const_tok(emit, KR_TOKEN_KW_NONE);
    kr_emit_bc_label_assign(emit, label);
    bc_op(emit, KR_BC_WITH_CLEANUP);
    kr_emit_bc_adjust_stack_size(emit, -4);
}

void kr_emit_bc_end_finally(emit_t *emit) { bc_op(emit, KR_BC_END_FINALLY); }

void kr_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    bc_op(emit, use_stack ? KR_BC_GET_ITER_STACK : KR_BC_GET_ITER);
}

void kr_emit_bc_for_iter(emit_t *emit, unsigned label) {
    bc_jump(emit, 1, KR_BC_FOR_ITER, label, 0);
}

void kr_emit_bc_for_iter_end(emit_t *emit) {
    // No code is written: the depth alone drops by the four iterator slots, the same four that a
    // break out of the loop has to pop itself.
    kr_emit_bc_adjust_stack_size(emit, -4);
}

void kr_emit_bc_pop_except_jump(emit_t *emit, unsigned label) {
    bc_jump(emit, 0, KR_BC_POP_EXCEPT_JUMP, label, 0);
    emit->suppress = true;
}

void kr_emit_bc_unary_op(emit_t *emit, unsigned op) {
    bc_byte(emit, 0, static_cast<uint8_t>(KR_BC_UNARY_OP_MULTI + op));
}

void kr_emit_bc_binary_op(emit_t *emit, unsigned op) {
    bool invert = false;
    // The negated forms become the plain test followed by a logical not. For "a not in b" that is
    // two one-byte instructions, with a net effect of -1 like other binary operators.
    if (op == KR_BINARY_OP_NOT_IN) {
        invert = true;
        op = KR_BINARY_OP_IN;
    } else if (op == KR_BINARY_OP_IS_NOT) {
        invert = true;
        op = KR_BINARY_OP_IS;
    }
    bc_byte(emit, -1, static_cast<uint8_t>(KR_BC_BINARY_OP_MULTI + op));
    if (invert) {
        kr_emit_bc_unary_op(emit, KR_UNARY_OP_NOT);
    }
}

void kr_emit_bc_build(emit_t *emit, size_t n, kr_emit_build_t kind) {
    static constexpr kr_bc_opcode_t ops[] = {KR_BC_BUILD_TUPLE, KR_BC_BUILD_LIST, KR_BC_BUILD_MAP, KR_BC_BUILD_SET,
                                             KR_BC_BUILD_SLICE};
    // For a map, n is only an operand: the instruction pushes the map and takes nothing, and the
    // pairs are added later. The other kinds replace n values by one, so a tuple of 3 changes the
    // depth by -2.
    int stack = kind == KR_EMIT_BUILD_MAP ? 1 : 1 - static_cast<int>(n);
    bc_byte_uint(emit, stack, ops[kind], static_cast<uint32_t>(n));
}

void kr_emit_bc_store_map(emit_t *emit) { bc_op(emit, KR_BC_STORE_MAP); }

void kr_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    // The low two bits hold the collection type and the rest its stack index. A dict takes a key
    // and a value, which puts the collection one slot deeper: index 5 gives (5 + 1) << 2 | 1 = 25,
    // and two values are popped. A list at the same index gives 20 and pops one.
    unsigned t;
    int n;
    if (kind == SCOPE_LIST_COMP) {
        n = 0;
        t = 0;
    } else if (kind == SCOPE_DICT_COMP) {
        n = 1;
        t = 1;
    } else {
        n = 0;
        t = 2;
    }
    // The collection lies [collection_stack_index] below the item(s).
    bc_byte_uint(emit, -1 - n, KR_BC_STORE_COMP, static_cast<uint32_t>(((collection_stack_index + n) << 2) | t));
}

void kr_emit_bc_unpack_sequence(emit_t *emit, size_t n) {
    bc_byte_uint(emit, -1 + static_cast<int>(n), KR_BC_UNPACK_SEQUENCE, static_cast<uint32_t>(n));
}

void kr_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    // One value is replaced by the left items, the starred list and the right items, so the depth
    // grows by left plus right. For "a, *b, c" the operand is 1 | 1 << 8 = 257 and the change is
    // +2. The left count must stay below 256.
    bc_byte_uint(emit, static_cast<int>(n_left + n_right), KR_BC_UNPACK_EX, static_cast<uint32_t>(n_left | n_right << 8));
}

namespace {
uint32_t new_child(emit_t *emit, scope_t *scope) {
    kr_emit_common_t *ec = emit->emit_common;
    // Children are numbered in the order they are met, in dead code as well, so a child keeps its
    // index from pass to pass as long as the counter starts again from the same value for each
    // pass.
    uint32_t idx = ec->ct_cur_child++;
    if (emit->pass >= KR_PASS_CODE_SIZE && ec->children != nullptr) {
        ec->children[idx] = scope->raw_code;
    }
    return idx;
}
} // namespace

void kr_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    if (emit->pass == KR_PASS_SCOPE) {
        return;
    }
    uint32_t idx = new_child(emit, scope);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        bc_byte_uint(emit, 1, KR_BC_MAKE_FUNCTION, idx);
    } else {
        // Two values are taken and the function is pushed, whichever kind of default is present,
        // so the caller must have filled both slots.
        bc_byte_uint(emit, -1, KR_BC_MAKE_FUNCTION_DEFARGS, idx);
    }
}

void kr_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    if (emit->pass == KR_PASS_SCOPE) {
        return;
    }
    uint32_t idx = new_child(emit, scope);
    int n = static_cast<int>(n_closed_over);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        bc_byte_uint(emit, 1 - n, KR_BC_MAKE_CLOSURE, idx);
    } else {
        bc_byte_uint(emit, -1 - n, KR_BC_MAKE_CLOSURE_DEFARGS, idx);
    }
    // The number of closed-over cells follows as one raw byte, so it must not exceed 255. The
    // depth was already adjusted above: 2 cells with defaults take four values and push one, a
    // change of -3.
    bc_raw_byte(emit, static_cast<uint8_t>(n_closed_over));
}

namespace {
void call_common(emit_t *emit, int stack_adj, kr_bc_opcode_t op, size_t n_pos, size_t n_kw, unsigned star) {
    if (star != 0) {
        // The star bitmap is the extra argument on top.
        stack_adj -= 1;
        // The starred opcode is found by adding one, so each call opcode must be directly followed
        // by its starred form.
        op = static_cast<kr_bc_opcode_t>(op + 1);
    }
    // A keyword argument takes two slots, name and value. A call with 2 positional and 1 keyword
    // argument has operand 2 | 1 << 8 = 258 and changes the depth by -4: five slots are taken,
    // including the function, and the result is pushed. The positional count must stay below 256.
    stack_adj -= static_cast<int>(n_pos) + 2 * static_cast<int>(n_kw);
    bc_byte_uint(emit, stack_adj, op, static_cast<uint32_t>(n_pos | n_kw << 8));
}
} // namespace

void kr_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags) {
    call_common(emit, 0, KR_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags);
}

void kr_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags) {
    // A method occupies two slots below its arguments where a function has one, hence the extra
    // -1.
    call_common(emit, -1, KR_BC_CALL_METHOD, n_positional, n_keyword, star_flags);
}

void kr_emit_bc_return_value(emit_t *emit) {
    bc_op(emit, KR_BC_RETURN_VALUE);
    emit->suppress = true;
}

void kr_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    static constexpr kr_bc_opcode_t ops[] = {KR_BC_RAISE_LAST, KR_BC_RAISE_OBJ, KR_BC_RAISE_FROM};
    // The number of operands selects the opcode: none, the exception, or the exception and its
    // cause. Larger counts are treated as 2 to stay inside the table.
    bc_op(emit, ops[n_args > 2 ? 2 : n_args]);
    emit->suppress = true;
}

void kr_emit_bc_yield(emit_t *emit, kr_emit_yield_t kind) {
    bc_op(emit, kind == KR_EMIT_YIELD_VALUE ? KR_BC_YIELD_VALUE : KR_BC_YIELD_FROM);
    // The flag is kept on the scope, so the prelude written at the start of a later pass includes
    // it. It is set even when the yield itself is suppressed, so an unreachable yield still makes
    // the scope a generator.
    emit->scope->scope_flags |= SCOPE_FLAG_GENERATOR;
}

void kr_emit_bc_start_except_handler(emit_t *emit) {
    // The exception, plus room for the state an unwind jump leaves.
    kr_emit_bc_adjust_stack_size(emit, 4);
}

void kr_emit_bc_end_except_handler(emit_t *emit) {
    // This takes back one slot less than kr_emit_bc_start_except_handler added, so the
    // instructions of the handler must account for the remaining one.
    kr_emit_bc_adjust_stack_size(emit, -3);
}

void kr_emit_common_id_op(emit_t *emit, kr_emit_access_t op, scope_t *scope, qstr qst) {
    id_info_t *id = scope_find(scope, qst);
    if (id == nullptr) {
        // Every name was recorded in the scope pass; reaching here is a
        // compiler fault, which the end of the pass reports.
        emit->internal_error = true;
        return;
    }
    switch (id->kind) {
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
        case ID_INFO_KIND_GLOBAL_EXPLICIT: {
            // Only names declared global skip the locals dict; both implicit kinds go through the
            // name lookup.
            kr_emit_global_t g = id->kind == ID_INFO_KIND_GLOBAL_EXPLICIT ? KR_EMIT_GLOBAL_GLOBAL : KR_EMIT_GLOBAL_NAME;
            if (op == KR_EMIT_LOAD) {
                kr_emit_bc_load_global(emit, qst, g);
            } else if (op == KR_EMIT_STORE) {
                kr_emit_bc_store_global(emit, qst, g);
            } else {
                kr_emit_bc_delete_global(emit, qst, g);
            }
            break;
        }
        case ID_INFO_KIND_LOCAL:
        case ID_INFO_KIND_CELL:
        case ID_INFO_KIND_FREE: {
            // Cells and free variables both keep a cell in their slot, so they are reached through
            // it; plain locals use the slot directly.
            kr_emit_local_t k = id->kind == ID_INFO_KIND_LOCAL ? KR_EMIT_LOCAL_FAST : KR_EMIT_LOCAL_DEREF;
            if (op == KR_EMIT_LOAD) {
                kr_emit_bc_load_local(emit, qst, id->local_num, k);
            } else if (op == KR_EMIT_STORE) {
                kr_emit_bc_store_local(emit, qst, id->local_num, k);
            } else {
                kr_emit_bc_delete_local(emit, qst, id->local_num, k);
            }
            break;
        }
        default:
            // A name whose kind is still undecided has no valid access. It is reported at the end
            // of the pass like the missing name above.
            emit->internal_error = true;
            break;
    }
}
