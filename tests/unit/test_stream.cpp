// The stream layer from below Python: the transfer and error rules of
// kr_stream_rw and the generic methods against a scripted stream, the
// binary codec's half-precision round trip over every bit pattern, and
// struct.pack_into into a writable buffer.
#include <cstring>
#include <string>

#include "obj_test_env.h"
#include "py/binary.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/stream.h"

extern const kr_obj_module_t kr_module_struct;

namespace {

// A stream that serves [data] at most [chunk] bytes per call and then fails
// with [err] (0: ends). Writes are accepted up to [room] bytes.
struct script_t {
    const char *data;
    size_t len;
    size_t pos;
    size_t chunk;
    int err;
    size_t room;
    std::string written;
};
struct fake_stream_obj_t {
    kr_obj_base_t base;
    script_t *script;
};

script_t *script_of(kr_obj_t o) { return kr_obj_to_ptr<fake_stream_obj_t>(o)->script; }

size_t fake_read(kr_obj_t o, void *buf, size_t size, int *errcode) {
    script_t *s = script_of(o);
    if (s->pos == s->len) {
        if (s->err != 0) {
            *errcode = s->err;
            return KR_STREAM_ERROR;
        }
        return 0;
    }
    size_t n = std::min({size, s->chunk, s->len - s->pos});
    memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return n;
}

size_t fake_write(kr_obj_t o, const void *buf, size_t size, int *errcode) {
    script_t *s = script_of(o);
    if (s->written.size() >= s->room) {
        *errcode = s->err;
        return KR_STREAM_ERROR;
    }
    size_t n = std::min({size, s->chunk, s->room - s->written.size()});
    s->written.append(static_cast<const char *>(buf), n);
    return n;
}

size_t fake_ioctl(kr_obj_t, kr_uint_t, uintptr_t, int *errcode) {
    *errcode = KR_STREAM_EINVAL;
    return KR_STREAM_ERROR;
}

constinit const kr_stream_p_t fake_stream_p = {0, fake_read, fake_write, fake_ioctl, 0, 0, 0, 0};
constinit const kr_obj_type_t fake_stream_type = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_BytesIO, KR_TYPE_SLOTS(kr_slot_protocol{&fake_stream_p})};

// A writable 16-byte buffer.
struct fake_buf_obj_t {
    kr_obj_base_t base;
    byte bytes[16];
};
kr_int_t fake_get_buffer(kr_obj_t o, kr_buffer_info_t *info, kr_uint_t) {
    info->buf = kr_obj_to_ptr<fake_buf_obj_t>(o)->bytes;
    info->len = 16;
    info->typecode = 'B';
    return 0;
}
constinit const kr_obj_type_t fake_buf_type = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_BytesIO, KR_TYPE_SLOTS(fake_get_buffer)};

class StreamTest : public ObjEnv::Test {
  protected:
    kr_obj_t stream(script_t *s) {
        fake_stream_obj_t *o = kr_obj_malloc<fake_stream_obj_t>(&fake_stream_type);
        o->script = s;
        return kr_obj_from_ptr(o);
    }
    static std::string bytes_of(kr_obj_t b) {
        size_t len;
        const char *d = kr_obj_str_get_data(b, &len);
        return std::string(d, len);
    }
    static kr_obj_t call(const kr_obj_fun_builtin_var_t &f, std::initializer_list<kr_obj_t> args) {
        return f.fun.var(args.size(), args.begin());
    }
};

TEST_F(StreamTest, TransferRulesOfStreamRw) {
    struct row_t {
        int err;
        size_t chunk;
        int flags;
        size_t want;
        size_t got;
        int errcode;
    };
    // Six bytes available, then the scripted error (or the end).
    const row_t rows[] = {
        {0, 4, KR_STREAM_RW_READ, 10, 6, 0},                          // end of stream: short count
        {KR_STREAM_EAGAIN, 4, KR_STREAM_RW_READ, 10, 6, 0},           // EAGAIN after data: partial
        {5, 4, KR_STREAM_RW_READ, 10, 6, 5},                          // other errors stay
        {KR_STREAM_EAGAIN, 4, KR_STREAM_RW_READ, 6, 6, 0},            // exactly satisfied
        {KR_STREAM_EAGAIN, 4, KR_STREAM_RW_READ | KR_STREAM_RW_ONCE, 10, 4, 0},
    };
    for (const row_t &r : rows) {
        script_t s = {"abcdef", 6, 0, r.chunk, r.err, 0, {}};
        char buf[16] = {};
        int errcode = -1;
        EXPECT_EQ(kr_stream_rw(stream(&s), buf, r.want, &errcode, r.flags), r.got) << r.err;
        EXPECT_EQ(errcode, r.errcode) << r.err;
        EXPECT_EQ(std::string(buf, r.got), std::string("abcdef", r.got));
    }
    // EAGAIN before any byte is reported as such.
    script_t empty = {"", 0, 0, 4, KR_STREAM_EAGAIN, 0, {}};
    char buf[4];
    int errcode = 0;
    EXPECT_EQ(kr_stream_rw(stream(&empty), buf, 4, &errcode, KR_STREAM_RW_READ), 0u);
    EXPECT_EQ(errcode, KR_STREAM_EAGAIN);
}

TEST_F(StreamTest, GenericMethodsOnEagainAndErrors) {
    // read() keeps what came before EAGAIN; with nothing, None.
    script_t s1 = {"abc", 3, 0, 2, KR_STREAM_EAGAIN, 0, {}};
    EXPECT_EQ(bytes_of(call(kr_stream_read_obj, {stream(&s1)})), "abc");
    script_t s2 = {"", 0, 0, 2, KR_STREAM_EAGAIN, 0, {}};
    kr_obj_t st2 = stream(&s2);
    EXPECT_EQ(call(kr_stream_read_obj, {st2}), kr_const_none);
    EXPECT_EQ(call(kr_stream_read_obj, {st2, kr_obj_new_small_int(3)}), kr_const_none);
    EXPECT_EQ(call(kr_stream_unbuffered_readline_obj, {st2}), kr_const_none);
    // readline stops at EAGAIN with the part of the line it has.
    script_t s3 = {"ab", 2, 0, 1, KR_STREAM_EAGAIN, 0, {}};
    EXPECT_EQ(bytes_of(call(kr_stream_unbuffered_readline_obj, {stream(&s3)})), "ab");
    // Other errors raise OSError for read, readline and a sized read.
    for (const kr_obj_fun_builtin_var_t *f : {&kr_stream_read_obj, &kr_stream_unbuffered_readline_obj}) {
        script_t s = {"x", 1, 0, 1, 5, 0, {}};
        kr_obj_t st = stream(&s);
        EXPECT_EQ(ObjEnv::raised_type([&] { call(*f, {st}); }), &kr_type_OSError);
    }
    // readinto fills the buffer as far as the stream goes, up to nbytes.
    script_t s5 = {"0123456789", 10, 0, 3, KR_STREAM_EAGAIN, 0, {}};
    kr_obj_t st5 = stream(&s5);
    fake_buf_obj_t *b = kr_obj_malloc<fake_buf_obj_t>(&fake_buf_type);
    kr_obj_t buf = kr_obj_from_ptr(b);
    EXPECT_EQ(call(kr_stream_readinto_obj, {st5, buf, kr_obj_new_small_int(4)}), kr_obj_new_small_int(4));
    EXPECT_EQ(call(kr_stream_readinto_obj, {st5, buf}), kr_obj_new_small_int(6));
    EXPECT_EQ(memcmp(b->bytes, "456789", 6), 0);
    EXPECT_EQ(call(kr_stream_readinto_obj, {st5, buf}), kr_const_none);
    // Long reads cross the 256-byte chunks of read().
    std::string big(700, 'q');
    big[699] = 'z';
    script_t s4 = {big.data(), big.size(), 0, 100, 0, 0, {}};
    EXPECT_EQ(bytes_of(call(kr_stream_read_obj, {stream(&s4)})), big);
}

TEST_F(StreamTest, WriteResultsAndErrors) {
    // A partial write before EAGAIN counts what went out; EAGAIN with
    // nothing written is None; another error raises and keeps the bytes.
    script_t s = {"", 0, 0, 3, KR_STREAM_EAGAIN, 5, {}};
    kr_obj_t st = stream(&s);
    EXPECT_EQ(kr_stream_write(st, "abcdefgh", 8, KR_STREAM_RW_WRITE), kr_obj_new_small_int(5));
    EXPECT_EQ(s.written, "abcde");
    EXPECT_EQ(kr_stream_write(st, "x", 1, KR_STREAM_RW_WRITE), kr_const_none);
    s.err = 5;
    EXPECT_EQ(ObjEnv::raised_type([&] { kr_stream_write(st, "x", 1, KR_STREAM_RW_WRITE); }), &kr_type_OSError);
    EXPECT_EQ(s.written, "abcde");
    // Control requests the stream refuses raise OSError.
    EXPECT_EQ(ObjEnv::raised_type([&] { kr_stream_flush(st); }), &kr_type_OSError);
    // Objects without the protocol.
    EXPECT_EQ(kr_get_stream(kr_obj_new_small_int(1)), nullptr);
    EXPECT_EQ(ObjEnv::raised_type([&] { kr_get_stream_raise(kr_const_none, KR_STREAM_OP_READ); }),
              &kr_type_OSError);
    int errcode;
    char c;
    EXPECT_EQ(ObjEnv::raised_type([&] { kr_stream_rw(kr_const_none, &c, 1, &errcode, KR_STREAM_RW_READ); }),
              &kr_type_OSError);
}

TEST_F(StreamTest, HalfPrecisionRoundTripsEveryPattern) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
        float f = kr_binary_half_to_float(uint16_t(h));
        if (f != f) {
            EXPECT_EQ(kr_binary_float_to_half(f) & 0x7c00, 0x7c00);
            EXPECT_NE(kr_binary_float_to_half(f) & 0x3ff, 0);
            continue;
        }
        ASSERT_EQ(kr_binary_float_to_half(f), h) << h;
    }
}

TEST_F(StreamTest, IntegerCodecAndSizes) {
    const byte le[8] = {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(kr_binary_get_int(8, true, false, le), -2);
    EXPECT_EQ(kr_binary_get_int(2, true, false, le), -2);
    EXPECT_EQ(kr_binary_get_int(2, false, false, le), 0xfffe);
    EXPECT_EQ(kr_binary_get_int(2, false, true, le), 0xfeff);
    byte out[4] = {};
    kr_binary_set_int(3, true, out, 0x123456);
    EXPECT_EQ(memcmp(out, "\x12\x34\x56", 3), 0);
    struct size_row_t {
        char layout, code;
        size_t size, align;
    };
    const size_row_t sizes[] = {{'@', 'b', 1, 1}, {'@', 'h', 2, 2}, {'@', 'e', 2, 2}, {'@', 'q', 8, 8},
                                {'@', BYTEARRAY_TYPECODE, 1, 1}, {'<', 'd', 8, 1}, {'!', 'I', 4, 1}};
    for (const size_row_t &r : sizes) {
        size_t align = 0;
        EXPECT_EQ(kr_binary_get_size(r.layout, r.code, &align), r.size) << r.code;
        EXPECT_EQ(align, r.align) << r.code;
    }
    for (const char *bad : {"@s", "<\x01", "=i", "?b", "@z"}) {
        EXPECT_EQ(ObjEnv::raised_type([&] { kr_binary_get_size(bad[0], bad[1], nullptr); }), &kr_type_ValueError)
            << bad;
    }
}

TEST_F(StreamTest, PackIntoWritesInPlaceAndChecksBounds) {
    kr_obj_dict_t *globals = kr_obj_module_get_globals(kr_obj_from_ptr(&kr_module_struct));
    kr_map_elem_t *e = kr_map_lookup(&globals->map, kr_obj_new_qstr(KR_QSTR_pack_into), KR_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    const kr_obj_fun_builtin_var_t &pack_into = *kr_obj_to_ptr<kr_obj_fun_builtin_var_t>(e->value);
    fake_buf_obj_t *b = kr_obj_malloc<fake_buf_obj_t>(&fake_buf_type);
    kr_obj_t buf = kr_obj_from_ptr(b);
    kr_obj_t fmt = kr_obj_new_str("<hh", 3);
    EXPECT_EQ(call(pack_into, {fmt, buf, kr_obj_new_small_int(2), kr_obj_new_small_int(5), kr_obj_new_small_int(-1)}),
              kr_const_none);
    EXPECT_EQ(memcmp(b->bytes, "\0\0\x05\0\xff\xff\0", 7), 0);
    // Negative offsets count from the end; the packed data must fit.
    call(pack_into, {fmt, buf, kr_obj_new_small_int(-4), kr_obj_new_small_int(0x0102), kr_obj_new_small_int(3)});
    EXPECT_EQ(memcmp(b->bytes + 12, "\x02\x01\x03\x00", 4), 0);
    for (kr_int_t off : {-17, 13, 16, 100}) {
        EXPECT_EQ(ObjEnv::raised_type([&] {
                      call(pack_into, {fmt, buf, kr_obj_new_small_int(off), kr_obj_new_small_int(1),
                                       kr_obj_new_small_int(2)});
                  }),
                  &kr_type_RuntimeError)
            << off;
    }
    // Too few values: the given ones are written, then ValueError.
    memset(b->bytes, 0xaa, 16);
    EXPECT_EQ(ObjEnv::raised_type([&] { call(pack_into, {fmt, buf, kr_obj_new_small_int(0), kr_obj_new_small_int(7)}); }),
              &kr_type_ValueError);
    EXPECT_EQ(memcmp(b->bytes, "\x07\x00\xaa\xaa", 4), 0);
    // An 's' item copies what fits and zero-fills the rest.
    call(pack_into, {kr_obj_new_str("3s", 2), buf, kr_obj_new_small_int(0), kr_obj_new_bytes((const byte *)"z", 1)});
    EXPECT_EQ(memcmp(b->bytes, "z\0\0\xaa", 4), 0);
}

} // namespace
