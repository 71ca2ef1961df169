// The struct module: values packed into and unpacked from bytes after a
// format string (a layout character, then items of an optional count and a
// code).
#include <cstring>

#include "py/binary.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/vstr.h"

namespace {

// A parsed format: the layout, then one item per next() call.
struct format_reader_t {
    // The reader points straight into the format object's own text, so that object must stay alive
    // and unchanged while items are still being read.
    const char *p;
    const char *end;
    char layout;
};

// Without a leading layout character the layout is '@', which also turns on alignment in the code
// below. An empty format is accepted: p equals end from the start, so format_next gives no items.
format_reader_t format_start(kr_obj_t fmt_in) {
    if (!kr_obj_is_str_or_bytes(fmt_in)) {
        kr_raise_TypeError(KR_ERROR_TEXT("format must be str or bytes"));
    }
    size_t len;
    const char *fmt = kr_obj_str_get_data(fmt_in, &len);
    format_reader_t r = {fmt, fmt + len, '@'};
    if (r.p < r.end && (*r.p == '@' || *r.p == '<' || *r.p == '>' || *r.p == '!' || *r.p == '=')) {
        r.layout = *r.p++;
    }
    return r;
}

[[noreturn]] void raise_bad_format() { kr_raise_ValueError(KR_ERROR_TEXT("bad typecode")); }

// The next item's code and count; false at the end of the format.
bool format_next(format_reader_t *r, char *code, size_t *count) {
    if (r->p >= r->end) {
        return false;
    }
    // Kept apart from n so that an explicit zero, as in "0s", stays 0, while a code without digits
    // gets a count of 1.
    bool has_count = false;
    size_t n = 0;
    while (r->p < r->end && *r->p >= '0' && *r->p <= '9') {
        size_t d = size_t(*r->p++ - '0');
        // Tested before the multiplication, because size_t would wrap silently. With a 32-bit
        // size_t, 4294967295 still passes: n is 429496729 and d is 5. With d at 6 the limit drops
        // to 429496728 and the format is refused.
        if (n > (size_t(-1) - d) / 10) {
            raise_bad_format();
        }
        n = n * 10 + d;
        has_count = true;
    }
    if (r->p >= r->end) {
        raise_bad_format(); // a count without a code
    }
    *code = *r->p++;
    *count = has_count ? n : 1;
    return true;
}

// Total size of the format; [n_values] receives the number of values it
// takes (an 's' item counts once, 'x' none).
size_t format_size(kr_obj_t fmt, size_t *n_values) {
    // This is the measuring pass, run before bytes are touched. The pack and unpack functions size
    // their buffer check from its result and then walk the same format again without bounds
    // checks, so a change to how an item is sized here must be made in pack_values and
    // unpack_values too.
    format_reader_t r = format_start(fmt);
    size_t size = 0;
    size_t values = 0;
    char code;
    size_t count;
    while (format_next(&r, &code, &count)) {
        size_t before = size;
        if (code == 's') {
            size += count;
            values += 1;
        } else {
            size_t align;
            size_t item = kr_binary_get_size(r.layout, code, &align);
            // Only the '@' layout aligns. The running size is rounded up to the next multiple of
            // align: with size 1 and align 4, (1 + 3) / 4 * 4 gives 4, so three padding bytes come
            // before the item.
            if (r.layout == '@' && align > 1) {
                size = (size + align - 1) / align * align;
            }
            // Dividing instead of multiplying keeps the test itself from overflowing, and the test
            // for zero comes first because count is the divisor.
            if (count != 0 && item > (size_t(-1) - size) / count) {
                kr_raise_ValueError(KR_ERROR_TEXT("format too large"));
            }
            size += item * count;
            if (code != 'x') {
                values += count;
            }
        }
        // Catches the 's' case, whose count is added above without a test. An unsigned sum that
        // wraps ends up below its old value: in 32 bits, 10 + 4294967290 becomes 4.
        if (size < before) {
            kr_raise_ValueError(KR_ERROR_TEXT("format too large"));
        }
    }
    *n_values = values;
    return size;
}

// Resolves a possibly negative offset against [len]; RuntimeError before the
// start or when [need] bytes do not fit after it.
size_t checked_offset(kr_int_t offset, size_t len, size_t need, kr_rom_error_text_t too_small) {
    // A negative offset counts from the end of the buffer: -3 with a length of 10 becomes 7, where
    // 3 bytes fit and 4 do not.
    if (offset < 0) {
        if (size_t(-offset) > len) {
            kr_raise_RuntimeError(KR_ERROR_TEXT("buffer too small"));
        }
        offset += kr_int_t(len);
    }
    size_t off = size_t(offset);
    // The first test has to come first, since len - off would wrap to a huge number if off were
    // past the end. An offset equal to len passes when need is 0.
    if (off > len || need > len - off) {
        kr_raise_RuntimeError(too_small);
    }
    return off;
}

// Writes the values into [base] (room for the whole format checked by the
// caller, which also counted the [expected] values from format_size). Values
// missing at the end leave their places unwritten; the count is checked
// after writing what was given.
void pack_values(kr_obj_t fmt, size_t expected, byte *base, size_t n_values, const kr_obj_t *values) {
    // The index i counts the value places of the format, not the values given, so it keeps rising
    // after the values run out. Extra values are never reached and show up only in the final count
    // check.
    format_reader_t r = format_start(fmt);
    byte *p = base;
    size_t i = 0;
    char code;
    size_t count;
    while (format_next(&r, &code, &count)) {
        if (code == 's') {
            if (i < n_values) {
                kr_buffer_info_t info;
                kr_get_buffer_raise(values[i], &info, KR_BUFFER_READ);
                // The field is exactly count bytes wide, so longer data is cut and shorter data is
                // filled with zeros: "5s" with b"abc" writes the three letters and two zero bytes,
                // "2s" writes b"ab".
                size_t n = info.len < count ? info.len : count;
                memcpy(p, info.buf, n);
                memset(p + n, 0, count - n);
            }
            ++i;
            p += count;
            continue;
        }
        if (code == 'x') {
            kr_binary_get_size(r.layout, code, nullptr);
            // Pad bytes are written, not skipped, because struct_pack_into works on a caller's
            // buffer that may hold old data.
            memset(p, 0, count);
            p += count;
            continue;
        }
        for (size_t k = 0; k < count; ++k, ++i) {
            if (i < n_values) {
                kr_binary_set_val(r.layout, code, values[i], base, &p);
            } else {
                // No value is left for this place, but p still has to move past it, since a later
                // 'x' item writes its zeros at p.
                size_t align;
                size_t item = kr_binary_get_size(r.layout, code, &align);
                if (r.layout == '@' && align > 1) {
                    // The rounding is relative to base, as it is in format_size, and not to the
                    // memory address, so the gaps stay the same wherever in a buffer the packing
                    // starts.
                    p = base + (size_t(p - base) + align - 1) / align * align;
                }
                p += item;
            }
        }
    }
    // With struct_pack_into the bytes written so far stay in the caller's buffer when this raises:
    // format "<3b" with values 1 and 2 stores two bytes, then reports expected 3, got 2.
    if (n_values != expected) {
        kr_raise_ValueError_varg(KR_ERROR_TEXT("values: expected %d, got %d"), int(expected), int(n_values));
    }
}

// The [n_items] values (counted by format_size) of [fmt] at [base].
kr_obj_t unpack_values(kr_obj_t fmt, size_t n_items, byte *base) {
    // The tuple gets its full size up front and is filled by index without a bound, so n_items
    // must come from format_size on this same format. For example, "<2sxb" has two values, and the
    // bytes 'a', 'b', 0, 5 give (b"ab", 5).
    kr_obj_t tuple = kr_obj_new_tuple(n_items, nullptr);
    kr_obj_tuple_t *t = kr_obj_to_ptr<kr_obj_tuple_t>(tuple);
    format_reader_t r = format_start(fmt);
    byte *p = base;
    size_t i = 0;
    char code;
    size_t count;
    while (format_next(&r, &code, &count)) {
        if (code == 's') {
            t->items[i++] = kr_obj_new_bytes(p, count);
            p += count;
        } else if (code == 'x') {
            // Pad bytes use up input but produce no item, matching the way format_size leaves them
            // out of the count.
            p += count;
        } else {
            for (size_t k = 0; k < count; ++k) {
                t->items[i++] = kr_binary_get_val(r.layout, code, base, &p);
            }
        }
    }
    return tuple;
}

kr_obj_t struct_calcsize(kr_obj_t fmt) {
    size_t n_values;
    return kr_obj_new_int_from_uint(format_size(fmt, &n_values));
}
KR_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

kr_obj_t struct_pack(size_t n_args, const kr_obj_t *args) {
    size_t n_values;
    size_t size = format_size(args[0], &n_values);
    vstr_t v;
    vstr_init_len(&v, size);
    // Places that pack_values passes over without writing then read as zero instead of whatever
    // the new buffer held.
    memset(v.buf, 0, size);
    pack_values(args[0], n_values, reinterpret_cast<byte *>(v.buf), n_args - 1, args + 1);
    return kr_obj_new_bytes_from_vstr(&v);
}
KR_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

// The arguments are format, buffer and offset, then the values. The minimum of three in the
// function object below keeps n_args - 3 from wrapping.
kr_obj_t struct_pack_into(size_t n_args, const kr_obj_t *args) {
    kr_buffer_info_t info;
    kr_get_buffer_raise(args[1], &info, KR_BUFFER_WRITE);
    size_t n_values;
    size_t size = format_size(args[0], &n_values);
    size_t off = checked_offset(kr_obj_get_int(args[2]), info.len, size, KR_ERROR_TEXT("buffer too small"));
    pack_values(args[0], n_values, static_cast<byte *>(info.buf) + off, n_args - 3, args + 3);
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

kr_obj_t struct_unpack(size_t n_args, const kr_obj_t *args) {
    (void)n_args;
    kr_buffer_info_t info;
    kr_get_buffer_raise(args[1], &info, KR_BUFFER_READ);
    size_t n_values;
    // The length must match exactly, unlike in struct_unpack_from: "<hb" takes 3 bytes, so a
    // 4-byte buffer is refused.
    if (format_size(args[0], &n_values) != info.len) {
        kr_raise_RuntimeError(KR_ERROR_TEXT("buffer size must match format"));
    }
    return unpack_values(args[0], n_values, static_cast<byte *>(info.buf));
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(struct_unpack_obj, 2, 3, struct_unpack);

kr_obj_t struct_unpack_from(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    // These names index vals, so their order must follow the rows of the table below.
    enum { ARG_format, ARG_buffer, ARG_offset };
    static constinit const kr_arg_t allowed[] = {
        {KR_QSTR_format, KR_ARG_REQUIRED | KR_ARG_OBJ, {.u_obj = KR_OBJ_NULL}},
        {KR_QSTR_buffer, KR_ARG_REQUIRED | KR_ARG_OBJ, {.u_obj = KR_OBJ_NULL}},
        {KR_QSTR_offset, KR_ARG_INT, {.u_int = 0}},
    };
    kr_arg_val_t vals[3];
    kr_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    kr_buffer_info_t info;
    kr_get_buffer_raise(vals[ARG_buffer].u_obj, &info, KR_BUFFER_READ);
    size_t n_values;
    size_t size = format_size(vals[ARG_format].u_obj, &n_values);
    size_t off = checked_offset(vals[ARG_offset].u_int, info.len, size, KR_ERROR_TEXT("buffer too small for format"));
    return unpack_values(vals[ARG_format].u_obj, n_values, static_cast<byte *>(info.buf) + off);
}
// The minimum is 0 because format and buffer may be passed by keyword. KR_ARG_REQUIRED in the
// table is what demands them.
KR_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

constinit const kr_rom_map_elem_t struct_globals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR_struct)},
    {KR_ROM_QSTR(KR_QSTR_calcsize), KR_ROM_PTR(&struct_calcsize_obj)},
    {KR_ROM_QSTR(KR_QSTR_pack), KR_ROM_PTR(&struct_pack_obj)},
    {KR_ROM_QSTR(KR_QSTR_pack_into), KR_ROM_PTR(&struct_pack_into_obj)},
    {KR_ROM_QSTR(KR_QSTR_unpack), KR_ROM_PTR(&struct_unpack_obj)},
    {KR_ROM_QSTR(KR_QSTR_unpack_from), KR_ROM_PTR(&struct_unpack_from_obj)},
};
constinit const kr_obj_dict_t struct_globals = KR_CONST_DICT(struct_globals_table);

} // namespace

// A const object at namespace scope has internal linkage in C++ unless declared extern first, and
// then other files could not refer to the module.
extern const kr_obj_module_t kr_module_struct;
constinit const kr_obj_module_t kr_module_struct = {{&kr_type_module}, const_cast<kr_obj_dict_t *>(&struct_globals)};
