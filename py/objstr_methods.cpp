// The methods of str and bytes. Both keep their data as bytes; for str the
// positions that methods take and return count code points, and arguments
// must be str, while bytes accepts any buffer. One table holds every method:
// array sees its first two entries (append, extend), bytearray all but the
// last (encode), bytes all but those three, str all but the first five.
// bytearray results are new bytearrays, never the receiver itself.
#include <cstring>

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/vstr.h"

namespace {

// The receiver of a method.
struct text_t {
    const kr_obj_type_t *type;
    const byte *data;
    size_t len;
    bool is_str() const { return type == &kr_type_str; }
    bool is_bytearray() const { return type == &kr_type_bytearray; }
};

// text_of for a receiver that is neither a qstr nor a str or bytes record.
[[gnu::noinline]] text_t text_of_other(kr_obj_t o) {
    if (kr_obj_is_bytearray(o)) {
        const kr_obj_array_t *a = kr_obj_to_ptr<const kr_obj_array_t>(o);
        return {&kr_type_bytearray, kr_array_start(a), a->len};
    }
    // Reached through the type (str.upper(5)), the receiver may be anything.
    kr_raise_TypeError_varg(KR_ERROR_TEXT("descriptor needs a 'str' or 'bytes' object, not '%s'"),
                            kr_obj_get_type_str(o));
}

inline text_t text_of(kr_obj_t o) {
    if (kr_obj_is_qstr(o)) {
        text_t t;
        t.type = &kr_type_str;
        t.data = qstr_data(kr_obj_qstr_value(o), &t.len);
        return t;
    }
    if (kr_obj_is_exact_type(o, &kr_type_str) || kr_obj_is_exact_type(o, &kr_type_bytes)) {
        const kr_obj_str_t *s = kr_obj_to_ptr<const kr_obj_str_t>(o);
        return {s->base.type, s->data, s->len};
    }
    return text_of_other(o);
}

[[noreturn]] void raise_wrong_arg_type(const text_t &self, kr_obj_t arg) {
    if (self.is_str()) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("can't convert '%s' object to str implicitly"), kr_obj_get_type_str(arg));
    }
    kr_raise_TypeError_varg(KR_ERROR_TEXT("a bytes-like object is required, not '%s'"), kr_obj_get_type_str(arg));
}

// An argument that must match the receiver: a str for str, a buffer (not a
// str) for bytes.
text_t arg_text(const text_t &self, kr_obj_t arg) {
    text_t t;
    t.type = self.type;
    if (self.is_str()) {
        if (!kr_obj_is_str(arg)) {
            raise_wrong_arg_type(self, arg);
        }
        t.data = reinterpret_cast<const byte *>(kr_obj_str_get_data(arg, &t.len));
        return t;
    }
    kr_buffer_info_t info;
    if (kr_obj_is_str(arg) || !kr_get_buffer(arg, &info, KR_BUFFER_READ)) {
        raise_wrong_arg_type(self, arg);
    }
    t.data = static_cast<const byte *>(info.buf);
    t.len = info.len;
    return t;
}

// A result of the receiver's type holding [data, data+len). For str the
// bytes are a piece of str values cut at character boundaries (or joined
// from such pieces), so they are valid UTF-8 without a check; the same
// holds for a builder in from_vstr_like.
kr_obj_t new_like(const text_t &self, const byte *data, size_t len) {
    if (self.is_bytearray()) {
        return kr_obj_new_bytearray(len, data);
    }
    if (self.is_str()) {
        // A result for the interpreter: the receiver stays in its
        // argument array while the piece is copied.
        return kr_obj_new_str_piece(reinterpret_cast<const char *>(data), len);
    }
    return kr_obj_new_bytes(data, len);
}

kr_obj_t empty_like(const text_t &self) {
    if (self.is_bytearray()) {
        return kr_obj_new_bytearray(0, nullptr);
    }
    return self.is_str() ? kr_obj_new_qstr(KR_QSTR_) : kr_obj_new_bytes(nullptr, 0);
}

kr_obj_t from_vstr_like(const text_t &self, vstr_t *v) {
    if (self.is_bytearray()) {
        return kr_obj_new_bytearray_by_ref(v->len, v->buf);
    }
    return self.is_str() ? kr_obj_new_str_from_valid_vstr(v) : kr_obj_new_bytes_from_vstr(v);
}

// A result builder that starts in a buffer on the machine stack: a result
// that fits is copied once into an object of its size (for str one block,
// or an interned text) instead of growing a heap builder and shrinking it
// into a second block. One that outgrows it moves to a heap builder that
// grows by as much again as it holds, up to GROWTH_MAX bytes at a time
// (its tail is given back at the end), so that a long result is not
// copied over and over and one near the heap's size still fits.
struct result_builder_t {
    static constexpr size_t STACK = 256;
    static constexpr size_t GROWTH_MAX = 4096;
    vstr_t out;
    char stack[STACK];

    // [expect]: the result's size if known, else a guess.
    explicit result_builder_t(size_t expect) {
        if (expect <= STACK) {
            vstr_init_fixed_buf(&out, STACK, stack);
        } else {
            vstr_init(&out, expect + 1);
        }
    }
    result_builder_t(const result_builder_t &) = delete;
    // Room for [n] more bytes; their place.
    char *add_len(size_t n) {
        if (n > out.alloc - out.len) {
            grow(n);
        }
        char *at = out.buf + out.len;
        out.len += n;
        return at;
    }
    void add(const byte *p, size_t n) {
        kr_str_copy(add_len(n), reinterpret_cast<const char *>(p), n);
    }
    void grow(size_t n) {
        const size_t have = out.len;
        const size_t more = have < GROWTH_MAX ? have : GROWTH_MAX;
        if (out.fixed_buf) {
            vstr_init(&out, have + more + n + 1);
            vstr_add_strn(&out, stack, have);
        } else {
            vstr_ensure_extra(&out, more + n);
        }
    }
    kr_obj_t finish(const text_t &self) {
        if (out.fixed_buf) {
            return new_like(self, reinterpret_cast<const byte *>(stack), out.len);
        }
        return from_vstr_like(self, &out);
    }
};

// The receiver unchanged: itself for the immutable types, a copy for
// bytearray (a caller must not get an alias of a mutable object).
kr_obj_t unchanged(const text_t &self, kr_obj_t self_in) {
    return self.is_bytearray() ? new_like(self, self.data, self.len) : self_in;
}

// Characters (code points for str) in [p, p+n).
size_t chars_in(const text_t &self, const byte *p, size_t n) { return self.is_str() ? utf8_charlen(p, n) : n; }

// Byte pointer of character [i] (0 <= i <= char count) of the receiver.
const byte *ptr_of_char(const text_t &self, size_t i) {
    if (!self.is_str()) {
        return self.data + i;
    }
    return str_index_clamped(self.data, self.len, i);
}

// The [start, end) range of optional args (None or ints, negative from the
// end), clamped; false when start lies beyond the end of the text or after
// the end bound (then not even the empty text is found there).
bool get_range(const text_t &self, size_t n_args, const kr_obj_t *args, size_t first, const byte **start,
               const byte **end) {
    if (n_args <= first) {
        // No bounds: the whole text, without counting its characters.
        *start = self.data;
        *end = self.data + self.len;
        return true;
    }
    if (self.is_str()) {
        // Omitted or non-negative machine-word bounds (what parsers pass):
        // walk to the start, and on from it to the end, without counting
        // every character of the text.
        const kr_obj_t a = args[first];
        const kr_obj_t b = n_args > first + 1 ? args[first + 1] : kr_const_none;
        const bool a_plain = a == kr_const_none || (kr_obj_is_small_int(a) && kr_obj_small_int_value(a) >= 0);
        const bool b_plain = b == kr_const_none || (kr_obj_is_small_int(b) && kr_obj_small_int_value(b) >= 0);
        if (a_plain && b_plain) {
            const byte *top = self.data + self.len;
            const kr_int_t s = a == kr_const_none ? 0 : kr_obj_small_int_value(a);
            const byte *p = s == 0 ? self.data : ptr_of_char(self, size_t(s));
            if (p == top && s > 0 && size_t(s) > utf8_charlen(self.data, self.len)) {
                return false; // the start lies beyond the end
            }
            *start = p;
            if (b == kr_const_none) {
                *end = top;
            } else {
                const kr_int_t e = kr_obj_small_int_value(b);
                if (e < s) {
                    return false;
                }
                *end = e == s ? p : str_index_to_ptr(&kr_type_str, p, size_t(top - p), kr_obj_new_small_int(e - s), true);
            }
            return true;
        }
    }
    kr_int_t n = kr_int_t(chars_in(self, self.data, self.len));
    kr_int_t s = 0, e = n;
    // A bound beyond any machine word lies past one end.
    auto bound = [n](kr_obj_t o) {
        if (kr_obj_is_exact_type(o, &kr_type_int)) {
            return kr_obj_is_true(kr_binary_op(KR_BINARY_OP_LESS, o, kr_obj_new_small_int(0))) ? -n - 1 : n + 1;
        }
        return kr_obj_get_int(o);
    };
    if (n_args > first && args[first] != kr_const_none) {
        s = bound(args[first]);
        s = s < 0 ? (s + n < 0 ? 0 : s + n) : s;
    }
    if (n_args > first + 1 && args[first + 1] != kr_const_none) {
        e = bound(args[first + 1]);
        e = e < 0 ? (e + n < 0 ? 0 : e + n) : (e > n ? n : e);
    }
    if (s > n || e < s) {
        return false; // nothing, not even the empty text, lies in the range
    }
    *start = ptr_of_char(self, size_t(s));
    *end = ptr_of_char(self, size_t(e));
    return true;
}

const byte *find_sub(const byte *hay, size_t hl, const byte *needle, size_t nl, bool forward) {
    if (nl > hl) {
        return nullptr;
    }
    if (nl == 0) {
        return forward ? hay : hay + hl;
    }
    const byte first = needle[0];
    const size_t last = hl - nl; // the last position a match can start at
    if (nl == 1 && forward) {
        return static_cast<const byte *>(memchr(hay, first, hl));
    }
    if (forward) {
        // Candidates are the places of the needle's first byte.
        for (const byte *p = hay, *stop = hay + last + 1; p < stop; ++p) {
            p = static_cast<const byte *>(memchr(p, first, size_t(stop - p)));
            if (p == nullptr) {
                return nullptr;
            }
            if (memcmp(p + 1, needle + 1, nl - 1) == 0) {
                return p;
            }
        }
    } else {
        for (size_t i = last + 1; i-- > 0;) {
            if (hay[i] == first && (nl == 1 || memcmp(hay + i + 1, needle + 1, nl - 1) == 0)) {
                return hay + i;
            }
        }
    }
    return nullptr;
}

kr_obj_t find_common(size_t n_args, const kr_obj_t *args, bool forward, bool is_index) {
    text_t self = text_of(args[0]);
    text_t sub = arg_text(self, args[1]);
    const byte *start, *end;
    const byte *found = nullptr;
    if (get_range(self, n_args, args, 2, &start, &end)) {
        found = find_sub(start, size_t(end - start), sub.data, sub.len, forward);
    }
    if (found == nullptr) {
        if (is_index) {
            kr_raise_ValueError(KR_ERROR_TEXT("substring not found"));
        }
        return kr_obj_new_small_int(-1);
    }
    return kr_obj_new_small_int(kr_int_t(chars_in(self, self.data, size_t(found - self.data))));
}

kr_obj_t str_find(size_t n, const kr_obj_t *a) { return find_common(n, a, true, false); }
kr_obj_t str_rfind(size_t n, const kr_obj_t *a) { return find_common(n, a, false, false); }
kr_obj_t str_index(size_t n, const kr_obj_t *a) { return find_common(n, a, true, true); }
kr_obj_t str_rindex(size_t n, const kr_obj_t *a) { return find_common(n, a, false, true); }
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);

kr_obj_t str_count(size_t n_args, const kr_obj_t *args) {
    text_t self = text_of(args[0]);
    text_t sub = arg_text(self, args[1]);
    const byte *start, *end;
    if (!get_range(self, n_args, args, 2, &start, &end)) {
        return kr_obj_new_small_int(0);
    }
    if (sub.len == 0) {
        return kr_obj_new_small_int(kr_int_t(chars_in(self, start, size_t(end - start)) + 1));
    }
    kr_int_t count = 0;
    for (const byte *p = start; p + sub.len <= end;) {
        if (memcmp(p, sub.data, sub.len) == 0) {
            ++count;
            p += sub.len;
        } else {
            ++p;
        }
    }
    return kr_obj_new_small_int(count);
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);

// startswith/endswith: the prefix may be a tuple of candidates.
kr_obj_t starts_ends(size_t n_args, const kr_obj_t *args, bool at_end) {
    text_t self = text_of(args[0]);
    const byte *start, *end;
    if (!get_range(self, n_args, args, 2, &start, &end)) {
        return kr_const_false;
    }
    size_t n = 1;
    const kr_obj_t *cands = &args[1];
    if (kr_obj_is_type(args[1], &kr_type_tuple)) {
        kr_obj_t *items;
        kr_obj_get_array(args[1], &n, &items);
        cands = items;
    }
    for (size_t i = 0; i < n; ++i) {
        text_t p = arg_text(self, cands[i]);
        size_t avail = size_t(end - start);
        if (p.len <= avail && memcmp(at_end ? end - p.len : start, p.data, p.len) == 0) {
            return kr_const_true;
        }
    }
    return kr_const_false;
}
kr_obj_t str_startswith(size_t n, const kr_obj_t *a) { return starts_ends(n, a, false); }
kr_obj_t str_endswith(size_t n, const kr_obj_t *a) { return starts_ends(n, a, true); }
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);

// ---- splitting ---------------------------------------------------------------

enum { ARG_sep, ARG_maxsplit };
constexpr kr_arg_t split_args[] = {
    {KR_QSTR_sep, KR_ARG_OBJ, {.u_obj = kr_const_none}},
    {KR_QSTR_maxsplit, KR_ARG_INT, {.u_int = -1}},
};

// The parts of a split, kept on the machine stack (where the collector sees
// them) while there are few: the list is then made once at its size instead
// of growing by appends.
struct split_parts_t {
    static constexpr size_t ON_STACK = 16;
    kr_obj_t stack[ON_STACK];
    size_t n = 0;
    kr_obj_t list = KR_OBJ_NULL; // once the parts outgrow the stack

    void add(kr_obj_t part) {
        if (list == KR_OBJ_NULL) {
            if (n < ON_STACK) {
                stack[n++] = part;
                return;
            }
            list = kr_obj_new_list(n, stack);
        }
        kr_obj_list_append(list, part);
    }
    kr_obj_t finish() { return list != KR_OBJ_NULL ? list : kr_obj_new_list(n, stack); }
};

// Tab, LF, VT, FF, CR and space.
inline bool is_space_byte(byte c) { return c == ' ' || byte(c - '\t') <= byte('\r' - '\t'); }

kr_obj_t split_common(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args, bool from_right) {
    kr_arg_val_t vals[2];
    kr_arg_parse_all(n_args - 1, args + 1, kw_args, 2, split_args, vals);
    text_t self = text_of(args[0]);
    kr_int_t maxsplit = vals[ARG_maxsplit].u_int;
    kr_obj_t sep_obj = vals[ARG_sep].u_obj;
    const byte *s = self.data, *top = self.data + self.len;
    if (sep_obj == kr_const_none) {
        if (from_right && maxsplit >= 0) {
            kr_raise_NotImplementedError(KR_ERROR_TEXT("rsplit(None,n)"));
        }
        // Runs of white space; no empty parts at either end.
        split_parts_t parts;
        while (true) {
            while (s < top && is_space_byte(*s)) {
                ++s;
            }
            if (s == top) {
                break;
            }
            if (maxsplit == 0) {
                // The rest, trailing white space included.
                parts.add(new_like(self, s, size_t(top - s)));
                break;
            }
            const byte *e = s;
            while (e < top && !is_space_byte(*e)) {
                ++e;
            }
            parts.add(new_like(self, s, size_t(e - s)));
            s = e;
            if (maxsplit > 0) {
                --maxsplit;
            }
        }
        return parts.finish();
    }
    text_t sep = arg_text(self, sep_obj);
    if (sep.len == 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("empty separator"));
    }
    if (!from_right || maxsplit < 0) {
        split_parts_t parts;
        while (true) {
            const byte *f = maxsplit == 0 ? nullptr : find_sub(s, size_t(top - s), sep.data, sep.len, true);
            if (f == nullptr) {
                parts.add(new_like(self, s, size_t(top - s)));
                break;
            }
            parts.add(new_like(self, s, size_t(f - s)));
            s = f + sep.len;
            if (maxsplit > 0) {
                --maxsplit;
            }
        }
        return parts.finish();
    }
    kr_obj_t result = kr_obj_new_list(0, nullptr);
    // From the right: collect the parts last to first, then reverse them.
    const byte *e = top;
    while (true) {
        const byte *f = maxsplit == 0 ? nullptr : find_sub(s, size_t(e - s), sep.data, sep.len, false);
        if (f == nullptr) {
            kr_obj_list_append(result, new_like(self, s, size_t(e - s)));
            break;
        }
        kr_obj_list_append(result, new_like(self, f + sep.len, size_t(e - (f + sep.len))));
        e = f;
        --maxsplit;
    }
    kr_obj_list_t *l = kr_obj_to_ptr<kr_obj_list_t>(result);
    for (size_t i = 0, j = l->len - 1; i < j; ++i, --j) {
        kr_obj_t t = l->items[i];
        l->items[i] = l->items[j];
        l->items[j] = t;
    }
    return result;
}
kr_obj_t str_split(size_t n, const kr_obj_t *a, kr_map_t *kw) { return split_common(n, a, kw, false); }
kr_obj_t str_rsplit(size_t n, const kr_obj_t *a, kr_map_t *kw) { return split_common(n, a, kw, true); }
KR_DEFINE_CONST_FUN_OBJ_KW(str_split_obj, 1, str_split);
KR_DEFINE_CONST_FUN_OBJ_KW(str_rsplit_obj, 1, str_rsplit);

constexpr kr_arg_t splitlines_args[] = {{KR_QSTR_keepends, KR_ARG_BOOL, {.u_bool = false}}};

kr_obj_t str_splitlines(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    kr_arg_val_t vals[1];
    kr_arg_parse_all(n_args - 1, args + 1, kw_args, 1, splitlines_args, vals);
    text_t self = text_of(args[0]);
    kr_obj_t result = kr_obj_new_list(0, nullptr);
    const byte *s = self.data, *top = self.data + self.len;
    while (s < top) {
        const byte *e = s;
        while (e < top && *e != '\n' && *e != '\r') {
            ++e;
        }
        const byte *next = e;
        if (next < top) {
            next += (*next == '\r' && next + 1 < top && next[1] == '\n') ? 2 : 1;
        }
        kr_obj_list_append(result, new_like(self, s, size_t((vals[0].u_bool ? next : e) - s)));
        s = next;
    }
    return result;
}
KR_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);

// The bytes [join] will write for the items of a list or tuple (0 when an
// item is not of the joinable kind: the loop then raises on it).
size_t joined_len(const text_t &self, kr_obj_t iterable) {
    if (!kr_obj_is_exact_type(iterable, &kr_type_list) && !kr_obj_is_exact_type(iterable, &kr_type_tuple)) {
        return 0;
    }
    size_t n;
    kr_obj_t *items;
    kr_obj_get_array(iterable, &n, &items);
    if (n == 0) {
        return 0;
    }
    size_t total = self.len * (n - 1);
    for (size_t i = 0; i < n; ++i) {
        if (!kr_obj_is_str_or_bytes(items[i])) {
            return 0;
        }
        size_t len;
        kr_obj_str_get_data(items[i], &len);
        total += len;
    }
    return total;
}

// Copies [n] bytes of a piece: most joined pieces are a few bytes long, for
// which a call costs more than the copy.
inline void copy_piece(char *at, const byte *p, size_t n) {
    if (n > 8) {
        memcpy(at, p, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        at[i] = char(p[i]);
    }
}

// Adds [item] (after the separator unless [first]) to [out].
inline void join_item(result_builder_t &out, const text_t &self, kr_obj_t item, bool first) {
    // bytes and bytearray join items of either type.
    bool joinable = self.is_str() ? kr_obj_is_str(item) : kr_obj_is_bytes(item) || kr_obj_is_bytearray(item);
    if (!joinable) {
        kr_raise_TypeError(KR_ERROR_TEXT("join expects a list of str/bytes objects consistent with self"));
    }
    text_t t = text_of(item);
    const size_t sep_len = first ? 0 : self.len;
    char *at = out.add_len(sep_len + t.len);
    copy_piece(at, self.data, sep_len);
    copy_piece(at + sep_len, t.data, t.len);
    kr_obj_str_keep_alive(item); // read after the builder grew
}

kr_obj_t str_join(kr_obj_t self_in, kr_obj_t iterable) {
    text_t self = text_of(self_in);
    // Sized at once when the items can be measured first; otherwise most
    // results are short.
    const size_t measured = joined_len(self, iterable);
    result_builder_t out(measured);
    if (measured != 0) {
        // A list or tuple of texts: its items are read in place. A list's
        // length and items are read again for each item, as its iterator
        // would: a finaliser run by a collection while the result grows
        // may change it.
        if (kr_obj_is_exact_type(iterable, &kr_type_list)) {
            const kr_obj_list_t *list = kr_obj_to_ptr<const kr_obj_list_t>(iterable);
            for (size_t i = 0; i < list->len; ++i) {
                join_item(out, self, list->items[i], i == 0);
            }
        } else {
            const kr_obj_tuple_t *tuple = kr_obj_to_ptr<const kr_obj_tuple_t>(iterable);
            for (size_t i = 0; i < tuple->len; ++i) {
                join_item(out, self, tuple->items[i], i == 0);
            }
        }
        kr_obj_str_keep_alive(iterable);
        return out.finish(self);
    }
    kr_obj_iter_buf_t buf;
    kr_obj_t iter = kr_getiter(iterable, &buf);
    bool first = true;
    for (kr_obj_t item; (item = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION;) {
        join_item(out, self, item, first);
        first = false;
    }
    return out.finish(self);
}
KR_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

// ---- strip, replace, partition -----------------------------------------------

kr_obj_t strip_common(size_t n_args, const kr_obj_t *args, bool left, bool right) {
    text_t self = text_of(args[0]);
    const byte *chars = reinterpret_cast<const byte *>(" \t\n\v\f\r");
    size_t nchars = 6;
    // Characters are taken away byte by byte: given characters beyond
    // ASCII can leave part of one behind, which the UTF-8 check refuses.
    bool may_cut_a_character = false;
    if (n_args > 1 && args[1] != kr_const_none) {
        text_t c = arg_text(self, args[1]);
        chars = c.data;
        nchars = c.len;
        for (size_t i = 0; i < nchars; ++i) {
            may_cut_a_character |= chars[i] >= 0x80;
        }
    }
    const byte *s = self.data, *e = self.data + self.len;
    if (n_args > 1 && args[1] != kr_const_none) {
        while (left && s < e && memchr(chars, *s, nchars) != nullptr) {
            ++s;
        }
        while (right && e > s && memchr(chars, e[-1], nchars) != nullptr) {
            --e;
        }
    } else {
        // White space, tested inline.
        while (left && s < e && is_space_byte(*s)) {
            ++s;
        }
        while (right && e > s && is_space_byte(e[-1])) {
            --e;
        }
    }
    if (s == self.data && e == self.data + self.len) {
        return unchanged(self, args[0]);
    }
    if (self.is_str() && may_cut_a_character) {
        return kr_obj_new_str(reinterpret_cast<const char *>(s), size_t(e - s));
    }
    return new_like(self, s, size_t(e - s));
}
kr_obj_t str_strip(size_t n, const kr_obj_t *a) { return strip_common(n, a, true, true); }
kr_obj_t str_lstrip(size_t n, const kr_obj_t *a) { return strip_common(n, a, true, false); }
kr_obj_t str_rstrip(size_t n, const kr_obj_t *a) { return strip_common(n, a, false, true); }
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

kr_obj_t str_replace(size_t n_args, const kr_obj_t *args) {
    text_t self = text_of(args[0]);
    text_t old = arg_text(self, args[1]);
    text_t rep = arg_text(self, args[2]);
    kr_int_t max = n_args > 3 ? kr_obj_get_int(args[3]) : -1;
    if (max == 0) {
        return unchanged(self, args[0]);
    }
    result_builder_t out(self.len);
    const byte *s = self.data, *top = self.data + self.len;
    kr_int_t done = 0;
    if (old.len == 0) {
        // new goes before every character and at the end.
        while (max < 0 || done < max) {
            out.add(rep.data, rep.len);
            ++done;
            if (s == top) {
                break;
            }
            const byte *next = self.is_str() ? utf8_next_char(s) : s + 1;
            out.add(s, size_t(next - s));
            s = next;
        }
    } else {
        while (max < 0 || done < max) {
            const byte *f = find_sub(s, size_t(top - s), old.data, old.len, true);
            if (f == nullptr) {
                break;
            }
            out.add(s, size_t(f - s));
            out.add(rep.data, rep.len);
            s = f + old.len;
            ++done;
        }
    }
    if (done == 0) {
        return unchanged(self, args[0]);
    }
    out.add(s, size_t(top - s));
    return out.finish(self);
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

kr_obj_t partition_common(kr_obj_t self_in, kr_obj_t sep_in, bool from_right) {
    text_t self = text_of(self_in);
    text_t sep = arg_text(self, sep_in);
    if (sep.len == 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("empty separator"));
    }
    kr_obj_t parts[3];
    const byte *f = find_sub(self.data, self.len, sep.data, sep.len, !from_right);
    kr_obj_t empty = empty_like(self);
    if (f == nullptr) {
        parts[0] = from_right ? empty : unchanged(self, self_in);
        parts[1] = self.is_bytearray() ? empty_like(self) : empty;
        parts[2] = from_right ? unchanged(self, self_in) : empty;
    } else {
        parts[0] = new_like(self, self.data, size_t(f - self.data));
        parts[1] = new_like(self, sep.data, sep.len);
        const byte *after = f + sep.len;
        parts[2] = new_like(self, after, size_t(self.data + self.len - after));
    }
    return kr_obj_new_tuple(3, parts);
}
kr_obj_t str_partition(kr_obj_t s, kr_obj_t sep) { return partition_common(s, sep, false); }
kr_obj_t str_rpartition(kr_obj_t s, kr_obj_t sep) { return partition_common(s, sep, true); }
KR_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);
KR_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);

// ---- case and classes ----------------------------------------------------------

enum class case_op : uint8_t { lower, upper, swap, title, capitalize };

kr_obj_t change_case(kr_obj_t self_in, case_op op) {
    text_t self = text_of(self_in);
    result_builder_t out(self.len);
    byte *dst = reinterpret_cast<byte *>(out.add_len(self.len));
    if (op == case_op::lower || op == case_op::upper) {
        // ASCII letters only: the one range that changes, shifted by 32.
        const byte first = op == case_op::lower ? 'A' : 'a';
        const int shift = op == case_op::lower ? 32 : -32;
        size_t i = 0;
        // Four bytes at a time: bit 7 of each byte of [in] says whether that
        // byte lies in [first, first + 26), and the letters flip bit 5
        // (adding or taking away 32). Bytes of 128 and above are never
        // letters: their bit 7 is masked out first.
        for (; self.len - i >= 4; i += 4) {
            uint32_t w;
            memcpy(&w, self.data + i, 4);
            const uint32_t low7 = w & 0x7f7f7f7fu;
            const uint32_t ge_first = low7 + (0x80808080u - 0x01010101u * first);
            const uint32_t ge_past = low7 + (0x80808080u - 0x01010101u * (first + 26u));
            const uint32_t in = ge_first & ~ge_past & ~w & 0x80808080u;
            w ^= in >> 2;
            memcpy(dst + i, &w, 4);
        }
        for (; i < self.len; ++i) {
            byte c = self.data[i];
            dst[i] = byte(c - first) < 26 ? byte(c + shift) : c;
        }
        return out.finish(self);
    }
    bool prev_cased = false;
    for (size_t i = 0; i < self.len; ++i) {
        uint32_t c = self.data[i];
        switch (op) {
        case case_op::lower:
            c = unichar_tolower(c);
            break;
        case case_op::upper:
            c = unichar_toupper(c);
            break;
        case case_op::swap:
            c = unichar_isupper(c) ? unichar_tolower(c) : unichar_toupper(c);
            break;
        case case_op::title:
            c = prev_cased ? unichar_tolower(c) : unichar_toupper(c);
            prev_cased = unichar_isalpha(c);
            break;
        case case_op::capitalize:
            c = i == 0 ? unichar_toupper(c) : unichar_tolower(c);
            break;
        }
        dst[i] = byte(c);
    }
    return out.finish(self);
}
kr_obj_t str_lower(kr_obj_t s) { return change_case(s, case_op::lower); }
kr_obj_t str_upper(kr_obj_t s) { return change_case(s, case_op::upper); }
kr_obj_t str_swapcase(kr_obj_t s) { return change_case(s, case_op::swap); }
kr_obj_t str_title(kr_obj_t s) { return change_case(s, case_op::title); }
kr_obj_t str_capitalize(kr_obj_t s) { return change_case(s, case_op::capitalize); }
KR_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
KR_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);
KR_DEFINE_CONST_FUN_OBJ_1(str_swapcase_obj, str_swapcase);
KR_DEFINE_CONST_FUN_OBJ_1(str_title_obj, str_title);
KR_DEFINE_CONST_FUN_OBJ_1(str_capitalize_obj, str_capitalize);

kr_obj_t every_byte(kr_obj_t self_in, bool (*pred)(uint32_t)) {
    text_t self = text_of(self_in);
    if (self.len == 0) {
        return kr_const_false;
    }
    for (size_t i = 0; i < self.len; ++i) {
        if (!pred(self.data[i])) {
            return kr_const_false;
        }
    }
    return kr_const_true;
}
kr_obj_t str_isspace(kr_obj_t s) { return every_byte(s, unichar_isspace); }
kr_obj_t str_isalpha(kr_obj_t s) { return every_byte(s, unichar_isalpha); }
kr_obj_t str_isdigit(kr_obj_t s) { return every_byte(s, unichar_isdigit); }
KR_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
KR_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
KR_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);

// At least one letter, and every letter of the asked case.
kr_obj_t letters_all(kr_obj_t self_in, bool (*has_case)(uint32_t)) {
    text_t self = text_of(self_in);
    bool any = false;
    for (size_t i = 0; i < self.len; ++i) {
        uint32_t c = self.data[i];
        if (unichar_isalpha(c)) {
            if (!has_case(c)) {
                return kr_const_false;
            }
            any = true;
        }
    }
    return kr_obj_new_bool(any);
}
kr_obj_t str_isupper(kr_obj_t s) { return letters_all(s, unichar_isupper); }
kr_obj_t str_islower(kr_obj_t s) { return letters_all(s, unichar_islower); }
KR_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
KR_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

// ---- padding -------------------------------------------------------------------

enum class pad_side : uint8_t { center, left, right, zero };

kr_obj_t pad(size_t n_args, const kr_obj_t *args, pad_side side) {
    text_t self = text_of(args[0]);
    kr_int_t width = kr_obj_get_int(args[1]);
    byte fill[4] = {' ', 0, 0, 0};
    size_t fill_len = 1;
    if (n_args > 2) {
        text_t f = arg_text(self, args[2]);
        if (chars_in(self, f.data, f.len) != 1) {
            kr_raise_TypeError(KR_ERROR_TEXT("The fill character must be exactly one character long"));
        }
        memcpy(fill, f.data, f.len);
        fill_len = f.len;
    }
    size_t n = chars_in(self, self.data, self.len);
    if (width <= 0 || size_t(width) <= n) {
        return unchanged(self, args[0]);
    }
    size_t extra = size_t(width) - n;
    size_t before = 0;
    switch (side) {
    case pad_side::center:
        // An odd space goes on the right.
        before = extra / 2;
        break;
    case pad_side::left:
        before = 0;
        break;
    case pad_side::right:
    case pad_side::zero:
        before = extra;
        break;
    }
    result_builder_t out(self.len + extra * fill_len);
    const byte *s = self.data;
    size_t len = self.len;
    if (side == pad_side::zero) {
        fill[0] = '0';
        if (len > 0 && (*s == '+' || *s == '-')) {
            out.add(s, 1);
            ++s;
            --len;
        }
    }
    for (size_t i = 0; i < before; ++i) {
        out.add(fill, fill_len);
    }
    out.add(s, len);
    for (size_t i = before; i < extra; ++i) {
        out.add(fill, fill_len);
    }
    return out.finish(self);
}
kr_obj_t str_center(size_t n, const kr_obj_t *a) { return pad(n, a, pad_side::center); }
kr_obj_t str_ljust(size_t n, const kr_obj_t *a) { return pad(n, a, pad_side::left); }
kr_obj_t str_rjust(size_t n, const kr_obj_t *a) { return pad(n, a, pad_side::right); }
kr_obj_t str_zfill(kr_obj_t s, kr_obj_t w) {
    kr_obj_t a[2] = {s, w};
    return pad(2, a, pad_side::zero);
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_center_obj, 2, 3, str_center);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_ljust_obj, 2, 3, str_ljust);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rjust_obj, 2, 3, str_rjust);
KR_DEFINE_CONST_FUN_OBJ_2(str_zfill_obj, str_zfill);

constexpr kr_arg_t expandtabs_args[] = {{KR_QSTR_tabsize, KR_ARG_INT, {.u_int = 8}}};

kr_obj_t str_expandtabs(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    kr_arg_val_t vals[1];
    kr_arg_parse_all(n_args - 1, args + 1, kw_args, 1, expandtabs_args, vals);
    text_t self = text_of(args[0]);
    kr_int_t tab = vals[0].u_int;
    vstr_t out;
    vstr_init(&out, self.len + 1);
    size_t col = 0;
    for (size_t i = 0; i < self.len; ++i) {
        byte c = self.data[i];
        if (c == '\t') {
            if (tab > 0) {
                size_t n = size_t(tab) - col % size_t(tab);
                for (size_t k = 0; k < n; ++k) {
                    vstr_add_byte(&out, ' ');
                }
                col += n;
            }
        } else {
            vstr_add_byte(&out, c);
            if (c == '\n' || c == '\r') {
                col = 0;
            } else if (!self.is_str() || !utf8_is_continuation(c)) {
                ++col;
            }
        }
    }
    return from_vstr_like(self, &out);
}
KR_DEFINE_CONST_FUN_OBJ_KW(str_expandtabs_obj, 1, str_expandtabs);

// ---- conversions ---------------------------------------------------------------

// encode/decode: the encoding name is not examined; the text is UTF-8.
kr_obj_t str_encode(size_t n_args, const kr_obj_t *args) {
    (void)n_args;
    text_t self = text_of(args[0]);
    return kr_obj_new_bytes(self.data, self.len);
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);

kr_obj_t bytes_decode(size_t n_args, const kr_obj_t *args) {
    kr_obj_t a[3] = {args[0], kr_obj_new_qstr(KR_QSTR_utf_0x2d_8), kr_obj_new_qstr(KR_QSTR_strict)};
    for (size_t i = 1; i < n_args; ++i) {
        a[i] = args[i];
    }
    return kr_call_function_n_kw(kr_obj_from_ptr(&kr_type_str), 3, 0, a);
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);

kr_obj_t bytes_hex(size_t n_args, const kr_obj_t *args) {
    kr_buffer_info_t info;
    kr_get_buffer_raise(args[0], &info, KR_BUFFER_READ);
    const byte *d = static_cast<const byte *>(info.buf);
    char sep = 0;
    if (n_args > 1) {
        size_t l;
        if (!kr_obj_is_str(args[1])) {
            kr_raise_TypeError(KR_ERROR_TEXT("sep must be str"));
        }
        const char *s = kr_obj_str_get_data(args[1], &l);
        // The separator's first character goes between the bytes.
        if (l == 0) {
            kr_raise_ValueError(KR_ERROR_TEXT("empty separator"));
        }
        sep = s[0];
    }
    if (info.len == 0) {
        return kr_obj_new_qstr(KR_QSTR_);
    }
    vstr_t out;
    vstr_init(&out, info.len * 3);
    static constexpr char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < info.len; ++i) {
        if (sep != 0 && i > 0) {
            vstr_add_byte(&out, byte(sep));
        }
        vstr_add_byte(&out, byte(digits[d[i] >> 4]));
        vstr_add_byte(&out, byte(digits[d[i] & 15]));
    }
    return kr_obj_new_str_from_vstr(&out);
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_hex_obj, 1, 2, bytes_hex);

kr_obj_t bytes_fromhex(kr_obj_t cls, kr_obj_t s_in) {
    size_t len;
    if (!kr_obj_is_str(s_in)) {
        kr_raise_TypeError(KR_ERROR_TEXT("fromhex() argument must be str"));
    }
    const byte *s = reinterpret_cast<const byte *>(kr_obj_str_get_data(s_in, &len));
    vstr_t out;
    vstr_init(&out, len / 2 + 1);
    for (size_t i = 0; i < len;) {
        if (unichar_isspace(s[i])) {
            ++i;
            continue;
        }
        if (i + 1 >= len || !unichar_isxdigit(s[i]) || !unichar_isxdigit(s[i + 1])) {
            kr_raise_ValueError(KR_ERROR_TEXT("non-hexadecimal number found in fromhex() arg"));
        }
        vstr_add_byte(&out, byte(unichar_xdigit_value(s[i]) << 4 | unichar_xdigit_value(s[i + 1])));
        i += 2;
    }
    if (cls == kr_obj_from_ptr(&kr_type_bytearray)) {
        return kr_obj_new_bytearray_by_ref(out.len, out.buf);
    }
    return kr_obj_new_bytes_from_vstr(&out);
}
KR_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, bytes_fromhex);
constinit const kr_obj_static_class_method_t bytes_fromhex_obj = {{&kr_type_classmethod},
                                                                   KR_ROM_PTR(&bytes_fromhex_fun_obj)};

constinit const kr_rom_map_elem_t methods_table[] = {
    // array and bytearray only
    {KR_ROM_QSTR(KR_QSTR_append), KR_ROM_PTR(&kr_obj_array_append_obj)},
    {KR_ROM_QSTR(KR_QSTR_extend), KR_ROM_PTR(&kr_obj_array_extend_obj)},
    // bytes and bytearray only
    {KR_ROM_QSTR(KR_QSTR_fromhex), KR_ROM_PTR(&bytes_fromhex_obj)},
    {KR_ROM_QSTR(KR_QSTR_hex), KR_ROM_PTR(&bytes_hex_obj)},
    {KR_ROM_QSTR(KR_QSTR_decode), KR_ROM_PTR(&bytes_decode_obj)},
    // both
    {KR_ROM_QSTR(KR_QSTR_find), KR_ROM_PTR(&str_find_obj)},
    {KR_ROM_QSTR(KR_QSTR_rfind), KR_ROM_PTR(&str_rfind_obj)},
    {KR_ROM_QSTR(KR_QSTR_index), KR_ROM_PTR(&str_index_obj)},
    {KR_ROM_QSTR(KR_QSTR_rindex), KR_ROM_PTR(&str_rindex_obj)},
    {KR_ROM_QSTR(KR_QSTR_join), KR_ROM_PTR(&str_join_obj)},
    {KR_ROM_QSTR(KR_QSTR_split), KR_ROM_PTR(&str_split_obj)},
    {KR_ROM_QSTR(KR_QSTR_splitlines), KR_ROM_PTR(&str_splitlines_obj)},
    {KR_ROM_QSTR(KR_QSTR_rsplit), KR_ROM_PTR(&str_rsplit_obj)},
    {KR_ROM_QSTR(KR_QSTR_startswith), KR_ROM_PTR(&str_startswith_obj)},
    {KR_ROM_QSTR(KR_QSTR_endswith), KR_ROM_PTR(&str_endswith_obj)},
    {KR_ROM_QSTR(KR_QSTR_strip), KR_ROM_PTR(&str_strip_obj)},
    {KR_ROM_QSTR(KR_QSTR_lstrip), KR_ROM_PTR(&str_lstrip_obj)},
    {KR_ROM_QSTR(KR_QSTR_rstrip), KR_ROM_PTR(&str_rstrip_obj)},
    {KR_ROM_QSTR(KR_QSTR_format), KR_ROM_PTR(&kr_obj_str_format_obj)},
    {KR_ROM_QSTR(KR_QSTR_replace), KR_ROM_PTR(&str_replace_obj)},
    {KR_ROM_QSTR(KR_QSTR_count), KR_ROM_PTR(&str_count_obj)},
    {KR_ROM_QSTR(KR_QSTR_partition), KR_ROM_PTR(&str_partition_obj)},
    {KR_ROM_QSTR(KR_QSTR_rpartition), KR_ROM_PTR(&str_rpartition_obj)},
    {KR_ROM_QSTR(KR_QSTR_center), KR_ROM_PTR(&str_center_obj)},
    {KR_ROM_QSTR(KR_QSTR_ljust), KR_ROM_PTR(&str_ljust_obj)},
    {KR_ROM_QSTR(KR_QSTR_rjust), KR_ROM_PTR(&str_rjust_obj)},
    {KR_ROM_QSTR(KR_QSTR_zfill), KR_ROM_PTR(&str_zfill_obj)},
    {KR_ROM_QSTR(KR_QSTR_expandtabs), KR_ROM_PTR(&str_expandtabs_obj)},
    {KR_ROM_QSTR(KR_QSTR_lower), KR_ROM_PTR(&str_lower_obj)},
    {KR_ROM_QSTR(KR_QSTR_upper), KR_ROM_PTR(&str_upper_obj)},
    {KR_ROM_QSTR(KR_QSTR_swapcase), KR_ROM_PTR(&str_swapcase_obj)},
    {KR_ROM_QSTR(KR_QSTR_title), KR_ROM_PTR(&str_title_obj)},
    {KR_ROM_QSTR(KR_QSTR_capitalize), KR_ROM_PTR(&str_capitalize_obj)},
    {KR_ROM_QSTR(KR_QSTR_isspace), KR_ROM_PTR(&str_isspace_obj)},
    {KR_ROM_QSTR(KR_QSTR_isalpha), KR_ROM_PTR(&str_isalpha_obj)},
    {KR_ROM_QSTR(KR_QSTR_isdigit), KR_ROM_PTR(&str_isdigit_obj)},
    {KR_ROM_QSTR(KR_QSTR_isupper), KR_ROM_PTR(&str_isupper_obj)},
    {KR_ROM_QSTR(KR_QSTR_islower), KR_ROM_PTR(&str_islower_obj)},
    // str only
    {KR_ROM_QSTR(KR_QSTR_encode), KR_ROM_PTR(&str_encode_obj)},
};
constexpr size_t N_METHODS = sizeof(methods_table) / sizeof(methods_table[0]);
constexpr size_t N_ARRAY_ONLY = 2;
constexpr size_t N_BYTES_ONLY = 3;

} // namespace

constinit const kr_obj_dict_t kr_obj_array_locals_dict = {
    {&kr_type_dict}, {1, 1, 1, N_ARRAY_ONLY, N_ARRAY_ONLY, const_cast<kr_map_elem_t *>(methods_table)}};
constinit const kr_obj_dict_t kr_obj_bytearray_locals_dict = {
    {&kr_type_dict}, {1, 1, 1, N_METHODS - 1, N_METHODS - 1, const_cast<kr_map_elem_t *>(methods_table)}};
constinit const kr_obj_dict_t kr_obj_bytes_locals_dict = {
    {&kr_type_dict},
    {1, 1, 1, N_METHODS - N_ARRAY_ONLY - 1, N_METHODS - N_ARRAY_ONLY - 1,
     const_cast<kr_map_elem_t *>(methods_table + N_ARRAY_ONLY)}};
constinit const kr_obj_dict_t kr_obj_str_locals_dict = {
    {&kr_type_dict},
    {1, 1, 1, N_METHODS - N_ARRAY_ONLY - N_BYTES_ONLY, N_METHODS - N_ARRAY_ONLY - N_BYTES_ONLY,
     const_cast<kr_map_elem_t *>(methods_table + N_ARRAY_ONLY + N_BYTES_ONLY)}};

kr_obj_t kr_obj_bytes_hex(size_t n_args, const kr_obj_t *args) { return bytes_hex(n_args, args); }
