// StringIO and BytesIO: streams over a text builder. Built over an existing
// str or bytes object, the builder borrows its bytes until the first write.
#include <cstring>

#include "py/malloc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

// The native record of [o] (a StringIO, a BytesIO or an instance of a class
// derived from one).
kr_obj_stringio_t *native(kr_obj_t o) {
    // The two types are tried in turn because one set of functions serves both. For an instance of
    // a derived class the cast yields the native object inside it, so the record is always taken
    // from n and not from o.
    kr_obj_t n = kr_obj_cast_to_native_base(o, &kr_type_stringio);
    if (n == KR_OBJ_NULL) {
        n = kr_obj_cast_to_native_base(o, &kr_type_bytesio);
    }
    if (n == KR_OBJ_NULL) {
        kr_raise_TypeError(KR_ERROR_TEXT("not an in-memory stream"));
    }
    // This comes before the record is handed out, since callers read its fields straight away.
    kr_obj_assert_native_inited(n);
    return kr_obj_to_ptr<kr_obj_stringio_t>(n);
}

// The open stream's record; ValueError once closed.
kr_obj_stringio_t *open_native(kr_obj_t o) {
    kr_obj_stringio_t *s = native(o);
    // A null builder is the closed mark, which KR_STREAM_CLOSE sets. Functions that touch the
    // bytes get the record from here, so they can use s->vstr without a test of their own.
    if (s->vstr == nullptr) {
        kr_raise_ValueError(KR_ERROR_TEXT("I/O operation on closed file"));
    }
    return s;
}

size_t stringio_read(kr_obj_t o, void *buf, size_t size, int *errcode) {
    (void)errcode;
    kr_obj_stringio_t *s = open_native(o);
    size_t len = s->vstr->len;
    // A seek may leave pos beyond the end. Testing that first keeps the unsigned subtraction below
    // from wrapping; the 0 returned means end of stream, not an error.
    if (s->pos >= len) {
        return 0;
    }
    // With 5 bytes held, pos 3 and size 10, n is 2 and pos moves to 5, so the next read returns 0.
    size_t n = len - s->pos;
    if (n > size) {
        n = size;
    }
    memcpy(buf, s->vstr->buf + s->pos, n);
    s->pos += n;
    return n;
}

// Ends borrowing: the builder gets its own growable copy of the bytes.
void own_bytes(kr_obj_stringio_t *s) {
    vstr_t *v = s->vstr;
    // An empty source still gets one byte, so alloc is never 0.
    size_t alloc = v->len > 0 ? v->len : 1;
    char *copy = m_new<char>(alloc);
    // The builder still points at the borrowed bytes here, so the copy has to be filled before
    // v->buf is replaced.
    memcpy(copy, v->buf, v->len);
    v->buf = copy;
    v->alloc = alloc;
    v->fixed_buf = false;
    // A null ref_obj tells later writes that the bytes are already the stream's own, so the copy
    // is made once at most.
    s->ref_obj = KR_OBJ_NULL;
}

size_t stringio_write(kr_obj_t o, const void *buf, size_t size, int *errcode) {
    kr_obj_stringio_t *s = open_native(o);
    // This must come before any store into the buffer: borrowed bytes belong to an immutable
    // object that other code may hold.
    if (s->ref_obj != KR_OBJ_NULL) {
        own_bytes(s);
    }
    size_t end = s->pos + size;
    // Unsigned addition wraps on overflow, which shows as an end smaller than the start.
    if (end < s->pos) {
        *errcode = KR_STREAM_EFBIG;
        return KR_STREAM_ERROR;
    }
    vstr_t *v = s->vstr;
    if (v->alloc < end) {
        // The extra room is counted from the length, not from pos. Since alloc is at least len,
        // end is beyond len here and the difference can't wrap.
        vstr_ensure_extra(v, end - v->len);
    }
    // After a seek past the end the gap is filled with zeros, so stale spare bytes don't become
    // content. With len 3, pos 5 and size 2, bytes 3 and 4 are cleared, the data lands at 5 and 6,
    // and len becomes 7.
    if (s->pos > v->len) {
        memset(v->buf + v->len, 0, s->pos - v->len);
    }
    memmove(v->buf + s->pos, buf, size);
    s->pos = end;
    // Overwriting in the middle leaves the length alone; a write never shortens the stream.
    if (v->len < end) {
        v->len = end;
    }
    return size;
}

size_t stringio_ioctl(kr_obj_t o, kr_uint_t request, uintptr_t arg, int *errcode) {
    // The plain lookup is used here because closing an already closed stream must succeed. Seek
    // and flush call open_native themselves to raise ValueError.
    kr_obj_stringio_t *s = native(o);
    switch (request) {
    case KR_STREAM_SEEK: {
        kr_stream_seek_t *seek = reinterpret_cast<kr_stream_seek_t *>(arg);
        open_native(o);
        unsigned long long ref;
        switch (seek->whence) {
        case 0:
            ref = 0;
            break;
        case 1:
            ref = s->pos;
            break;
        case 2:
            ref = s->vstr->len;
            break;
        default:
            *errcode = KR_STREAM_EINVAL;
            return KR_STREAM_ERROR;
        }
        unsigned long long target;
        if (seek->offset < 0) {
            // Negating in unsigned arithmetic gives the right distance even for the most negative
            // offset, where signed negation would overflow.
            unsigned long long back = 0ULL - static_cast<unsigned long long>(seek->offset);
            if (seek->whence == 0) {
                *errcode = KR_STREAM_EINVAL;
                return KR_STREAM_ERROR;
            }
            // A relative seek before the start stops at 0: offset -10 from position 4 gives 0,
            // while -3 gives 1.
            target = back > ref ? 0 : ref - back;
        } else {
            target = ref + static_cast<unsigned long long>(seek->offset);
            // Positions are kept in a size_t.
            if (target > static_cast<unsigned long long>(SIZE_MAX) - 1) {
                *errcode = KR_STREAM_EINVAL;
                return KR_STREAM_ERROR;
            }
        }
        s->pos = size_t(target);
        // The new position goes back to the caller through the same structure that brought the
        // offset.
        seek->offset = kr_off_t(target);
        return 0;
    }
    case KR_STREAM_FLUSH:
        open_native(o);
        return 0;
    case KR_STREAM_CLOSE:
        if (s->vstr != nullptr) {
            // A borrowed (fixed) buffer stays with its str or bytes object.
            vstr_free(s->vstr);
            // Clearing the pointer marks the stream closed and makes a second close do nothing.
            s->vstr = nullptr;
            s->ref_obj = KR_OBJ_NULL;
        }
        return 0;
    default:
        *errcode = KR_STREAM_EINVAL;
        return KR_STREAM_ERROR;
    }
}

kr_obj_t stringio_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    (void)n_kw;
    kr_obj_stringio_t *s = kr_obj_malloc<kr_obj_stringio_t>(type);
    // All fields get definite values before the argument is examined, as the steps below may
    // raise.
    s->pos = 0;
    s->ref_obj = KR_OBJ_NULL;
    s->vstr = nullptr;
    kr_obj_t init = n_args > 0 ? args[0] : KR_OBJ_NULL;
    if (init == KR_OBJ_NULL) {
        s->vstr = vstr_new(16);
    } else if (kr_obj_is_int(init)) {
        kr_int_t cap = kr_obj_get_int(init);
        // An integer argument is a capacity, not content: the stream starts empty, and a negative
        // number counts as 0.
        s->vstr = vstr_new(cap > 0 ? size_t(cap) : 0);
    } else {
        const kr_obj_type_t *t = kr_obj_get_type(init);
        // Sharing this operator function is how str and bytes are recognised; other objects go
        // through the buffer protocol below.
        if (KR_TYPE_HAS_SLOT(t, binary_op) && KR_TYPE_GET_SLOT(t, binary_op) == kr_obj_str_binary_op) {
            size_t len;
            const char *data = kr_obj_str_get_data(init, &len);
            vstr_t *v = m_new<vstr_t>(1);
            vstr_init_fixed_buf(v, len, const_cast<char *>(data));
            // The length is set to cover the whole buffer, so the borrowed bytes count as content
            // already present.
            v->len = len;
            s->vstr = v;
            // Keeps the source object reachable while the builder points into it, and makes the
            // first write take a copy.
            s->ref_obj = init;
        } else {
            kr_buffer_info_t info;
            kr_get_buffer_raise(init, &info, KR_BUFFER_READ);
            s->vstr = vstr_new(info.len);
            // The contents are copied because a buffer such as a bytearray's can change or move
            // later.
            vstr_add_strn(s->vstr, static_cast<const char *>(info.buf), info.len);
        }
    }
    return kr_obj_from_ptr(s);
}

void stringio_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    (void)kind;
    const kr_obj_type_t *t = kr_obj_get_type(o);
    kr_printf(print, t == &kr_type_stringio ? "<io.StringIO 0x%x>" : "<io.BytesIO 0x%x>", unsigned(o));
}

kr_obj_t stringio_getvalue(kr_obj_t self) {
    kr_obj_stringio_t *s = open_native(self);
    vstr_t *v = s->vstr;
    // The result is all the content, wherever pos stands. The cast, unlike an exact type test,
    // also gives str for classes derived from StringIO.
    if (kr_obj_cast_to_native_base(self, &kr_type_stringio) != KR_OBJ_NULL) {
        return kr_obj_new_str(v->buf, v->len);
    }
    return kr_obj_new_bytes(reinterpret_cast<const byte *>(v->buf), v->len);
}
KR_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

// Both types use this table. Only getvalue is defined here; the other entries are shared stream
// functions.
constinit const kr_rom_map_elem_t stringio_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR_read), KR_ROM_PTR(&kr_stream_read_obj)},
    {KR_ROM_QSTR(KR_QSTR_readinto), KR_ROM_PTR(&kr_stream_readinto_obj)},
    {KR_ROM_QSTR(KR_QSTR_readline), KR_ROM_PTR(&kr_stream_unbuffered_readline_obj)},
    {KR_ROM_QSTR(KR_QSTR_readlines), KR_ROM_PTR(&kr_stream_unbuffered_readlines_obj)},
    {KR_ROM_QSTR(KR_QSTR_write), KR_ROM_PTR(&kr_stream_write_obj)},
    {KR_ROM_QSTR(KR_QSTR_seek), KR_ROM_PTR(&kr_stream_seek_obj)},
    {KR_ROM_QSTR(KR_QSTR_tell), KR_ROM_PTR(&kr_stream_tell_obj)},
    {KR_ROM_QSTR(KR_QSTR_flush), KR_ROM_PTR(&kr_stream_flush_obj)},
    {KR_ROM_QSTR(KR_QSTR_close), KR_ROM_PTR(&kr_stream_close_obj)},
    {KR_ROM_QSTR(KR_QSTR_getvalue), KR_ROM_PTR(&stringio_getvalue_obj)},
    {KR_ROM_QSTR(KR_QSTR___enter__), KR_ROM_PTR(&kr_stream_enter_obj)},
    {KR_ROM_QSTR(KR_QSTR___exit__), KR_ROM_PTR(&kr_stream___exit___obj)},
};
constinit const kr_obj_dict_t stringio_locals = KR_CONST_DICT(stringio_locals_table);

// The two protocol records hold the same three functions and differ only in the value after them.
constinit const kr_stream_p_t stringio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, 1, 0, 0, 0};
constinit const kr_stream_p_t bytesio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, 0, 0, 0, 0};

} // namespace

constinit const kr_obj_type_t kr_type_stringio = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_STREAM, KR_QSTR_StringIO,
    KR_TYPE_SLOTS(stringio_make_new, stringio_print, kr_stream_unbuffered_iter, kr_slot_protocol{&stringio_stream_p},
                  &stringio_locals)};

constinit const kr_obj_type_t kr_type_bytesio = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_STREAM, KR_QSTR_BytesIO,
    KR_TYPE_SLOTS(stringio_make_new, stringio_print, kr_stream_unbuffered_iter, kr_slot_protocol{&bytesio_stream_p},
                  &stringio_locals)};
