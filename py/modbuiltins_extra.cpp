// Builtins beyond the first cut: number formatting and rounding, chr and
// ord, attribute access by name, the namespaces, sorted, min and max with
// key= and default=, dir, the REPL's result printer, and dynamic code
// (compile, eval, exec) with the code type that compile returns.
#include "py/modbuiltins_extra.h"

#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/state.h"

// Turns Python-level arguments into the forms the runtime works with: attribute names become
// interned strings, arithmetic goes through the operator dispatch, and source text goes through a
// lexer to the compiler. compile keeps the resulting unit function in a code object, and eval and
// exec either call such a function or compile and run source directly. Exceptions are jumps that
// skip the rest of a function, so the namespaces swapped for a code object are put back by a
// registered callback. The functions are private; the function objects at the end carry their
// argument limits and are what the builtins table refers to.
extern const kr_print_t kr_sys_stdout_print __attribute__((weak));

namespace {

// Must make the same choice as its namesake in py/modbuiltins.cpp, or help and the REPL's results
// would go to a different stream from print.
const kr_print_t *stdout_print() { return &kr_sys_stdout_print != nullptr ? &kr_sys_stdout_print : &kr_plat_print; }

// Attribute loads and stores take interned names, so a string built at run time is interned here
// first, even for a lookup that then finds nothing. builtin_compile uses this for its source name
// too.
qstr attr_name(kr_obj_t name) {
    if (!kr_obj_is_str(name)) {
        kr_raise_TypeError(KR_ERROR_TEXT("attribute name must be a string"));
    }
    size_t len;
    const char *s = kr_obj_str_get_data(name, &len);
    return qstr_from_strn(s, len);
}

// ---------------------------------------------------------------------------
// Numbers.
// ---------------------------------------------------------------------------
kr_obj_t builtin_bin(kr_obj_t x) {
    // The format string takes the place of self, as the function object is called directly and not
    // as a bound method. The format adds the prefix: bin(5) gives 0b101.
    kr_obj_t args[2] = {kr_obj_new_qstr(KR_QSTR__0x7b__0x3a__0x23_b_0x7d_), x}; // "{:#b}"
    return kr_call_function_n_kw(kr_obj_from_ptr(&kr_obj_str_format_obj), 2, 0, args);
}

// String formatting does the conversion here and in builtin_oct, prefix included: hex(255) gives
// 0xff and oct(8) gives 0o10.
kr_obj_t builtin_hex(kr_obj_t x) { return kr_obj_str_modulo(kr_obj_new_qstr(KR_QSTR__0x25__0x23_x), x); }

kr_obj_t builtin_oct(kr_obj_t x) { return kr_obj_str_modulo(kr_obj_new_qstr(KR_QSTR__0x25__0x23_o), x); }

kr_obj_t builtin_divmod(kr_obj_t a, kr_obj_t b) { return kr_binary_op(KR_BINARY_OP_DIVMOD, a, b); }

kr_obj_t builtin_pow(size_t n_args, const kr_obj_t *args) {
    // The function object admits two or three arguments, so that the three-argument form gets this
    // message and not a complaint about the argument count.
    if (n_args == 3) {
        kr_raise_NotImplementedError(KR_ERROR_TEXT("3-arg pow() not supported"));
    }
    return kr_binary_op(KR_BINARY_OP_POWER, args[0], args[1]);
}

// Halves go to the even neighbour, as the hardware's default rounding does.
kr_float_t round_half_even(kr_float_t v) { return __builtin_rintf(v); }

// Works through the operator dispatch throughout, so integers too large for a machine word round
// as well. With n >= 0 there is nothing to do, since an integer has no digits after the point.
kr_obj_t round_int(kr_obj_t x, kr_int_t n) {
    if (n >= 0) {
        return x;
    }
    // To a multiple of p = 10**-n: r = x mod p lies in [0, p).
    kr_obj_t p = kr_binary_op(KR_BINARY_OP_POWER, kr_obj_new_small_int(10), kr_obj_new_small_int(-n));
    // The modulo takes the sign of p, so `down` is the multiple at or below x for negative numbers
    // too: for x = -1230 and p = 100, r is 70 and `down` is -1300, and as 140 > 100 the result is
    // -1200.
    kr_obj_t r = kr_binary_op(KR_BINARY_OP_MODULO, x, p);
    kr_obj_t down = kr_binary_op(KR_BINARY_OP_SUBTRACT, x, r);
    // Comparing 2r with p tells which half of the interval x lies in without dividing p.
    kr_obj_t twice = kr_binary_op(KR_BINARY_OP_ADD, r, r);
    bool up = kr_obj_is_true(kr_binary_op(KR_BINARY_OP_MORE, twice, p));
    // An exact tie goes to the even multiple. 1250 to hundreds has r = 50 and q = 12, even, so it
    // stays at 1200; 1350 has q = 13, odd, and goes up to 1400.
    if (!up && kr_obj_equal(twice, p)) {
        kr_obj_t q = kr_binary_op(KR_BINARY_OP_FLOOR_DIVIDE, down, p);
        up = kr_obj_is_true(kr_binary_op(KR_BINARY_OP_AND, q, kr_obj_new_small_int(1)));
    }
    return up ? kr_binary_op(KR_BINARY_OP_ADD, down, p) : down;
}

kr_obj_t builtin_round(size_t n_args, const kr_obj_t *args) {
    kr_obj_t x = args[0];
    // None as the second argument counts as absent, which for a float decides between an integer
    // result and a float one.
    bool have_n = n_args > 1 && args[1] != kr_const_none;
    if (kr_obj_is_float(x)) {
        kr_float_t v = kr_obj_float_get(x);
        if (!have_n) {
            // Without a digit count the result is an integer, which can hold neither NaN nor
            // infinity, so both are refused before the conversion.
            if (__builtin_isnan(v)) {
                kr_raise_ValueError(KR_ERROR_TEXT("cannot convert float NaN to integer"));
            }
            if (__builtin_isinf(v)) {
                kr_raise_msg(&kr_type_OverflowError, KR_ERROR_TEXT("cannot convert float infinity to integer"));
            }
            return kr_obj_new_int_from_float(round_half_even(v));
        }
        kr_int_t n = kr_obj_get_int(args[1]);
        // Has to come before the n < -38 case, where 0.0f times infinity would turn an infinity
        // into NaN.
        if (!__builtin_isfinite(v)) {
            return x;
        }
        // Beyond the single-precision range every digit is already exact.
        if (n > 38) {
            return x;
        }
        // The rounding unit is then at least 1e39, above the largest single-precision value of
        // about 3.4e38, so every finite number rounds to zero. Multiplying by 0.0f keeps the sign:
        // -5.0 gives -0.0.
        if (n < -38) {
            return kr_obj_new_float(0.0f * v);
        }
        // The two limits above hold the loop to 38 turns and keep `mult` finite, as 1e38 still
        // fits in single precision. Powers up to 1e10 are exact; larger ones are rounded.
        kr_float_t mult = 1.0f;
        for (kr_int_t i = 0; i < (n < 0 ? -n : n); ++i) {
            mult *= 10.0f;
        }
        // A negative n divides by the power first and multiplies back afterwards: 1234.0 with n =
        // -2 becomes 12.34, then 12, then 1200.0.
        kr_float_t r = n >= 0 ? round_half_even(v * mult) / mult : round_half_even(v / mult) * mult;
        // Scaling up can overflow: 1e30 with n = 20 would need 1e50. The value is then returned
        // unchanged, as it has no digits that far down to round.
        return kr_obj_new_float(__builtin_isfinite(r) ? r : v);
    }
    const kr_obj_type_t *type = kr_obj_get_type(x);
    // Compares exact types, so an instance of a subclass of int takes the __round__ path.
    if (type != &kr_type_int && type != &kr_type_bool) {
        // Any other number type answers __round__ through its own methods.
        kr_obj_t dest[2];
        kr_load_method_maybe(x, KR_QSTR___round__, dest);
        if (dest[0] == KR_OBJ_NULL) {
            kr_raise_TypeError(KR_ERROR_TEXT("type doesn't define __round__"));
        }
        // The call expects method, self and arguments side by side. The null in the last place is
        // not read, since the argument count is then 0.
        kr_obj_t call[3] = {dest[0], dest[1], have_n ? args[1] : KR_OBJ_NULL};
        return kr_call_method_n_kw(have_n ? 1 : 0, 0, call);
    }
    if (!have_n) {
        // round(True) gives the integer 1, not True; a plain integer is its own result.
        return type == &kr_type_bool ? kr_obj_new_small_int(x == kr_const_true) : x;
    }
    return round_int(x, kr_obj_get_int(args[1]));
}

// ---------------------------------------------------------------------------
// Characters.
// ---------------------------------------------------------------------------
kr_obj_t builtin_chr(kr_obj_t o) {
    kr_int_t c = kr_obj_get_int(o);
    if (c < 0 || c > 0x10ffff) {
        kr_raise_ValueError(KR_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    // Four bytes hold the longest UTF-8 form, that of code points from 0x10000 up. No terminating
    // zero is needed, because the length is passed on.
    char buf[4];
    size_t len;
    if (c < 0x80) {
        buf[0] = char(c);
        len = 1;
    } else if (c < 0x800) {
        buf[0] = char(0xc0 | (c >> 6));
        buf[1] = char(0x80 | (c & 0x3f));
        len = 2;
    } else if (c < 0x10000) {
        // The lead byte marks the length and holds the top bits, and each following byte holds six
        // more. 0x20ac gives 0xe0 | 2, 0x80 | 2 and 0x80 | 0x2c, that is e2 82 ac.
        buf[0] = char(0xe0 | (c >> 12));
        buf[1] = char(0x80 | ((c >> 6) & 0x3f));
        buf[2] = char(0x80 | (c & 0x3f));
        len = 3;
    } else {
        buf[0] = char(0xf0 | (c >> 18));
        buf[1] = char(0x80 | ((c >> 12) & 0x3f));
        buf[2] = char(0x80 | ((c >> 6) & 0x3f));
        buf[3] = char(0x80 | (c & 0x3f));
        len = 4;
    }
    // The result is interned, so repeated calls for one character give the same string word.
    // chr(0) works as well, as the explicit length makes it a string of one zero byte.
    return kr_obj_new_qstr(qstr_from_strn(buf, len));
}

kr_obj_t builtin_ord(kr_obj_t o) {
    size_t len;
    if (kr_obj_is_str(o)) {
        const byte *s = reinterpret_cast<const byte *>(kr_obj_str_get_data(o, &len));
        // An empty string falls through to the error at the end with its length of 0.
        if (len > 0) {
            // The string is valid UTF-8; its first character's length follows
            // from the lead byte.
            size_t n = s[0] < 0x80 ? 1 : s[0] < 0xe0 ? 2 : s[0] < 0xf0 ? 3 : 4;
            // The character length taken from the lead byte must account for the whole string;
            // anything left over means a second character.
            if (n == len) {
                // The mask strips the length marker from the lead byte: 0x1f, 0x0f or 0x07 for 2,
                // 3 or 4 bytes. For e2 82 ac this leaves 2, then (2 << 6) | 2 = 0x82, then (0x82
                // << 6) | 0x2c = 0x20ac.
                kr_uint_t c = n == 1 ? s[0] : s[0] & (0x7f >> n);
                for (size_t i = 1; i < n; ++i) {
                    c = (c << 6) | (s[i] & 0x3f);
                }
                return kr_obj_new_small_int(kr_int_t(c));
            }
            len = 2; // more than one character
        }
    } else {
        // Anything but a str must offer a readable buffer, or the call below raises. A buffer of
        // one byte gives that byte's value, 0 to 255.
        kr_buffer_info_t info;
        kr_get_buffer_raise(o, &info, KR_BUFFER_READ);
        len = info.len;
        if (len == 1) {
            return kr_obj_new_small_int(static_cast<const byte *>(info.buf)[0]);
        }
    }
    kr_raise_TypeError_varg(KR_ERROR_TEXT("ord() expected a character, but string of length %d found"), int(len));
}

// ---------------------------------------------------------------------------
// Attributes by name.
// ---------------------------------------------------------------------------
kr_obj_t builtin_getattr(size_t n_args, const kr_obj_t *args) {
    // Converted before the exception handler is set up, so a name that is not a string raises
    // TypeError even when a default is given.
    qstr name = attr_name(args[1]);
    if (n_args == 2) {
        return kr_load_attr(args[0], name);
    }
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set, and returns a second time with a nonzero value
    // when something raises. The normal path must pop the handler before returning, or it would
    // point into a dead frame; after a jump it is already unlinked.
    if (nlr_push(&nlr) == 0) {
        kr_obj_t v = kr_load_attr(args[0], name);
        nlr_pop();
        return v;
    }
    kr_obj_t exc = kr_obj_from_ptr(nlr.ret_val);
    // Only AttributeError and its subclasses turn into the default; any other exception raised
    // during the load goes on to the caller.
    if (!kr_obj_exception_match(exc, kr_obj_from_ptr(&kr_type_AttributeError))) {
        kr_raise_obj(exc);
    }
    return args[2];
}

kr_obj_t builtin_hasattr(kr_obj_t obj, kr_obj_t name) {
    kr_obj_t dest[2];
    // The protected load reports a missing attribute as a null dest[0] where builtin_getattr would
    // meet an exception. Whatever it finds is not called.
    kr_load_method_protected(obj, attr_name(name), dest, false);
    return kr_obj_new_bool(dest[0] != KR_OBJ_NULL);
}

kr_obj_t builtin_setattr(kr_obj_t obj, kr_obj_t name, kr_obj_t value) {
    kr_store_attr(obj, attr_name(name), value);
    return kr_const_none;
}

kr_obj_t builtin_delattr(kr_obj_t obj, kr_obj_t name) {
    // A null value asks the store to delete. It cannot be confused with a real assignment, because
    // no Python object is the null word.
    kr_store_attr(obj, attr_name(name), KR_OBJ_NULL);
    return kr_const_none;
}

// ---------------------------------------------------------------------------
// Namespaces and dir.
// ---------------------------------------------------------------------------
kr_obj_t builtin_globals() { return kr_obj_from_ptr(kr_globals_get()); }

// Returns the running code's own namespace dict, not a copy, so later writes to it show up there.
// That is why the escape is noted before the dict is handed out.
kr_obj_t builtin_locals() {
    kr_obj_class_note_namespace_escape(); // a class body's namespace may be this one
    return kr_obj_from_ptr(kr_locals_get());
}

kr_obj_t builtin_dir(size_t n_args, const kr_obj_t *args) {
    kr_obj_t list = kr_obj_new_list(0, nullptr);
    if (n_args == 0) {
        kr_map_t *map = &kr_locals_get()->map;
        // Visits the whole capacity and not just the first `used` slots, since a hash table has
        // gaps and deleted entries between live ones. The names come out in slot order, unsorted.
        for (size_t i = 0; i < map->alloc; ++i) {
            if (kr_map_slot_is_filled(map, i)) {
                kr_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    kr_obj_t dest[2];
    kr_load_method_maybe(args[0], KR_QSTR___dir__, dest);
    // An object that defines __dir__ answers for itself, and its result is returned without
    // conversion or sorting.
    if (dest[0] != KR_OBJ_NULL) {
        return kr_call_method_n_kw(0, 0, dest);
    }
    // Every interned name that loads: the names the object could have are
    // among them, since attribute names are always interned.
    const qstr_pool_t *pool = kr_state_ctx.vm.last_pool;
    // The newest pool's own length is added to the total of the pools before it. The count is
    // taken once, so a name interned while the loop runs is not visited.
    size_t n_qstr = pool->total_prev_len + pool->len;
    for (size_t q = 1; q < n_qstr; ++q) {
        // One attribute lookup is made per interned name, so the cost grows with the size of the
        // pools and not with the number of attributes.
        kr_load_method_protected(args[0], qstr(q), dest, false);
        if (dest[0] != KR_OBJ_NULL) {
            kr_obj_list_append(list, kr_obj_new_qstr(qstr(q)));
        }
    }
    return list;
}

// ---------------------------------------------------------------------------
// min, max and sorted.
// ---------------------------------------------------------------------------
kr_obj_t min_max(size_t n_args, const kr_obj_t *args, kr_map_t *kwargs, kr_binary_op_t better) {
    // Null stands for "not given", which keeps default=None usable as a real default. For `key`,
    // None means the same as leaving it out.
    kr_obj_t key = KR_OBJ_NULL, dflt = KR_OBJ_NULL;
    if (kwargs != nullptr) {
        kr_map_elem_t *e = kr_map_lookup(kwargs, kr_obj_new_qstr(KR_QSTR_key), KR_MAP_LOOKUP);
        if (e != nullptr && e->value != kr_const_none) {
            key = e->value;
        }
        e = kr_map_lookup(kwargs, kr_obj_new_qstr(KR_QSTR_default), KR_MAP_LOOKUP);
        if (e != nullptr) {
            dflt = e->value;
        }
        // Each accepted keyword that is present counts as one, so any other makes `used` larger:
        // key=f, foo=1 has two entries but one known, and raises. `key` is looked up again because
        // `e` now holds the entry for `default`.
        size_t known = size_t(kr_map_lookup(kwargs, kr_obj_new_qstr(KR_QSTR_key), KR_MAP_LOOKUP) != nullptr) +
                       size_t(e != nullptr);
        if (kwargs->used != known) {
            kr_raise_TypeError(KR_ERROR_TEXT("unexpected keyword argument"));
        }
    }
    if (n_args == 0) {
        kr_raise_TypeError(KR_ERROR_TEXT("expected at least 1 argument"));
    }
    // The winner's comparison key is kept beside it, so the key function runs once per item and
    // not again for each comparison.
    kr_obj_t best = KR_OBJ_NULL, best_key = KR_OBJ_NULL;
    auto consider = [&](kr_obj_t v) {
        kr_obj_t k = key == KR_OBJ_NULL ? v : kr_call_function_1(key, v);
        // Only a strictly better item replaces the best: the first of equal
        // items wins. Two small ints compare as their words do.
        bool replace;
        if (best == KR_OBJ_NULL) {
            replace = true;
        } else if (kr_obj_is_small_int(k & best_key)) {
            // The tagged words 2a + 1 keep the order of their values only as signed numbers: -1 is
            // the word -1 and 0 is the word 1. An unsigned comparison would put negatives above
            // positives.
            replace = better == KR_BINARY_OP_LESS ? kr_int_t(k) < kr_int_t(best_key) : kr_int_t(k) > kr_int_t(best_key);
        } else {
            replace = kr_obj_is_true(kr_binary_op(better, k, best_key));
        }
        if (replace) {
            best = v;
            best_key = k;
        }
    };
    if (n_args == 1) {
        // The direct walk and the iterator loop feed the same lambda, so they differ in speed and
        // not in result.
        if (!kr_for_each_array_item(args[0], consider)) {
            kr_obj_iter_buf_t buf;
            kr_obj_t it = kr_getiter(args[0], &buf);
            for (kr_obj_t v; (v = kr_iternext(it)) != KR_OBJ_STOP_ITERATION;) {
                consider(v);
            }
        }
        // Items are never the null word, so a null `best` means that there was no item at all, not
        // that an item looked false.
        if (best == KR_OBJ_NULL) {
            if (dflt == KR_OBJ_NULL) {
                kr_raise_ValueError(KR_ERROR_TEXT("arg is an empty sequence"));
            }
            return dflt;
        }
        return best;
    }
    // At least two arguments are present here, so there is always a result and a default would
    // have no use.
    if (dflt != KR_OBJ_NULL) {
        kr_raise_TypeError(KR_ERROR_TEXT("default with several positional arguments"));
    }
    for (size_t i = 0; i < n_args; ++i) {
        consider(args[i]);
    }
    return best;
}

kr_obj_t builtin_min(size_t n_args, const kr_obj_t *args, kr_map_t *kwargs) {
    return min_max(n_args, args, kwargs, KR_BINARY_OP_LESS);
}

kr_obj_t builtin_max(size_t n_args, const kr_obj_t *args, kr_map_t *kwargs) {
    return min_max(n_args, args, kwargs, KR_BINARY_OP_MORE);
}

kr_obj_t builtin_sorted(size_t n_args, const kr_obj_t *args, kr_map_t *kwargs) {
    if (n_args != 1) {
        kr_raise_TypeError(KR_ERROR_TEXT("sorted expects 1 positional argument"));
    }
    enum { ARG_key, ARG_reverse };
    static constexpr kr_arg_t allowed[] = {
        {KR_QSTR_key, KR_ARG_OBJ | KR_ARG_KW_ONLY, {.u_obj = kr_const_none}},
        {KR_QSTR_reverse, KR_ARG_OBJ | KR_ARG_KW_ONLY, {.u_obj = kr_const_false}},
    };
    kr_arg_val_t vals[2];
    // The iterable is skipped and a positional count of 0 passed, leaving just the two
    // keyword-only entries to match. ARG_key and ARG_reverse follow the order of `allowed`.
    kr_arg_parse_all(0, args + 1, kwargs, 2, allowed, vals);
    // Building a new list accepts any iterable and leaves the argument untouched; the sort then
    // works in place on that private list.
    kr_obj_t list = kr_call_function_1(kr_obj_from_ptr(&kr_type_list), args[0]);
    kr_obj_list_sort_items(list, vals[ARG_key].u_obj, kr_obj_is_true(vals[ARG_reverse].u_obj));
    return list;
}

// ---------------------------------------------------------------------------
// help.
// ---------------------------------------------------------------------------
constexpr size_t HELP_COLUMNS = 4;
// Names in all but the last column are padded to a multiple of this, so with short names the
// fourth column starts at character 54.
constexpr size_t HELP_COLUMN_WIDTH = 18;

// A type without a locals_dict slot passes null here and prints no entries.
void help_print_entries(const kr_print_t *print, kr_obj_dict_t *dict) {
    if (dict == nullptr) {
        return;
    }
    kr_map_t *map = &dict->map;
    for (size_t i = 0; i < map->alloc; ++i) {
        if (kr_map_slot_is_filled(map, i)) {
            kr_print_str(print, "  ");
            kr_obj_print_helper(print, map->table[i].key, PRINT_STR);
            kr_print_str(print, " -- ");
            kr_obj_print_helper(print, map->table[i].value, PRINT_STR);
            kr_print_str(print, "\n");
        }
    }
}

// Orders by the bytes of the text, since qstr numbers do not follow the alphabet. When one name is
// the start of the other the shorter comes first, as "io" before "ioctl".
bool qstr_text_less(qstr a, qstr b) {
    size_t la = qstr_len(a), lb = qstr_len(b);
    int c = __builtin_memcmp(qstr_str(a), qstr_str(b), la < lb ? la : lb);
    return c < 0 || (c == 0 && la < lb);
}

void help_modules(const kr_print_t *print) {
    const kr_rom_map_elem_t *builtin, *extensible;
    size_t n_ext;
    size_t n_builtin = kr_module_builtin_names(&builtin, &extensible, &n_ext);
    kr_obj_t list = kr_obj_new_list(0, nullptr);
    // Treats the two module tables as one index range: the first n_builtin indexes fall in one
    // table and the rest in the other.
    for (size_t i = 0; i < n_builtin + n_ext; ++i) {
        const kr_rom_map_elem_t &e = i < n_builtin ? builtin[i] : extensible[i - n_builtin];
        if (e.value != KR_OBJ_NULL) { // a module this image leaves out has no entry
            kr_obj_list_append(list, e.key);
        }
    }
    size_t n;
    kr_obj_t *names;
    // `names` points at the list's own items, so the sort below reorders the list in place.
    // Nothing may be appended while the pointer is in use.
    kr_obj_list_get(list, &n, &names);
    // An insertion sort: names[0..i-1] is in order at the start of each turn, and larger names
    // move up one place until v fits.
    for (size_t i = 1; i < n; ++i) {
        kr_obj_t v = names[i];
        size_t j = i;
        for (; j > 0 && qstr_text_less(kr_obj_qstr_value(v), kr_obj_qstr_value(names[j - 1])); --j) {
            names[j] = names[j - 1];
        }
        names[j] = v;
    }
    // Rounds up so that a partly filled row counts. Names run down the columns: 10 names take 3
    // rows, the first showing indexes 0, 3, 6 and 9 and the second 1, 4 and 7.
    size_t rows = (n + HELP_COLUMNS - 1) / HELP_COLUMNS;
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < HELP_COLUMNS; ++c) {
            size_t i = c * rows + r;
            if (i >= n) {
                break;
            }
            qstr name = kr_obj_qstr_value(names[i]);
            kr_print_str(print, qstr_str(name));
            // Pads only when another name follows on the line, so no row ends in spaces.
            if (c + 1 < HELP_COLUMNS && i + rows < n) {
                // Gives between 1 and 18 spaces, so names never touch: 5 characters get 13,
                // exactly 18 get another 18, and 20 get 16, which ends at column 36.
                for (size_t pad = HELP_COLUMN_WIDTH - qstr_len(name) % HELP_COLUMN_WIDTH; pad > 0; --pad) {
                    kr_print_str(print, " ");
                }
            }
        }
        kr_print_str(print, "\n");
    }
    kr_print_str(print, "Plus any modules on the filesystem\n");
}

kr_obj_t builtin_help(size_t n_args, const kr_obj_t *args) {
    const kr_print_t *print = stdout_print();
    if (n_args == 0) {
        kr_printf(print,
                  "Welcome to Varnisk %s!\n\n"
                  "Visit the project's documentation for guides on using it.\n\n"
                  "To list the built-in modules type `help(\"modules\")`.\n",
                  qstr_str(KR_QSTR_3_0x2e_4_0x2e_0_0x3b__0x20_varnisk_0x20_1_0x2e_0_0x2e_0_0x20_on_0x20_2026_0x2d_12_0x2d_20));
        return kr_const_none;
    }
    kr_obj_t obj = args[0];
    if (kr_obj_is_qstr(obj) && kr_obj_qstr_value(obj) == KR_QSTR_modules) {
        help_modules(print);
        return kr_const_none;
    }
    const kr_obj_type_t *type = kr_obj_get_type(obj);
    kr_print_str(print, "object ");
    kr_obj_print_helper(print, obj, PRINT_REPR);
    kr_printf(print, " is of type %q\n", qstr(type->name));
    if (kr_obj_is_module(obj)) {
        help_print_entries(print, kr_obj_module_get_globals(obj));
    } else {
        // For a class the listing shows that class's own members and not those of `type`. The
        // switch comes after the type line is printed, which still has to name the object's type.
        if (type == &kr_type_type) {
            type = kr_obj_to_ptr<kr_obj_type_t>(obj);
        }
        help_print_entries(print, KR_TYPE_GET_SLOT_OR_NULL(type, locals_dict));
    }
    return kr_const_none;
}

// ---------------------------------------------------------------------------
// The REPL's printer of expression results.
// ---------------------------------------------------------------------------
kr_obj_t builtin___repl_print__(kr_obj_t o) {
    // A result of None prints nothing and leaves the previous value of _ in place.
    if (o != kr_const_none) {
        const kr_print_t *print = stdout_print();
        kr_obj_print_helper(print, o, PRINT_REPR);
        kr_print_str(print, "\n");
        // Stored after printing, so if the object's repr raises, _ keeps its earlier value.
        kr_store_attr(kr_obj_from_ptr(&kr_module_builtins), KR_QSTR__, o);
    }
    return kr_const_none;
}

// ---------------------------------------------------------------------------
// Dynamic code.
// ---------------------------------------------------------------------------
struct kr_obj_code_t {
    // Must stay first: the object's type is read through a pointer to the start of the record.
    kr_obj_base_t base;
    kr_obj_t module_fun; // the unit's module function
};

void code_print(const kr_print_t *print, kr_obj_t self_in, kr_print_kind_t kind) {
    kr_printf(print, "<code object at %p>", kr_obj_to_ptr<void>(self_in));
}

kr_parse_input_kind_t input_kind_of(kr_obj_t mode) {
    if (!kr_obj_is_qstr(mode)) {
        kr_raise_ValueError(KR_ERROR_TEXT("bad compile mode"));
    }
    switch (kr_obj_qstr_value(mode)) {
    case KR_QSTR_exec:
        return KR_PARSE_FILE_INPUT;
    case KR_QSTR_eval:
        return KR_PARSE_EVAL_INPUT;
    case KR_QSTR_single:
        return KR_PARSE_SINGLE_INPUT;
    default:
        kr_raise_ValueError(KR_ERROR_TEXT("bad compile mode"));
    }
}

// The lexer is handed a pointer into the data of `src` and no copy is made here, so `src` must
// stay alive and unchanged until the text has been read.
kr_lexer_t *lexer_over(kr_obj_t src, qstr source_name) {
    kr_buffer_info_t info;
    if (kr_obj_is_str(src)) {
        size_t len;
        const char *s = kr_obj_str_get_data(src, &len);
        return kr_lexer_new_from_str_len(source_name, s, len, 0);
    }
    kr_get_buffer_raise(src, &info, KR_BUFFER_READ);
    return kr_lexer_new_from_str_len(source_name, static_cast<const char *>(info.buf), info.len, 0);
}

kr_obj_t builtin_compile(size_t n_args, const kr_obj_t *args) {
    // The mode is checked first, so a bad one raises before a lexer is made.
    kr_parse_input_kind_t kind = input_kind_of(args[2]);
    kr_lexer_t *lex = lexer_over(args[0], attr_name(args[1]));
    kr_obj_code_t *code = static_cast<kr_obj_code_t *>(m_malloc(sizeof(kr_obj_code_t)));
    code->base.type = &kr_type_code;
    // With null for both namespaces the unit is compiled but not run, and what comes back is its
    // module function; eval_exec passes real ones and gets the result of running it.
    code->module_fun = kr_parse_compile_execute(lex, kind, nullptr, nullptr);
    return kr_obj_from_ptr(code);
}

kr_obj_dict_t *dict_arg(kr_obj_t o, kr_obj_dict_t *dflt) {
    if (o == kr_const_none) {
        return dflt;
    }
    // An exact dict is required because the pointer is then used directly as a kr_obj_dict_t.
    if (!kr_obj_is_exact_type(o, &kr_type_dict)) {
        kr_raise_TypeError(KR_ERROR_TEXT("globals and locals must be dicts"));
    }
    return kr_obj_to_ptr<kr_obj_dict_t>(o);
}

void restore_namespaces(void *ctx) {
    // The callback is registered by the address of the node's `callback` member, so this cast
    // relies on that member being first in the node.
    auto *node = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx);
    kr_globals_set(node->globals);
    kr_locals_set(node->locals);
}

kr_obj_t eval_exec(size_t n_args, const kr_obj_t *args, kr_parse_input_kind_t kind) {
    // Starts from the caller's current namespaces. exec(s, g) uses g for both, exec(s, g, l) uses
    // each as given, and exec(s, None, l) keeps the current globals with l as locals.
    kr_obj_dict_t *globals = kr_globals_get();
    kr_obj_dict_t *locals = kr_locals_get();
    if (n_args > 1 && args[1] != kr_const_none) {
        globals = dict_arg(args[1], globals);
        locals = globals; // given globals serve as locals unless locals are given too
    }
    if (n_args > 2) {
        locals = dict_arg(args[2], locals);
    }
    if (kr_obj_is_exact_type(args[0], &kr_type_code)) {
        kr_obj_t fun = kr_obj_to_ptr<kr_obj_code_t>(args[0])->module_fun;
        kr_obj_fun_bc_t *f = kr_obj_to_ptr<kr_obj_fun_bc_t>(fun);
        // The context was made for this unit alone by compile(): running it
        // in other globals repoints it.
        const_cast<kr_module_context_t *>(f->context)->module.globals = kr_obj_from_ptr(globals);
        nlr_jump_callback_node_globals_locals_t saved;
        saved.globals = kr_globals_get();
        saved.locals = kr_locals_get();
        // Registered after the old namespaces are saved and before they are changed, so an
        // exception at any later point finds valid values to restore. `saved` is in this frame and
        // stays linked until it is popped.
        nlr_push_jump_callback(&saved.callback, restore_namespaces);
        kr_globals_set(globals);
        kr_locals_set(locals);
        kr_obj_t result = kr_call_function_0(fun);
        // Passing true runs the callback as well as unlinking it, so a normal return restores the
        // namespaces the same way an exception does.
        nlr_pop_jump_callback(true);
        return kind == KR_PARSE_EVAL_INPUT ? result : kr_const_none;
    }
    kr_lexer_t *lex = lexer_over(args[0], KR_QSTR__0x3c_string_0x3e_);
    // Source text needs no swap here, as the namespaces are passed along to the call that compiles
    // and runs it.
    kr_obj_t result = kr_parse_compile_execute(lex, kind, globals, locals);
    return kind == KR_PARSE_EVAL_INPUT ? result : kr_const_none;
}

kr_obj_t builtin_eval(size_t n_args, const kr_obj_t *args) { return eval_exec(n_args, args, KR_PARSE_EVAL_INPUT); }

kr_obj_t builtin_exec(size_t n_args, const kr_obj_t *args) { return eval_exec(n_args, args, KR_PARSE_FILE_INPUT); }

} // namespace

// builtin_compile stamps this type on its result, and eval_exec tests for exactly this type before
// it reads module_fun.
constinit const kr_obj_type_t kr_type_code = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_code, KR_TYPE_SLOTS(code_print)};

KR_DEFINE_CONST_FUN_OBJ_1(kr_builtin___repl_print___obj, builtin___repl_print__);
KR_DEFINE_CONST_FUN_OBJ_1(kr_builtin_bin_obj, builtin_bin);
KR_DEFINE_CONST_FUN_OBJ_1(kr_builtin_chr_obj, builtin_chr);
// The two numbers bound the argument count, and the bodies index `args` on the strength of them:
// builtin_compile reads args[2] unchecked because at least 3 are required.
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_builtin_compile_obj, 3, 6, builtin_compile);
KR_DEFINE_CONST_FUN_OBJ_2(kr_builtin_delattr_obj, builtin_delattr);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_builtin_dir_obj, 0, 1, builtin_dir);
KR_DEFINE_CONST_FUN_OBJ_2(kr_builtin_divmod_obj, builtin_divmod);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_builtin_eval_obj, 1, 3, builtin_eval);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_builtin_exec_obj, 1, 3, builtin_exec);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_builtin_getattr_obj, 2, 3, builtin_getattr);
KR_DEFINE_CONST_FUN_OBJ_0(kr_builtin_globals_obj, builtin_globals);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_builtin_help_obj, 0, 1, builtin_help);
KR_DEFINE_CONST_FUN_OBJ_2(kr_builtin_hasattr_obj, builtin_hasattr);
KR_DEFINE_CONST_FUN_OBJ_1(kr_builtin_hex_obj, builtin_hex);
KR_DEFINE_CONST_FUN_OBJ_0(kr_builtin_locals_obj, builtin_locals);
// The minimum is 0 here and for min, so min_max has to check for a call without arguments itself.
KR_DEFINE_CONST_FUN_OBJ_KW(kr_builtin_max_obj, 0, builtin_max);
KR_DEFINE_CONST_FUN_OBJ_KW(kr_builtin_min_obj, 0, builtin_min);
KR_DEFINE_CONST_FUN_OBJ_1(kr_builtin_oct_obj, builtin_oct);
KR_DEFINE_CONST_FUN_OBJ_1(kr_builtin_ord_obj, builtin_ord);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_builtin_pow_obj, 2, 3, builtin_pow);
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_builtin_round_obj, 1, 2, builtin_round);
KR_DEFINE_CONST_FUN_OBJ_3(kr_builtin_setattr_obj, builtin_setattr);
KR_DEFINE_CONST_FUN_OBJ_KW(kr_builtin_sorted_obj, 1, builtin_sorted);
