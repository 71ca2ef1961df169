// The stream helpers and the generic Python-level stream methods.
#include "py/stream.h"

#include <climits>
#include <cstring>

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/vstr.h"

// Connects Python's stream methods to the read, write and ioctl functions that an object's type
// supplies. A method first gets that table through kr_get_stream_raise, then moves data through
// kr_stream_rw or by calling read directly, and uses ioctl for seek, flush and close. A failing
// stream function returns KR_STREAM_ERROR and puts the reason in an error code, which the
// Python-level methods turn into OSError. KR_STREAM_EAGAIN is the exception: a read or write that
// has moved nothing gives None, and one that has moved something gives what it has. The function
// objects at the end expose the methods.
const kr_stream_p_t *kr_get_stream(kr_obj_t obj) {
    return static_cast<const kr_stream_p_t *>(kr_proto_get(0, obj));
}

// Raises OSError if the object has no stream table or lacks a function named in flags, so callers
// may call the functions they asked for without a null check.
const kr_stream_p_t *kr_get_stream_raise(kr_obj_t obj, int flags) {
    const kr_stream_p_t *s = kr_get_stream(obj);
    if (s == nullptr || ((flags & KR_STREAM_OP_READ) && s->read == nullptr) ||
        ((flags & KR_STREAM_OP_WRITE) && s->write == nullptr) ||
        ((flags & KR_STREAM_OP_IOCTL) && s->ioctl == nullptr)) {
        kr_raise_OSError_msg(KR_ERROR_TEXT("stream operation not supported"));
    }
    return s;
}

// Repeats the stream's read or write until size bytes have moved, the stream moves none, an error
// occurs, or one round is done under KR_STREAM_RW_ONCE. The result is the number of bytes moved;
// callers must test errcode, not the count, to see a failure, because bytes moved before an error
// are still counted.
size_t kr_stream_rw(kr_obj_t obj, void *buf_in, size_t size, int *errcode, int flags) {
    byte *buf = static_cast<byte *>(buf_in);
    const kr_stream_p_t *s =
        kr_get_stream_raise(obj, (flags & KR_STREAM_RW_WRITE) ? KR_STREAM_OP_WRITE : KR_STREAM_OP_READ);
    *errcode = 0;
    size_t done = 0;
    while (size > 0) {
        size_t n = (flags & KR_STREAM_RW_WRITE) ? s->write(obj, buf, size, errcode) : s->read(obj, buf, size, errcode);
        if (n == KR_STREAM_ERROR) {
            // Would-block after some progress counts as a short success. Asked for 10 bytes, a
            // stream that gives 6 and then blocks yields 6 with errcode 0; one that blocks at once
            // yields 0 with errcode KR_STREAM_EAGAIN.
            if (*errcode == KR_STREAM_EAGAIN && done > 0) {
                *errcode = 0;
            }
            return done;
        }
        // Zero means the end of the stream, or a writer that accepts nothing. Without this stop
        // the loop would never finish, as size would not shrink.
        if (n == 0) {
            break;
        }
        // A stream that claims more than it was given is not trusted past
        // the buffer.
        if (n > size) {
            n = size;
        }
        done += n;
        buf += n;
        size -= n;
        if (flags & KR_STREAM_RW_ONCE) {
            break;
        }
    }
    return done;
}

// Also serves readinto: flags choose the direction, and when reading, buf is filled, which is why
// its const is cast away. Returns the byte count, or None when the stream would block before
// moving a byte.
kr_obj_t kr_stream_write(kr_obj_t obj, const void *buf, size_t len, int flags) {
    int errcode;
    size_t n = kr_stream_rw(obj, const_cast<void *>(buf), len, &errcode, flags);
    if (errcode != 0) {
        if (errcode == KR_STREAM_EAGAIN) {
            return kr_const_none;
        }
        kr_raise_OSError(errcode);
    }
    return kr_obj_new_int_from_uint(n);
}

// Has the shape of a print callback, so a printer can write to a stream; self must be the stream
// object's own pointer. The count is dropped, so a caller learns of a failure only through the
// exception.
void kr_stream_write_adaptor(void *self, const char *buf, size_t len) {
    kr_obj_t obj = kr_obj_from_ptr(self);
    kr_get_stream_raise(obj, KR_STREAM_OP_WRITE);
    kr_stream_write(obj, buf, len, KR_STREAM_RW_WRITE);
}

// Reports an ioctl failure through the return value and errcode without raising, unlike a missing
// ioctl, which raises. The seek record is both input and output: the ioctl replaces the offset
// with the resulting position.
kr_off_t kr_stream_seek(kr_obj_t obj, kr_off_t offset, int whence, int *errcode) {
    const kr_stream_p_t *s = kr_get_stream_raise(obj, KR_STREAM_OP_IOCTL);
    kr_stream_seek_t seek = {offset, whence};
    size_t r = s->ioctl(obj, KR_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek), errcode);
    if (r == KR_STREAM_ERROR) {
        return kr_off_t(KR_STREAM_ERROR);
    }
    return seek.offset;
}

namespace {

kr_obj_t stream_ioctl_none(kr_obj_t obj, kr_uint_t request) {
    const kr_stream_p_t *s = kr_get_stream_raise(obj, KR_STREAM_OP_IOCTL);
    int errcode;
    // errcode starts unset because it is read only after KR_STREAM_ERROR, when the ioctl has
    // filled it in.
    if (s->ioctl(obj, request, 0, &errcode) == KR_STREAM_ERROR) {
        kr_raise_OSError(errcode);
    }
    return kr_const_none;
}

// Turns the collected bytes into str for a text stream and bytes otherwise. Callers do not clear v
// afterwards, so they must not use it again.
kr_obj_t result_of(const kr_stream_p_t *s, vstr_t *v) {
    return s->is_text ? kr_obj_new_str_from_vstr(v) : kr_obj_new_bytes_from_vstr(v);
}

// read() to the end of the stream, in 256-byte steps.
kr_obj_t read_all(kr_obj_t self, const kr_stream_p_t *s) {
    constexpr size_t CHUNK = 256;
    vstr_t v;
    vstr_init(&v, CHUNK);
    // room is the free space after v.len, and the two add up to the space allocated. Reads of 100
    // and 156 bytes bring room to 0, and the buffer then grows by another 256.
    size_t room = CHUNK;
    for (;;) {
        int errcode;
        // Calls read directly, since a short read here is no sign of the end; only a return of 0
        // is.
        size_t n = s->read(self, v.buf + v.len, room, &errcode);
        if (n == KR_STREAM_ERROR) {
            if (errcode == KR_STREAM_EAGAIN) {
                // None tells the caller that nothing is available yet, while an empty result means
                // the end of the stream. Bytes already collected are returned instead of being
                // lost.
                if (v.len == 0) {
                    vstr_clear(&v);
                    return kr_const_none;
                }
                break;
            }
            vstr_clear(&v);
            kr_raise_OSError(errcode);
        }
        if (n == 0) {
            break;
        }
        if (n > room) {
            n = room;
        }
        v.len += n;
        room -= n;
        if (room == 0) {
            vstr_extend(&v, CHUNK);
            room = CHUNK;
        }
    }
    return result_of(s, &v);
}

// Bytes a character occupies, from its first byte; a byte that cannot start
// one counts as 5 so that the walk below gives up on it.
size_t utf8_len_from_lead(byte b) {
    if (b < 0x80) {
        return 1;
    }
    // Each mask keeps the marker bits of a lead byte: 0xc3 masked with 0xe0 gives 0xc0, so 2
    // bytes. Continuation bytes, 0x80 to 0xbf, match none of the tests and fall through to 5.
    if ((b & 0xe0) == 0xc0) {
        return 2;
    }
    if ((b & 0xf0) == 0xe0) {
        return 3;
    }
    if ((b & 0xf8) == 0xf0) {
        return 4;
    }
    return 5;
}

// read(n) of a text stream: n characters, reading more bytes until the last
// character is complete.
kr_obj_t read_text(kr_obj_t self, const kr_stream_p_t *s, size_t want) {
    vstr_t v;
    vstr_init(&v, want);
    // more is the least number of bytes that can complete the request, so valid text is never read
    // beyond the last wanted character. For read(2) of "aé", bytes 61 c3 a9, the first round reads
    // 2 bytes, counts "a" and finds "é" one byte short; the second round reads that byte.
    size_t more = want;
    size_t last = 0; // start of the first character not yet counted
    while (want > 0) {
        char *p = vstr_add_len(&v, more);
        int errcode;
        size_t n = kr_stream_rw(self, p, more, &errcode, KR_STREAM_RW_READ);
        if (errcode != 0) {
            // vstr_add_len has already counted all the requested bytes in v.len, so the part that
            // was not filled must be taken off again.
            vstr_cut_tail_bytes(&v, more - n);
            if (errcode == KR_STREAM_EAGAIN) {
                if (v.len == 0) {
                    vstr_clear(&v);
                    return kr_const_none;
                }
                break;
            }
            vstr_clear(&v);
            kr_raise_OSError(errcode);
        }
        if (n < more) {
            vstr_cut_tail_bytes(&v, more - n);
            if (n == 0) {
                break;
            }
        }
        // Taken anew each round because growing the string can move its buffer. last is an index
        // for the same reason.
        const byte *buf = reinterpret_cast<const byte *>(v.buf);
        bool short_read = n < more;
        more = 0;
        while (last < v.len) {
            size_t clen = utf8_len_from_lead(buf[last]);
            if (last + clen > v.len) {
                // The missing bytes of the split character, plus at least one for each other
                // character still wanted. The split one is still counted in want, hence the minus
                // 1.
                more = last + clen - v.len + (want - 1);
                break;
            }
            last += clen;
            --want;
            if (want == 0) {
                break;
            }
        }
        // The walk ended on a character boundary, so each character still wanted needs at least
        // one more byte.
        if (more == 0) {
            more = want;
        }
        if (short_read) {
            // The stream has ended: what remains cannot complete a character.
            break;
        }
    }
    return kr_obj_new_str_from_vstr(&v);
}

kr_obj_t stream_read_generic(size_t n_args, const kr_obj_t *args) {
    const kr_stream_p_t *s = kr_get_stream_raise(args[0], KR_STREAM_OP_READ);
    kr_int_t sz = -1;
    if (n_args > 1) {
        sz = kr_obj_get_int(args[1]);
    }
    // A missing or negative size reads to the end. For text the size counts characters, otherwise
    // bytes, and only the byte path can allocate its exact buffer up front.
    if (sz < 0) {
        return read_all(args[0], s);
    }
    if (s->is_text) {
        return read_text(args[0], s, size_t(sz));
    }
    vstr_t v;
    vstr_init_len(&v, size_t(sz));
    int errcode;
    size_t n = kr_stream_rw(args[0], v.buf, v.len, &errcode, KR_STREAM_RW_READ);
    if (errcode != 0) {
        if (errcode == KR_STREAM_EAGAIN) {
            vstr_clear(&v);
            return kr_const_none;
        }
        vstr_clear(&v);
        kr_raise_OSError(errcode);
    }
    // The buffer was given the full requested length, so it is cut to what arrived; otherwise a
    // short read would return unfilled bytes.
    v.len = n;
    return kr_obj_new_bytes_from_vstr(&v);
}

// readinto(buf[, nbytes]) and write(buf[, max_len]) / write(buf, off, max_len).
kr_obj_t stream_readinto_write_generic(size_t n_args, const kr_obj_t *args, int flags) {
    kr_get_stream_raise(args[0], (flags & KR_STREAM_RW_WRITE) ? KR_STREAM_OP_WRITE : KR_STREAM_OP_READ);
    kr_buffer_info_t info;
    if ((flags & KR_STREAM_RW_WRITE) && kr_obj_is_str(args[1])) {
        // Text goes out as its UTF-8 bytes.
        info.buf = const_cast<char *>(kr_obj_str_get_data(args[1], &info.len));
    } else {
        // The access asked for is the reverse of the stream's direction: write only reads the
        // caller's buffer, while readinto needs one it may modify.
        kr_get_buffer_raise(args[1], &info, (flags & KR_STREAM_RW_WRITE) ? KR_BUFFER_READ : KR_BUFFER_WRITE);
    }
    size_t max = size_t(-1);
    size_t off = 0;
    // n_args counts the stream itself, so 3 means a buffer and a limit, and 4 a buffer, an offset
    // and a limit. A negative value becomes a huge size_t: as a limit it restricts nothing, and as
    // an offset it is clamped to the end.
    if (n_args == 3) {
        max = size_t(kr_obj_get_int_truncated(args[2]));
    } else if (n_args == 4) {
        size_t o = size_t(kr_obj_get_int_truncated(args[2]));
        off = o < info.len ? o : info.len;
        max = size_t(kr_obj_get_int_truncated(args[3]));
    }
    // The clamp on off keeps this from wrapping below zero. For 10 bytes, offset 4 and limit 3,
    // len goes from 6 to 3; with offset 20, off becomes 10 and nothing is moved.
    size_t len = info.len - off;
    if (max < len) {
        len = max;
    }
    return kr_stream_write(args[0], static_cast<byte *>(info.buf) + off, len, flags);
}

kr_obj_t stream_readinto(size_t n_args, const kr_obj_t *args) {
    return stream_readinto_write_generic(n_args, args, KR_STREAM_RW_READ);
}
kr_obj_t stream_write_method(size_t n_args, const kr_obj_t *args) {
    return stream_readinto_write_generic(n_args, args, KR_STREAM_RW_WRITE);
}

// Reads one byte per call because there is nowhere to put back bytes read beyond the newline. The
// newline stays in the result, so an empty result means the end of the stream or a limit of 0. A
// limit of None or below zero means no limit, and the limit counts bytes even for text.
kr_obj_t stream_unbuffered_readline(size_t n_args, const kr_obj_t *args) {
    const kr_stream_p_t *s = kr_get_stream_raise(args[0], KR_STREAM_OP_READ);
    kr_int_t limit = -1;
    if (n_args > 1 && args[1] != kr_const_none) {
        limit = kr_obj_get_int(args[1]);
    }
    vstr_t v;
    vstr_init(&v, limit >= 0 ? size_t(limit) : 16);
    for (;;) {
        if (limit >= 0 && v.len >= size_t(limit)) {
            break;
        }
        char *p = vstr_add_len(&v, 1);
        int errcode;
        size_t n = s->read(args[0], p, 1, &errcode);
        if (n == KR_STREAM_ERROR) {
            // The byte was added to the string before the read, so it is removed when nothing
            // arrived.
            vstr_cut_tail_bytes(&v, 1);
            if (errcode == KR_STREAM_EAGAIN) {
                if (v.len == 0) {
                    vstr_clear(&v);
                    return kr_const_none;
                }
                break;
            }
            vstr_clear(&v);
            kr_raise_OSError(errcode);
        }
        if (n == 0) {
            vstr_cut_tail_bytes(&v, 1);
            break;
        }
        if (*p == '\n') {
            break;
        }
    }
    return result_of(s, &v);
}

kr_obj_t stream_unbuffered_readlines(kr_obj_t self) {
    kr_obj_t lines = kr_obj_new_list(0, nullptr);
    for (;;) {
        kr_obj_t line = stream_unbuffered_readline(1, &self);
        // Stops on an empty line value, the end of the stream, or on None, when the stream would
        // block. A blank line in the data still holds its newline and counts as true.
        if (!kr_obj_is_true(line)) {
            break;
        }
        kr_obj_list_append(lines, line);
    }
    return lines;
}

kr_obj_t stream_seek_method(size_t n_args, const kr_obj_t *args) {
    const kr_stream_p_t *s = kr_get_stream_raise(args[0], KR_STREAM_OP_IOCTL);
    kr_stream_seek_t seek;
    seek.offset = kr_obj_get_int(args[1]);
    seek.whence = n_args > 2 ? int(kr_obj_get_int(args[2])) : 0;
    // A negative position is refused before the stream is asked only when it is absolute; with
    // another whence, a negative offset is a valid move backwards.
    if (seek.whence == 0 && seek.offset < 0) {
        kr_raise_OSError(KR_STREAM_EINVAL);
    }
    int errcode;
    if (s->ioctl(args[0], KR_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek), &errcode) == KR_STREAM_ERROR) {
        kr_raise_OSError(errcode);
    }
    // The ioctl has overwritten offset with the new absolute position, which is what seek returns.
    return kr_obj_new_int_from_ull(static_cast<unsigned long long>(seek.offset));
}

kr_obj_t stream_tell(kr_obj_t self) {
    // Moving by 0 from the current position, whence 1, leaves the stream where it is and returns
    // its position.
    kr_obj_t args[3] = {self, kr_obj_new_small_int(0), kr_obj_new_small_int(1)};
    return stream_seek_method(3, args);
}

kr_obj_t stream_flush_method(kr_obj_t self) { return kr_stream_flush(self); }
kr_obj_t stream_close_method(kr_obj_t self) { return kr_stream_close(self); }

// Receives the stream and the three exception values, which it ignores. The None from closing is
// false, so an exception raised in the with block carries on.
kr_obj_t stream___exit__(size_t n_args, const kr_obj_t *args) {
    (void)n_args;
    return kr_stream_close(args[0]);
}

} // namespace

kr_obj_t kr_stream_close(kr_obj_t obj) { return stream_ioctl_none(obj, KR_STREAM_CLOSE); }
kr_obj_t kr_stream_flush(kr_obj_t obj) { return stream_ioctl_none(obj, KR_STREAM_FLUSH); }

// The iterator step: KR_OBJ_STOP_ITERATION ends the loop without raising. None from a stream that
// would block ends it as well.
kr_obj_t kr_stream_unbuffered_iter(kr_obj_t self) {
    kr_obj_t line = stream_unbuffered_readline(1, &self);
    return kr_obj_is_true(line) ? line : KR_OBJ_STOP_ITERATION;
}

// The two numbers are the least and most arguments, counting the stream itself. The methods rely
// on them: seek uses args[1] without a check because at least 2 are required here.
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_stream_read_obj, 1, 2, stream_read_generic);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_stream_readinto_obj, 2, 3, stream_readinto);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_stream_unbuffered_readline_obj, 1, 2, stream_unbuffered_readline);
KR_DEFINE_CONST_FUN_OBJ_1(kr_stream_unbuffered_readlines_obj, stream_unbuffered_readlines);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_stream_write_obj, 2, 4, stream_write_method);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_stream_seek_obj, 2, 3, stream_seek_method);
KR_DEFINE_CONST_FUN_OBJ_1(kr_stream_tell_obj, stream_tell);
KR_DEFINE_CONST_FUN_OBJ_1(kr_stream_flush_obj, stream_flush_method);
KR_DEFINE_CONST_FUN_OBJ_1(kr_stream_close_obj, stream_close_method);
KR_DEFINE_CONST_FUN_OBJ_1(kr_stream_enter_obj, kr_identity);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_stream___exit___obj, 4, 4, stream___exit__);
