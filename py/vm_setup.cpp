// Binding a call's arguments into a fresh frame: positional parameters,
// keyword-only parameters, *args, **kwargs, defaults, then the cells that
// inner functions capture.
#include <array>
#include <cstring>

#include "py/bc.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/scope.h"
#include "py/vm.h"

namespace {

// The parameter names of a code block, decoded as they are walked (the
// frame set-up stays small on the machine stack).
struct param_names_t {
    const uint8_t *first; // the first name's index in the code info
    const uint16_t *qstr_table;

    // Most name indices take one byte.
    static uint32_t next_index(const uint8_t **p) {
        uint32_t v = **p;
        if (v & 0x80) [[unlikely]] {
            return kr_decode_uint(p);
        }
        ++*p;
        return v;
    }
    // The slot of the parameter [name] among the first [n], or n.
    size_t find(qstr name, size_t n) const {
        const uint8_t *p = first;
        for (size_t i = 0; i < n; ++i) {
            if (qstr_table[next_index(&p)] == name) {
                return i;
            }
        }
        return n;
    }
    qstr at(size_t i) const {
        const uint8_t *p = first;
        for (size_t k = 0; k < i; ++k) {
            p = kr_decode_uint_skip(p);
        }
        return qstr_table[kr_decode_uint(&p)];
    }
};

[[noreturn]] void raise_positional_count(size_t expected, size_t given) {
    kr_raise_TypeError_varg(KR_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                            int(expected), int(given));
}

[[noreturn]] void raise_multiple_values(qstr name) {
    kr_raise_TypeError_varg(KR_ERROR_TEXT("function got multiple values for argument '%q'"), name);
}

// The first parameter name's index, past the simple name's (usually one byte).
const uint8_t *skip_simple_name(const uint8_t *code_info) {
    return (*code_info & 0x80) ? kr_decode_uint_skip(code_info) : code_info + 1;
}

qstr keyword_name(kr_obj_t key) {
    if (kr_obj_is_qstr(key)) {
        return kr_obj_qstr_value(key);
    }
    kr_raise_TypeError(KR_ERROR_TEXT("keywords must be strings"));
}

// The binding of kr_setup_code_state, inline in both of its callers here.
inline __attribute__((always_inline)) void bind_args(kr_code_state_t *code_state, const kr_bc_layout_t &layout,
                                                     size_t n_args, size_t n_kw, const kr_obj_t *args) {
    const kr_obj_fun_bc_t *fun = code_state->fun_bc;
    const kr_bc_prelude_t &p = layout.prelude;
    const size_t n_state = code_state->n_state;
    const size_t n_pos = p.n_pos_args;
    const size_t n_names = n_pos + p.n_kwonly_args;
    const uint32_t flags = p.scope_flags;

    // Usually a few words: a loop of stores, not a library call.
    for (kr_obj_t *slot = code_state->state, *end = slot + n_state; slot < end; ++slot) {
        *slot = KR_OBJ_NULL;
        __asm__ volatile("");
    }
    code_state->exc_sp_idx = 0;
    code_state->sp = code_state->state - 1;
    kr_obj_t *const fastn = &code_state->state[n_state - 1];
    // The star parameters follow the named ones.
    kr_obj_t *star = fastn - int(n_names);

    size_t n_bound = n_args;
    if (n_args > n_pos) {
        if (!(flags & SCOPE_FLAG_VARARGS)) {
            raise_positional_count(n_pos, n_args);
        }
        n_bound = n_pos;
        *star-- = kr_obj_new_tuple(n_args - n_pos, args + n_pos);
    } else if (flags & SCOPE_FLAG_VARARGS) {
        *star-- = KR_CONST_EMPTY_TUPLE;
    }
    for (size_t i = 0; i < n_bound; ++i) {
        fastn[-int(i)] = args[i];
        __asm__ volatile("");
    }
    // Without keywords or keyword-only defaults, a short call is refused
    // by its count.
    const bool by_count = n_kw == 0 && !(flags & SCOPE_FLAG_DEFKWARGS);
    const size_t n_def = p.n_def_pos_args;
    if (by_count && n_bound + n_def < n_pos) {
        raise_positional_count(n_pos - n_def, n_args);
    }

    kr_obj_t kwargs = KR_OBJ_NULL;
    if (flags & SCOPE_FLAG_VARKEYWORDS) {
        kwargs = kr_obj_new_dict(n_kw);
        *star = kwargs;
    }
    if (n_kw != 0) {
        const param_names_t names = {skip_simple_name(layout.code_info), fun->context->constants.qstr_table};
        const kr_obj_t *pairs = args + n_args;
        for (const kr_obj_t *end = pairs + 2 * n_kw; pairs != end; pairs += 2) {
            const qstr name = keyword_name(pairs[0]);
            const kr_obj_t value = pairs[1];
            const size_t i = names.find(name, n_names);
            if (i < n_names) {
                if (fastn[-int(i)] != KR_OBJ_NULL) {
                    raise_multiple_values(name);
                }
                fastn[-int(i)] = value;
                continue;
            }
            if (kwargs == KR_OBJ_NULL) {
                kr_raise_TypeError_varg(KR_ERROR_TEXT("unexpected keyword argument '%q'"), name);
            }
            kr_map_t *map = &kr_obj_to_ptr<kr_obj_dict_t>(kwargs)->map;
            kr_map_elem_t *e = kr_map_lookup(map, kr_obj_new_qstr(name), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            if (e->value != KR_OBJ_NULL) {
                raise_multiple_values(name);
            }
            e->value = value;
        }
    }

    // Positional parameters beyond those given: from their defaults, or
    // refused (by count when checked above, else by position).
    const size_t first_def = n_pos - n_def;
    for (size_t i = n_bound; i < n_pos; ++i) {
        if (fastn[-int(i)] != KR_OBJ_NULL) {
            continue;
        }
        if (i < first_def) {
            kr_raise_TypeError_varg(KR_ERROR_TEXT("function missing required positional argument #%d"),
                                    int(i + 1));
        }
        fastn[-int(i)] = fun->extra_args[i - first_def];
    }

    if (n_names != n_pos) {
        if (by_count) {
            kr_raise_TypeError(KR_ERROR_TEXT("function missing keyword-only argument"));
        }
        const param_names_t names = {skip_simple_name(layout.code_info), fun->context->constants.qstr_table};
        kr_map_t *kw_defaults = nullptr;
        if (flags & SCOPE_FLAG_DEFKWARGS) {
            kw_defaults = &kr_obj_to_ptr<kr_obj_dict_t>(fun->extra_args[n_def])->map;
        }
        for (size_t i = n_pos; i < n_names; ++i) {
            if (fastn[-int(i)] != KR_OBJ_NULL) {
                continue;
            }
            kr_map_elem_t *e = kw_defaults != nullptr
                                   ? kr_map_lookup(kw_defaults, kr_obj_new_qstr(names.at(i)), KR_MAP_LOOKUP)
                                   : nullptr;
            if (e == nullptr) {
                kr_raise_TypeError_varg(KR_ERROR_TEXT("function missing required keyword argument '%q'"),
                                        names.at(i));
            }
            fastn[-int(i)] = e->value;
        }
    }

    if (layout.cell_info != layout.bytecode) {
        kr_code_state_make_cells(code_state, layout.cell_info, layout.bytecode);
    }
    code_state->ip = layout.bytecode;
}

// What one extension byte of a signature adds to its single-bit fields, as
// 6-bit lanes of one word: for the first extension byte each field's bit sits
// at the bottom of its lane, and the extension byte at position n adds its
// entry shifted by n. Lanes: scope flags, keyword-only count, positional
// count (above the two bits of the first byte), handler count (above the
// first byte's bit), positional defaults.
constexpr uint32_t sig_lanes(uint32_t z) {
    return ((z >> 6) & 1u) | ((z >> 3) & 1u) << 6 | ((z >> 2) & 1u) << 12 | ((z >> 1) & 1u) << 18 | (z & 1u) << 24;
}
constexpr auto SIG_LANES = [] {
    std::array<uint32_t, 128> t{};
    for (uint32_t z = 0; z < 128; ++z) {
        t[z] = sig_lanes(z);
    }
    return t;
}();

// The layout of long preludes, by the general decoders. Decoded into a
// record of its own and copied, so that the caller's record never has its
// address taken and can live in registers.
__attribute__((noinline, cold)) kr_bc_layout_t decode_layout_slowly(const uint8_t *code) {
    kr_bc_layout_t layout;
    kr_bc_decode_layout(code, &layout);
    return layout;
}
inline void decode_layout_slowly(const uint8_t *code, kr_bc_layout_t *out) { *out = decode_layout_slowly(code); }

// The parts of a code block's layout a call needs: the prelude and the
// positions of the code info, the cell info and the instructions (not the
// line table). Signatures of up to six bytes (every scope flag, up to 31
// positional defaults) and sizes of up to two (4096 bytes of code info) are
// decoded here with table look-ups and fixed shifts, the first two
// extension bytes unrolled; longer ones go to the general decoders.
inline void decode_call_layout(const uint8_t *code, kr_bc_layout_t *out) {
    kr_bc_prelude_t &p = out->prelude;
    const uint8_t *ip = code;
    const uint32_t z0 = *ip++;
    uint32_t z = z0;
    uint32_t S = (z >> 3) & 0xf, lanes = 0;
    if (z & 0x80) {
        z = *ip++;
        lanes = SIG_LANES[z & 0x7f];
        S |= ((z >> 4) & 3u) << 4;
        if (z & 0x80) {
            z = *ip++;
            lanes |= SIG_LANES[z & 0x7f] << 1;
            S |= ((z >> 4) & 3u) << 6;
            for (unsigned n = 2; z & 0x80; ++n) {
                if (n == 5) [[unlikely]] {
                    decode_layout_slowly(code, out);
                    return;
                }
                z = *ip++;
                lanes |= SIG_LANES[z & 0x7f] << n;
                S |= ((z >> 4) & 3u) << (4 + 2 * n);
            }
        }
    }
    p.n_state = S + 1;
    p.n_exc_stack = ((lanes >> 18) & 0x3f) << 1 | ((z0 >> 2) & 1);
    p.scope_flags = lanes & 0x3f;
    p.n_pos_args = ((lanes >> 12) & 0x3f) << 2 | (z0 & 3);
    p.n_kwonly_args = (lanes >> 6) & 0x3f;
    p.n_def_pos_args = (lanes >> 24) & 0x3f;
    z = *ip;
    if (z & 0x80) {
        if (ip[1] & 0x80) [[unlikely]] {
            decode_layout_slowly(code, out);
            return;
        }
        p.n_info = ((z >> 1) & 0x3f) | ((ip[1] >> 1) & 0x3fu) << 6;
        p.n_cell = (z & 1) | (ip[1] & 1u) << 1;
        ip += 2;
    } else {
        p.n_info = z >> 1;
        p.n_cell = z & 1;
        ip += 1;
    }
    out->code_info = ip;
    out->line_info = nullptr;
    out->cell_info = ip + p.n_info;
    out->bytecode = out->cell_info + p.n_cell;
}

// Nulls the words from [slot] up to [end]: usually a few, so a plain loop of
// stores (not a library call, nor a vector loop whose set-up outweighs it).
inline void clear_words(kr_obj_t *slot, kr_obj_t *end) {
    for (; slot < end; ++slot) {
        *slot = KR_OBJ_NULL;
        __asm__ volatile("");
    }
}

// kr_code_state_checked_size of a copy of [p] (whose address stays untaken).
__attribute__((noinline, cold)) size_t checked_size_of(kr_bc_prelude_t p);

} // namespace

size_t kr_code_state_checked_size(const kr_bc_prelude_t &p) {
    // n_state is kept in 16 bits and the handler index too; the limits also
    // keep the byte count far from overflowing.
    // The parameters are locals, so they take no more slots than the frame
    // has (binding writes them without looking again).
    const uint32_t n_params = p.n_pos_args + p.n_kwonly_args + ((p.scope_flags & SCOPE_FLAG_VARARGS) ? 1 : 0) +
                              ((p.scope_flags & SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    if (p.n_state > 0xffff || p.n_exc_stack > 0xffff || n_params > p.n_state) {
        kr_raise_RuntimeError(KR_ERROR_TEXT("code block does not fit a frame"));
    }
    return kr_code_state_size(p.n_state, p.n_exc_stack);
}

namespace {
size_t checked_size_of(kr_bc_prelude_t p) { return kr_code_state_checked_size(p); }
} // namespace

void kr_setup_code_state(kr_code_state_t *code_state, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_bc_layout_t layout;
    kr_bc_decode_layout(code_state->fun_bc->bytecode, &layout);
    kr_setup_code_state_from_layout(code_state, &layout, n_args, n_kw, args);
}

void kr_setup_code_state_from_layout(kr_code_state_t *code_state, const kr_bc_layout_t *layout, size_t n_args,
                                     size_t n_kw, const kr_obj_t *args) {
    bind_args(code_state, *layout, n_args, n_kw, args);
}

kr_code_state_t *kr_fun_bc_setup_frame(kr_obj_fun_bc_t *fun, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    return kr_fun_bc_setup_frame_after(0, fun, n_args, n_kw, args);
}

kr_code_state_t *kr_fun_bc_setup_frame_after(size_t lead, kr_obj_fun_bc_t *fun, size_t n_args, size_t n_kw,
                                             const kr_obj_t *args) {
    kr_bc_layout_t layout;
    decode_call_layout(fun->bytecode, &layout);
    const kr_bc_prelude_t &p = layout.prelude;
    // The quick test counts both star parameters, so it passes only preludes
    // the full check passes too; anything else is left to that check.
    const size_t frame_bytes = p.n_state <= 0xffff && p.n_exc_stack <= 0xffff &&
                                       p.n_pos_args + p.n_kwonly_args + 2 <= p.n_state
                                   ? kr_code_state_size(p.n_state, p.n_exc_stack)
                                   : checked_size_of(p);
    kr_code_state_t *cs =
        reinterpret_cast<kr_code_state_t *>(static_cast<uint8_t *>(kr_pystack_alloc_frame(lead + frame_bytes)) + lead);
    cs->fun_bc = fun;
    const size_t n_state = p.n_state;
    cs->n_state = uint16_t(n_state);
    const size_t n_pos = p.n_pos_args;
    if (n_kw == 0 && (p.scope_flags & (SCOPE_FLAG_VARARGS | SCOPE_FLAG_VARKEYWORDS | SCOPE_FLAG_DEFKWARGS)) == 0 &&
        p.n_kwonly_args == 0 && n_args <= n_pos && n_args + p.n_def_pos_args >= n_pos) {
        // Positional arguments only, each parameter given or defaulted: the
        // binding of kr_setup_code_state without its general cases.
        kr_obj_t *const fastn = &cs->state[n_state - 1];
        clear_words(cs->state, fastn + 1 - n_pos);
        for (size_t i = 0; i < n_args; ++i) {
            fastn[-int(i)] = args[i];
            __asm__ volatile("");
        }
        const size_t first_default = n_pos - p.n_def_pos_args;
        for (size_t i = n_args; i < n_pos; ++i) {
            fastn[-int(i)] = fun->extra_args[i - first_default];
        }
        cs->exc_sp_idx = 0;
        cs->sp = cs->state - 1;
        if (layout.cell_info != layout.bytecode) {
            kr_code_state_make_cells(cs, layout.cell_info, layout.bytecode);
        }
        cs->ip = layout.bytecode;
    } else {
        bind_args(cs, layout, n_args, n_kw, args);
    }
    return cs;
}

void kr_code_state_make_cells(kr_code_state_t *code_state, const uint8_t *cells, const uint8_t *cells_end) {
    // Locals captured by inner functions start as cells holding their value.
    kr_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
    for (const uint8_t *c = cells; c < cells_end; ++c) {
        if (*c >= code_state->n_state) {
            kr_raise_RuntimeError(KR_ERROR_TEXT("code block does not fit a frame"));
        }
        kr_obj_t *slot = &fastn[-int(*c)];
        *slot = kr_obj_new_cell(*slot);
    }
}
