// The compiled-module loader: reads a .krv file through a byte reader and
// rebuilds the unit's tables and raw-code tree on the heap. Nothing is read
// beyond what the file holds (the end of input is an error, not a zero), no
// count is believed beyond the table it sizes, and the reader is closed on
// every way out.
#include "py/persistentcode.h"
#include "py/persistentcode_verify.h"

#include <cstring>

#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objcomplex.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/scope.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

// Tables are indexed with 16-bit numbers in the context.
constexpr uint32_t MAX_TABLE_ENTRIES = 0xffff;
// Lengths and counts in a file are believed up to this; beyond it the sizes
// of what they describe could overflow a 32-bit size computation, and no
// board has the memory for them anyway.
constexpr uint32_t MAX_SIZE = uint32_t(1) << 24;

[[noreturn]] void raise_incompatible() { kr_raise_ValueError(KR_ERROR_TEXT("incompatible .krv file")); }
[[noreturn]] void raise_corrupt() { kr_raise_ValueError(KR_ERROR_TEXT("corrupt .krv file")); }

struct reader_node_t {
    nlr_jump_callback_node_t callback;
    kr_reader_t *reader;
};

void close_reader(void *ctx) {
    kr_reader_t *reader = static_cast<reader_node_t *>(ctx)->reader;
    reader->close(reader->data);
}

struct loader_t {
    kr_reader_t *reader;
    kr_module_constants_t *constants;
};

byte read_byte(loader_t *ld) {
    kr_uint_t b = ld->reader->readbyte(ld->reader->data);
    if (b == KR_READER_EOF) {
        raise_corrupt(); // cut short
    }
    return byte(b);
}

void read_bytes(loader_t *ld, byte *out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = read_byte(ld);
    }
}

// A var-uint of at most 32 bits; a longer or wider one is malformed.
uint32_t read_uint(loader_t *ld) {
    uint32_t v = 0;
    for (;;) {
        byte b = read_byte(ld);
        if (v >> 25 != 0) {
            raise_corrupt();
        }
        v = v << 7 | (b & 0x7f);
        if (!(b & 0x80)) {
            return v;
        }
    }
}

// The NUL that ends a text in the file must be there.
void read_terminator(loader_t *ld) {
    if (read_byte(ld) != 0) {
        raise_corrupt();
    }
}

qstr load_qstr(loader_t *ld) {
    uint32_t entry = read_uint(ld);
    uint32_t value = entry >> 1;
    if (entry & 1) {
        // A number of the static pool, whose order is fixed for every build.
        if (value == 0 || value >= kr_qstr_static_count) {
            raise_corrupt();
        }
        return value;
    }
    if (value > QSTR_MAX_LEN) {
        raise_corrupt();
    }
    char text[QSTR_MAX_LEN + 1];
    read_bytes(ld, reinterpret_cast<byte *>(text), value);
    read_terminator(ld);
    if (!utf8_check(reinterpret_cast<const byte *>(text), value)) {
        raise_corrupt();
    }
    return qstr_from_strn(text, value);
}

// The bytes of a str, bytes or number text, NUL-terminated in a heap block
// of [*len] + 1 bytes that the caller frees (or hands on).
char *read_text(loader_t *ld, size_t *len, bool with_terminator) {
    uint32_t n = read_uint(ld);
    if (n >= MAX_SIZE) {
        raise_corrupt();
    }
    char *buf = static_cast<char *>(m_malloc(size_t(n) + 1));
    read_bytes(ld, reinterpret_cast<byte *>(buf), n);
    if (with_terminator) {
        read_terminator(ld);
    }
    buf[n] = 0;
    *len = n;
    return buf;
}

kr_obj_t load_obj(loader_t *ld) {
    // Tuples nest: a crafted file may nest them as deep as it likes.
    kr_cstack_check();
    byte kind = read_byte(ld);
    switch (kind) {
        case KR_PERSISTENT_OBJ_NONE: return kr_const_none;
        case KR_PERSISTENT_OBJ_FALSE: return kr_const_false;
        case KR_PERSISTENT_OBJ_TRUE: return kr_const_true;
        case KR_PERSISTENT_OBJ_ELLIPSIS: return KR_CONST_ELLIPSIS;
        case KR_PERSISTENT_OBJ_TUPLE: {
            uint32_t n = read_uint(ld);
            if (n >= MAX_SIZE) {
                raise_corrupt();
            }
            if (n == 0) {
                return KR_CONST_EMPTY_TUPLE;
            }
            kr_obj_t tuple = kr_obj_new_tuple(n, nullptr);
            kr_obj_tuple_t *t = kr_obj_to_ptr<kr_obj_tuple_t>(tuple);
            for (uint32_t i = 0; i < n; ++i) {
                t->items[i] = load_obj(ld);
            }
            return tuple;
        }
        case KR_PERSISTENT_OBJ_STR:
        case KR_PERSISTENT_OBJ_BYTES:
        case KR_PERSISTENT_OBJ_INT:
        case KR_PERSISTENT_OBJ_FLOAT:
        case KR_PERSISTENT_OBJ_COMPLEX: {
            size_t len;
            bool is_data = kind == KR_PERSISTENT_OBJ_STR || kind == KR_PERSISTENT_OBJ_BYTES;
            char *text = read_text(ld, &len, is_data);
            kr_obj_t o;
            if (kind == KR_PERSISTENT_OBJ_STR) {
                // Text that is not UTF-8 would lead the str operations past
                // the end of their data: refused like the compiler refuses it.
                if (!utf8_check(reinterpret_cast<const byte *>(text), len)) {
                    raise_corrupt();
                }
                o = kr_obj_new_str(text, len);
            } else if (kind == KR_PERSISTENT_OBJ_BYTES) {
                o = kr_obj_new_bytes(reinterpret_cast<const byte *>(text), len);
            } else if (kind == KR_PERSISTENT_OBJ_INT) {
                o = kr_parse_num_integer(text, len, 10, nullptr);
            } else {
                bool is_complex = kind == KR_PERSISTENT_OBJ_COMPLEX;
                o = kr_parse_num_decimal(text, len, is_complex, is_complex, nullptr);
            }
            m_free(text);
            return o;
        }
        default:
            // Native function tables among them: there is no native code.
            raise_corrupt();
    }
}

// Loads one raw code and its children; [check] receives what its block
// relies on from whoever makes a function of it.
kr_raw_code_t *load_raw_code(loader_t *ld, kr_raw_code_check_t *check) {
    // Children nest as deep as the file says.
    kr_cstack_check();
    uint32_t head = read_uint(ld);
    if ((head & 3) != 0) {
        raise_incompatible(); // native code, viper or assembler
    }
    size_t len = head >> 3;
    if (len == 0 || len >= MAX_SIZE) {
        raise_corrupt();
    }
    uint8_t *code = static_cast<uint8_t *>(m_malloc(len));
    read_bytes(ld, code, len);
    size_t n_children = 0;
    kr_raw_code_t **children = nullptr;
    if (head & 4) {
        uint32_t n = read_uint(ld);
        if (n > MAX_TABLE_ENTRIES) {
            raise_corrupt();
        }
        n_children = n;
    }
    kr_raw_code_child_use_t *uses = nullptr;
    if (n_children > 0) {
        uses = static_cast<kr_raw_code_child_use_t *>(m_malloc(n_children * sizeof(kr_raw_code_child_use_t)));
    }
    kr_raw_code_check_block(code, len, ld->constants, n_children, uses, check);
    if (n_children > 0) {
        children = static_cast<kr_raw_code_t **>(m_malloc(n_children * sizeof(kr_raw_code_t *)));
        for (size_t i = 0; i < n_children; ++i) {
            kr_raw_code_check_t child;
            children[i] = load_raw_code(ld, &child);
            if (uses[i].cells == KR_RAW_CODE_CHILD_UNUSED) {
                continue;
            }
            // A function made with fewer cells than its block reads as cells
            // would take the caller's arguments for them; one made with
            // fewer defaults than its prelude counts, or without the dict
            // its keyword-only parameters take theirs from (at the place
            // after the positional ones), would have its frame set-up read
            // past the function's defaults.
            bool defkw = (child.scope_flags & SCOPE_FLAG_DEFKWARGS) != 0;
            if (child.n_free > uses[i].cells || child.n_def_pos_args > uses[i].min_defaults ||
                (defkw && (!uses[i].kw_defaults || uses[i].max_defaults != child.n_def_pos_args))) {
                raise_corrupt();
            }
        }
        m_free(uses);
    }
    kr_raw_code_t *rc = kr_emit_glue_new_raw_code();
    kr_emit_glue_assign_bytecode(rc, code, len, children, n_children, check->scope_flags);
    return rc;
}

void load_header(loader_t *ld) {
    byte header[4];
    read_bytes(ld, header, sizeof header);
    if (header[0] == KR_PERSISTENT_OTHER_MAGIC) {
        kr_raise_ValueError(KR_ERROR_TEXT("compiled file of another format; compile the source for this system"));
    }
    unsigned arch = header[2] >> 2;
    unsigned sub_version = header[2] & 3;
    if (header[0] != KR_PERSISTENT_MAGIC || header[1] != KR_PERSISTENT_VERSION ||
        (arch != 0 && sub_version != KR_PERSISTENT_SUB_VERSION) || header[3] >= 32) {
        raise_incompatible();
    }
    if (arch != 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("native code in .krv not supported"));
    }
}

void load_tables(loader_t *ld) {
    uint32_t n_qstr = read_uint(ld);
    uint32_t n_obj = read_uint(ld);
    // Entry 0 names the source file in tracebacks: it must exist.
    if (n_qstr == 0 || n_qstr > MAX_TABLE_ENTRIES || n_obj > MAX_TABLE_ENTRIES) {
        raise_corrupt();
    }
    // One block: the qstr table (padded to whole words), then the objects.
    size_t qstr_bytes = (n_qstr * sizeof(uint16_t) + sizeof(kr_obj_t) - 1) & ~(sizeof(kr_obj_t) - 1);
    uint8_t *block = static_cast<uint8_t *>(m_malloc(qstr_bytes + n_obj * sizeof(kr_obj_t)));
    kr_module_constants_t *c = ld->constants;
    c->qstr_table = reinterpret_cast<uint16_t *>(block);
    c->obj_table = reinterpret_cast<kr_obj_t *>(block + qstr_bytes);
    // The counts grow as entries arrive, so that the tables never claim
    // entries that are not filled yet.
    c->n_qstr = 0;
    c->n_obj = 0;
    for (uint32_t i = 0; i < n_qstr; ++i) {
        qstr q = load_qstr(ld);
        if (q > 0xffff) {
            kr_raise_msg(&kr_type_MemoryError, KR_ERROR_TEXT("too many interned strings"));
        }
        c->qstr_table[i] = uint16_t(q);
        c->n_qstr = uint16_t(i + 1);
    }
    for (uint32_t i = 0; i < n_obj; ++i) {
        c->obj_table[i] = load_obj(ld);
        c->n_obj = uint16_t(i + 1);
    }
}

void restore_namespaces(void *ctx) {
    auto *node = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx);
    kr_globals_set(node->globals);
    kr_locals_set(node->locals);
}

} // namespace

kr_module_context_t *kr_compiled_module_new_context(kr_obj_dict_t *globals) {
    kr_module_context_t *context = static_cast<kr_module_context_t *>(m_malloc(sizeof(kr_module_context_t)));
    context->module.base.type = &kr_type_module;
    context->module.globals = kr_obj_from_ptr(globals);
    return context;
}

void kr_raw_code_load(kr_reader_t *reader, kr_compiled_module_t *cm) {
    reader_node_t node;
    node.reader = reader;
    nlr_push_jump_callback(&node.callback, close_reader);
    loader_t ld = {reader, &cm->context->constants};
    load_header(&ld);
    load_tables(&ld);
    // The module function is made without cells or defaults.
    kr_raw_code_check_t check;
    cm->rc = load_raw_code(&ld, &check);
    if (check.n_free != 0 || check.n_def_pos_args != 0 || (check.scope_flags & SCOPE_FLAG_DEFKWARGS)) {
        raise_corrupt();
    }
    // Whatever follows the module's raw code is not part of it.
    if (reader->readbyte(reader->data) != KR_READER_EOF) {
        raise_corrupt();
    }
    nlr_pop_jump_callback(true);
}

void kr_raw_code_load_file(qstr filename, kr_compiled_module_t *cm) {
    kr_reader_t reader;
    kr_reader_new_file(&reader, filename);
    kr_raw_code_load(&reader, cm);
}

void kr_raw_code_load_mem(const byte *buf, size_t len, kr_compiled_module_t *cm) {
    kr_reader_t reader;
    kr_reader_new_mem(&reader, buf, len, 0);
    kr_raw_code_load(&reader, cm);
}

kr_obj_t kr_compiled_module_exec(const kr_compiled_module_t *cm, kr_obj_dict_t *globals) {
    nlr_jump_callback_node_globals_locals_t saved;
    saved.globals = kr_globals_get();
    saved.locals = kr_locals_get();
    nlr_push_jump_callback(&saved.callback, restore_namespaces);
    kr_globals_set(globals);
    kr_locals_set(globals);
    kr_obj_t fun = kr_make_function_from_proto_fun(cm->rc, cm->context, nullptr);
    kr_obj_t result = kr_call_function_0(fun);
    nlr_pop_jump_callback(true);
    return result;
}
