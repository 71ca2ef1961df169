// String builders: a byte buffer that grows on the GC heap, or that lives in
// a caller's fixed buffer and refuses to grow (raising RuntimeError rather
// than writing past it). The contents are bytes; a NUL is only added on
// request (vstr_null_terminated_str) and never counted in len.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/misc.h"

struct kr_print_t;

struct vstr_t {
    size_t alloc;   // bytes available in buf
    size_t len;     // bytes in use
    char *buf;
    bool fixed_buf; // buf belongs to the caller: never reallocated or freed
};

// Heap builders; all raise MemoryError when the heap cannot supply the room.
void vstr_init(vstr_t *vstr, size_t alloc);             // alloc 0 still allocates 1 byte
void vstr_init_len(vstr_t *vstr, size_t len);           // len zero bytes, room for a NUL
void vstr_init_print(vstr_t *vstr, size_t alloc, kr_print_t *print);
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);
void vstr_clear(vstr_t *vstr);

// A builder over [buf] of [alloc] bytes; growth beyond it raises RuntimeError.
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);

// A fixed builder with its own storage, for stack use:
//   vstr_fixed<32> v;  vstr_add_str(&v.vstr, "...");
template <size_t N> struct vstr_fixed {
    vstr_t vstr;
    char storage[N];
    vstr_fixed() { vstr_init_fixed_buf(&vstr, N, storage); }
    vstr_fixed(const vstr_fixed &) = delete;
    vstr_fixed &operator=(const vstr_fixed &) = delete;
};

inline char *vstr_str(vstr_t *vstr) { return vstr->buf; }
inline size_t vstr_len(vstr_t *vstr) { return vstr->len; }
inline void vstr_reset(vstr_t *vstr) { vstr->len = 0; }

// Makes room for [size] more bytes past len (see vstr.cpp for the growth rule).
void vstr_ensure_extra(vstr_t *vstr, size_t size);
// Grows alloc by exactly [size]; returns the first new byte past the old
// alloc. len is unchanged.
char *vstr_extend(vstr_t *vstr, size_t size);
// Advances len by [len] and returns the first of the added bytes.
char *vstr_add_len(vstr_t *vstr, size_t len);

void vstr_add_byte(vstr_t *vstr, byte b);
void vstr_add_char(vstr_t *vstr, uint32_t c); // c as UTF-8 (c <= 0x10FFFF)
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);

// Insert at [pos] (past the end means at the end). vstr_ins_char inserts the
// low byte of c only.
void vstr_ins_byte(vstr_t *vstr, size_t pos, byte b);
void vstr_ins_char(vstr_t *vstr, size_t pos, uint32_t c);

void vstr_cut_tail_bytes(vstr_t *vstr, size_t n);
void vstr_cut_out_bytes(vstr_t *vstr, size_t pos, size_t n);

// Puts a NUL after the contents (not counted in len) and returns buf.
char *vstr_null_terminated_str(vstr_t *vstr);

// Write function of a print sink whose data is a vstr_t.
void vstr_print_strn(void *data, const char *str, size_t len);
