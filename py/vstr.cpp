// String builders over the GC heap or a fixed caller buffer.
#include "py/vstr.h"

#include <cstring>

#include "py/fatal.h"
#include "py/malloc.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Growth allocates the needed size rounded down to 8 plus 24 bytes, so that
// byte-at-a-time appends reallocate only every 17 to 24 bytes.
constexpr size_t GROWTH_SLACK = 24;

// Both growth paths, vstr_ensure_extra and vstr_extend, call this before they change any field, so
// the builder still holds its old contents when the exception leaves.
[[noreturn]] void fixed_buffer_full() {
    kr_raise_msg(&kr_type_RuntimeError, nullptr);
}

} // namespace

void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc == 0) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    // Built text holds no pointers: the collector never scans it (the flag
    // stays with the buffer through growth and hand-over to a str).
    vstr->buf = static_cast<char *>(m_malloc_without_collect(alloc));
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    // With len at SIZE_MAX, len + 1 would wrap to 0 and vstr_init would allocate a single byte
    // under a huge len.
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

// The sink keeps a bare pointer to the builder, so the builder must stay in place for as long as
// print is used.
void vstr_init_print(vstr_t *vstr, size_t alloc, kr_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = static_cast<vstr_t *>(m_malloc(sizeof(vstr_t)));
    vstr_init(vstr, alloc);
    return vstr;
}

// Leaves fixed_buf as it was: a cleared fixed builder has no room and raises on the next non-empty
// append.
void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
}

// Frees the record as well as the buffer, so it suits builders from vstr_new; one that is a local
// or a member needs vstr_clear.
void vstr_free(vstr_t *vstr) {
    if (vstr == nullptr) {
        return;
    }
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    m_free(vstr);
}

void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    // Relies on len never exceeding alloc; otherwise the unsigned difference would wrap and pass
    // for ample room.
    if (size <= vstr->alloc - vstr->len) {
        return;
    }
    if (vstr->fixed_buf) {
        fixed_buffer_full();
    }
    // A request so large that the size arithmetic would wrap can never be met.
    if (size > SIZE_MAX - GROWTH_SLACK - vstr->len) {
        m_malloc_fail(size);
    }
    // With len 16 and size 1, 17 rounds down to 16 and the new alloc is 40, leaving 23 bytes spare
    // after the append.
    size_t new_alloc = ((vstr->len + size) & ~size_t(7)) + GROWTH_SLACK;
    vstr->buf = static_cast<char *>(m_realloc(vstr->buf, new_alloc));
    vstr->alloc = new_alloc;
}

char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        fixed_buffer_full();
    }
    if (size > SIZE_MAX - vstr->alloc) {
        m_malloc_fail(size);
    }
    size_t old_alloc = vstr->alloc;
    vstr->buf = static_cast<char *>(m_realloc(vstr->buf, old_alloc + size));
    vstr->alloc = old_alloc + size;
    return vstr->buf + old_alloc;
}

// The returned pointer holds only until the next growth, which may move the buffer.
char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *added = vstr->buf + vstr->len;
    vstr->len += len;
    return added;
}

void vstr_add_byte(vstr_t *vstr, byte b) {
    *vstr_add_len(vstr, 1) = static_cast<char>(b);
}

void vstr_add_char(vstr_t *vstr, uint32_t c) {
    if (c < 0x80) {
        vstr_add_byte(vstr, static_cast<byte>(c));
        return;
    }
    byte out[4];
    size_t n;
    if (c < 0x800) {
        out[0] = static_cast<byte>(0xc0 | (c >> 6));
        n = 2;
    } else if (c < 0x10000) {
        out[0] = static_cast<byte>(0xe0 | (c >> 12));
        n = 3;
    } else {
        if (c > 0x10ffff) {
            kr_internal_fault();
        }
        out[0] = static_cast<byte>(0xf0 | (c >> 18));
        n = 4;
    }
    // Fills the trailing bytes from the last backwards, six low bits at a time; the lead byte was
    // taken before c is shifted. 0x20AC gives E2, then AC, then 82 in the middle: E2 82 AC.
    for (size_t i = n - 1; i > 0; --i) {
        out[i] = static_cast<byte>(0x80 | (c & 0x3f));
        c >>= 6;
    }
    vstr_add_strn(vstr, reinterpret_cast<const char *>(out), n);
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

// str must not point into this builder's own buffer, since growth may move that before the copy.
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    memcpy(vstr_add_len(vstr, len), str, len);
}

void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

void vstr_ins_byte(vstr_t *vstr, size_t pos, byte b) {
    vstr_ensure_extra(vstr, 1);
    if (pos > vstr->len) {
        pos = vstr->len;
    }
    memmove(vstr->buf + pos + 1, vstr->buf + pos, vstr->len - pos);
    vstr->buf[pos] = static_cast<char>(b);
    vstr->len += 1;
}

void vstr_ins_char(vstr_t *vstr, size_t pos, uint32_t c) {
    vstr_ins_byte(vstr, pos, static_cast<byte>(c));
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t n) {
    // Clamps at 0, as the unsigned subtraction would wrap.
    vstr->len = n >= vstr->len ? 0 : vstr->len - n;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t pos, size_t n) {
    if (pos >= vstr->len) {
        return;
    }
    // Comparing with len - pos avoids the overflow that pos + n could have.
    if (n >= vstr->len - pos) {
        vstr->len = pos;
        return;
    }
    memmove(vstr->buf + pos, vstr->buf + pos + n, vstr->len - pos - n);
    vstr->len -= n;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    // A full fixed builder raises here, because the NUL needs a byte beyond len.
    if (vstr->alloc == vstr->len) {
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}
