// The low-level stream protocol every byte or text I/O object offers through
// the protocol slot of its type: read, write and control functions plus a
// few flags, and the helpers and generic Python methods built on them.
// Stream functions never raise for I/O failures: they return
// KR_STREAM_ERROR and leave an errno number in *errcode.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The error result of the stream functions (the all-ones size).
inline constexpr size_t KR_STREAM_ERROR = size_t(-1);

// errno numbers the stream layer reports.
inline constexpr int KR_STREAM_EPERM = 1;
inline constexpr int KR_STREAM_EAGAIN = 11; // no data now (non-blocking streams)
inline constexpr int KR_STREAM_EINVAL = 22;
inline constexpr int KR_STREAM_EFBIG = 27;

// Control requests.
inline constexpr kr_uint_t KR_STREAM_FLUSH = 1;
inline constexpr kr_uint_t KR_STREAM_SEEK = 2;  // arg: kr_stream_seek_t *
inline constexpr kr_uint_t KR_STREAM_POLL = 3;  // arg: event mask; result: the ready subset
inline constexpr kr_uint_t KR_STREAM_CLOSE = 4;
inline constexpr uintptr_t KR_STREAM_POLL_RD = 1;
inline constexpr uintptr_t KR_STREAM_POLL_WR = 4;

// Flags of kr_stream_rw.
inline constexpr int KR_STREAM_RW_READ = 0;
inline constexpr int KR_STREAM_RW_ONCE = 1; // return after the first successful transfer
inline constexpr int KR_STREAM_RW_WRITE = 2;

// Operation flags of kr_get_stream_raise.
inline constexpr int KR_STREAM_OP_READ = 1;
inline constexpr int KR_STREAM_OP_WRITE = 2;
inline constexpr int KR_STREAM_OP_IOCTL = 4;

typedef long long kr_off_t;

// KR_STREAM_SEEK argument: the new absolute position is written back into
// offset.
struct kr_stream_seek_t {
    kr_off_t offset;
    int whence; // 0 start, 1 current, 2 end
};

typedef size_t (*kr_stream_read_fun_t)(kr_obj_t obj, void *buf, size_t size, int *errcode);
typedef size_t (*kr_stream_write_fun_t)(kr_obj_t obj, const void *buf, size_t size, int *errcode);
typedef size_t (*kr_stream_ioctl_fun_t)(kr_obj_t obj, kr_uint_t request, uintptr_t arg, int *errcode);

// The stream protocol record. name 0 marks the stream protocol; other
// protocols sharing the slot carry other identifiers.
struct kr_stream_p_t {
    uint16_t name;
    kr_stream_read_fun_t read;   // null for write-only streams
    kr_stream_write_fun_t write;
    kr_stream_ioctl_fun_t ioctl;
    uint8_t is_text : 1;         // generic methods give str; read(n) counts characters
    uint8_t pyserial_readinto_compatibility : 1;
    uint8_t pyserial_read_compatibility : 1;
    uint8_t pyserial_dont_return_none_compatibility : 1;
};

// The type's stream record, or null when it has none.
const kr_stream_p_t *kr_get_stream(kr_obj_t obj);
// As kr_get_stream, but raises OSError when there is none or when one of the
// KR_STREAM_OP_* operations in [flags] is missing.
const kr_stream_p_t *kr_get_stream_raise(kr_obj_t obj, int flags);

// Repeats the read or write function until [size] bytes have moved, the
// stream ends (a result of 0) or fails. EAGAIN after some bytes is cleared
// (a partial result); any other error stays in *errcode. Returns the count.
// An object without the needed stream function raises OSError.
size_t kr_stream_rw(kr_obj_t obj, void *buf, size_t size, int *errcode, int flags);
inline size_t kr_stream_read_exactly(kr_obj_t obj, void *buf, size_t size, int *errcode) {
    return kr_stream_rw(obj, buf, size, errcode, KR_STREAM_RW_READ);
}
inline size_t kr_stream_write_exactly(kr_obj_t obj, const void *buf, size_t size, int *errcode) {
    return kr_stream_rw(obj, const_cast<void *>(buf), size, errcode, KR_STREAM_RW_WRITE);
}

// kr_stream_rw, then: errors other than EAGAIN raise OSError; EAGAIN with
// nothing moved gives None; otherwise the count as an int.
kr_obj_t kr_stream_write(kr_obj_t obj, const void *buf, size_t len, int flags);
// Write callback of a print record whose data is a stream object.
void kr_stream_write_adaptor(void *self, const char *buf, size_t len);
// KR_STREAM_SEEK: the new position, or KR_STREAM_ERROR with *errcode.
kr_off_t kr_stream_seek(kr_obj_t obj, kr_off_t offset, int whence, int *errcode);
// KR_STREAM_CLOSE / KR_STREAM_FLUSH; an error raises OSError. Return None.
kr_obj_t kr_stream_close(kr_obj_t obj);
kr_obj_t kr_stream_flush(kr_obj_t obj);

// Line iteration: each step is readline(); an empty line ends it.
kr_obj_t kr_stream_unbuffered_iter(kr_obj_t self);

// The generic methods, shared by the method tables of every stream type.
extern const kr_obj_fun_builtin_var_t kr_stream_read_obj;
extern const kr_obj_fun_builtin_var_t kr_stream_readinto_obj;
extern const kr_obj_fun_builtin_var_t kr_stream_unbuffered_readline_obj;
extern const kr_obj_fun_builtin_fixed_t kr_stream_unbuffered_readlines_obj;
extern const kr_obj_fun_builtin_var_t kr_stream_write_obj;
extern const kr_obj_fun_builtin_var_t kr_stream_seek_obj;
extern const kr_obj_fun_builtin_fixed_t kr_stream_tell_obj;
extern const kr_obj_fun_builtin_fixed_t kr_stream_flush_obj;
extern const kr_obj_fun_builtin_fixed_t kr_stream_close_obj;
extern const kr_obj_fun_builtin_fixed_t kr_stream_enter_obj;
extern const kr_obj_fun_builtin_var_t kr_stream___exit___obj;

// In-memory streams (StringIO, BytesIO). While ref_obj is set, vstr is a
// fixed view over that str/bytes object's bytes, copied on the first write.
struct vstr_t;
struct kr_obj_stringio_t {
    kr_obj_base_t base;
    vstr_t *vstr; // null once closed
    size_t pos;   // may lie beyond the end
    kr_obj_t ref_obj;
};
extern const kr_obj_type_t kr_type_stringio;
extern const kr_obj_type_t kr_type_bytesio;
