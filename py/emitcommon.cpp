// Tables shared by all scopes of one compilation unit: the unit's interned
// names and its constant objects, each in order of first use.
#include <cstring>
#include "py/emit.h"
#include "py/malloc.h"
#include "py/runtime.h"

namespace {

constexpr uint16_t QSTR_LIST_INITIAL = 16;
constexpr uint16_t CONST_LIST_INITIAL = 4;

size_t hash_slot(qstr q, size_t mask) {
    return (q * 2654435761u) & mask;
}

void qstr_hash_rebuild(kr_emit_common_t *ec, uint32_t alloc) {
    uint16_t *table = static_cast<uint16_t *>(m_malloc(alloc * sizeof(uint16_t)));
    m_free(ec->qstr_hash);
    ec->qstr_hash = table;
    ec->qstr_hash_alloc = alloc;
    for (uint16_t i = 0; i < ec->qstr_len; ++i) {
        size_t s = hash_slot(ec->qstr_list[i], alloc - 1u);
        while (ec->qstr_hash[s] != 0) {
            s = (s + 1) & (alloc - 1u);
        }
        ec->qstr_hash[s] = static_cast<uint16_t>(i + 1);
    }
}

} // namespace

void kr_emit_common_init(kr_emit_common_t *ec, qstr source_file) {
    std::memset(ec, 0, sizeof(*ec));
    ec->qstr_alloc = QSTR_LIST_INITIAL;
    ec->qstr_list = static_cast<uint16_t *>(m_malloc(QSTR_LIST_INITIAL * sizeof(uint16_t)));
    qstr_hash_rebuild(ec, 2 * QSTR_LIST_INITIAL);
    kr_emit_common_use_qstr(ec, source_file);
}

void kr_emit_common_free(kr_emit_common_t *ec) {
    m_free(ec->qstr_list);
    m_free(ec->qstr_hash);
    m_free(ec->const_list);
    ec->qstr_list = ec->qstr_hash = nullptr;
    ec->const_list = nullptr;
}

size_t kr_emit_common_use_qstr(kr_emit_common_t *ec, qstr q) {
    size_t mask = ec->qstr_hash_alloc - 1u;
    size_t s = hash_slot(q, mask);
    while (ec->qstr_hash[s] != 0) {
        uint16_t idx = static_cast<uint16_t>(ec->qstr_hash[s] - 1);
        if (ec->qstr_list[idx] == q) {
            return idx;
        }
        s = (s + 1) & mask;
    }
    if (ec->qstr_len >= ec->qstr_alloc) {
        // Indices and counts are 16-bit; no unit on a board comes near.
        if (ec->qstr_alloc >= 0x8000) {
            kr_raise_msg(&kr_type_RuntimeError, KR_ERROR_TEXT("too many names in one unit"));
        }
        uint16_t n = static_cast<uint16_t>(ec->qstr_alloc * 2);
        ec->qstr_list = static_cast<uint16_t *>(m_realloc(ec->qstr_list, n * sizeof(uint16_t)));
        ec->qstr_alloc = n;
    }
    size_t idx = ec->qstr_len++;
    ec->qstr_list[idx] = static_cast<uint16_t>(q);
    if (2u * ec->qstr_len > ec->qstr_hash_alloc) {
        qstr_hash_rebuild(ec, ec->qstr_hash_alloc * 2);
    } else {
        ec->qstr_hash[s] = static_cast<uint16_t>(idx + 1);
    }
    return idx;
}

// Tuples are compared item by item; the tuple type may not be linked into
// every program, so it is referenced weakly (null when absent).
extern const kr_obj_type_t kr_type_tuple __attribute__((weak));

namespace {
struct tuple_layout_t {
    kr_obj_base_t base;
    size_t len;
    kr_obj_t items[];
};
} // namespace

bool kr_emit_common_const_equal(kr_obj_t a, kr_obj_t b) {
    if (a == b) {
        return true;
    }
    // Immediates (small ints, interned strings, floats, None, False, True)
    // are the same constant only when they are the same word; for floats
    // that keeps 0.0 and -0.0 apart.
    if (!kr_obj_is_obj(a) || !kr_obj_is_obj(b)) {
        return false;
    }
    const kr_obj_type_t *t = kr_obj_get_type(a);
    if (t != kr_obj_get_type(b)) {
        return false;
    }
    if (&kr_type_tuple != nullptr && t == &kr_type_tuple) {
        const tuple_layout_t *ta = kr_obj_to_ptr<const tuple_layout_t>(a);
        const tuple_layout_t *tb = kr_obj_to_ptr<const tuple_layout_t>(b);
        if (ta->len != tb->len) {
            return false;
        }
        for (size_t i = 0; i < ta->len; ++i) {
            if (!kr_emit_common_const_equal(ta->items[i], tb->items[i])) {
                return false;
            }
        }
        return true;
    }
    return kr_obj_equal(a, b);
}

size_t kr_emit_common_use_const_obj(kr_emit_common_t *ec, kr_obj_t o) {
    for (size_t i = 0; i < ec->const_len; ++i) {
        if (kr_emit_common_const_equal(ec->const_list[i], o)) {
            return i;
        }
    }
    if (ec->const_len >= ec->const_alloc) {
        if (ec->const_alloc >= 0x8000) {
            kr_raise_msg(&kr_type_RuntimeError, KR_ERROR_TEXT("too many constants in one unit"));
        }
        uint16_t n = ec->const_alloc ? static_cast<uint16_t>(ec->const_alloc * 2) : CONST_LIST_INITIAL;
        ec->const_list = static_cast<kr_obj_t *>(m_realloc(ec->const_list, n * sizeof(kr_obj_t)));
        ec->const_alloc = n;
    }
    ec->const_list[ec->const_len] = o;
    return ec->const_len++;
}
