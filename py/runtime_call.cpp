// Calls: the call slot of the callee's type, method calls with the self
// object in a stack slot, star-argument expansion on the frame stack, and
// the arity checks of built-in functions.
#include <cstdint>
#include <cstring>

#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

kr_obj_t kr_call_function_n_kw(kr_obj_t fun, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    // Callables are nearly always heap or constant objects, and the most
    // common one, a bytecode function, is called without the slot look-up.
    const kr_obj_type_t *type =
        kr_obj_is_obj(fun) ? kr_obj_to_ptr<const kr_obj_base_t>(fun)->type : kr_obj_get_type(fun);
    if (type == &kr_type_fun_bc) {
        return kr_obj_fun_bc_call(fun, n_args, n_kw, args);
    }
    // Built-in functions called without keywords and with a count they
    // take go straight to their native function (list.append, len,
    // list.insert, list.pop, min, ...); the rest through their call slot,
    // which checks.
    if (n_kw == 0) {
        const kr_obj_fun_builtin_fixed_t *f = kr_obj_to_ptr<const kr_obj_fun_builtin_fixed_t>(fun);
        if (type == &kr_type_fun_builtin_2) {
            if (n_args == 2) {
                return f->fun._2(args[0], args[1]);
            }
        } else if (type == &kr_type_fun_builtin_1) {
            if (n_args == 1) {
                return f->fun._1(args[0]);
            }
        } else if (type == &kr_type_fun_builtin_var) {
            const kr_obj_fun_builtin_var_t *v = kr_obj_to_ptr<const kr_obj_fun_builtin_var_t>(fun);
            const uint32_t sig = v->sig;
            if (!(sig & 1) && n_args >= (sig >> 17) && n_args <= ((sig >> 1) & 0xffff)) {
                return v->fun.var(n_args, args);
            }
        } else if (type == &kr_type_fun_builtin_3) {
            if (n_args == 3) {
                return f->fun._3(args[0], args[1], args[2]);
            }
        } else if (type == &kr_type_fun_builtin_0) {
            if (n_args == 0) {
                return f->fun._0();
            }
        }
    }
    if (KR_TYPE_HAS_SLOT(type, call)) {
        return KR_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    kr_raise_TypeError_varg(KR_ERROR_TEXT("'%q' object isn't callable"), qstr(type->name));
}

kr_obj_t kr_call_function_0(kr_obj_t fun) { return kr_call_function_n_kw(fun, 0, 0, nullptr); }

kr_obj_t kr_call_function_1(kr_obj_t fun, kr_obj_t arg) { return kr_call_function_n_kw(fun, 1, 0, &arg); }

kr_obj_t kr_call_function_2(kr_obj_t fun, kr_obj_t arg1, kr_obj_t arg2) {
    kr_obj_t args[2] = {arg1, arg2};
    return kr_call_function_n_kw(fun, 2, 0, args);
}

kr_obj_t kr_call_method_n_kw(size_t n_args, size_t n_kw, const kr_obj_t *args) {
    if (args[1] == KR_OBJ_NULL) {
        return kr_call_function_n_kw(args[0], n_args, n_kw, args + 2);
    }
    return kr_call_function_n_kw(args[0], n_args + 1, n_kw, args + 1);
}

kr_obj_t kr_call_function_1_protected(kr_obj_t fun, kr_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_obj_t r = kr_call_function_1(fun, arg);
        nlr_pop();
        return r;
    }
    kr_obj_t exc = kr_obj_from_ptr(nlr.ret_val);
    kr_obj_print_exception(&kr_plat_print, exc);
    return KR_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// Star arguments.
// ---------------------------------------------------------------------------
namespace {

// A growable argument array on the frame stack. Nothing else is taken from
// the frame stack while it grows, so growing is extending the block in place.
struct arg_array_t {
    kr_obj_t *items;
    size_t len;
    size_t alloc;
};

// [n] words of frame stack; a count whose byte size does not fit a word is
// refused like any other request beyond the frame stack.
kr_obj_t *alloc_words(size_t n) {
    size_t bytes;
    if (__builtin_mul_overflow(n, sizeof(kr_obj_t), &bytes)) {
        bytes = SIZE_MAX;
    }
    return static_cast<kr_obj_t *>(kr_pystack_alloc(bytes));
}

void arg_array_reserve(arg_array_t *a, size_t extra) {
    if (extra <= a->alloc - a->len) {
        return;
    }
    size_t grown = a->alloc * 2;
    if (grown < a->alloc || grown - a->len < extra) {
        grown = a->len + extra < a->len ? SIZE_MAX : a->len + extra;
    }
    // Re-taking the block from its start keeps the contents in place.
    kr_pystack_free(a->items);
    kr_obj_t *p = alloc_words(grown);
    (void)p; // same address as a->items
    a->alloc = grown;
}

void arg_array_push(arg_array_t *a, kr_obj_t v) {
    arg_array_reserve(a, 1);
    a->items[a->len++] = v;
}

kr_obj_t interned_key(kr_obj_t key) {
    if (kr_obj_is_qstr(key)) {
        return key;
    }
    if (kr_obj_is_str(key)) {
        size_t len;
        const char *data = kr_obj_str_get_data(key, &len);
        return kr_obj_new_qstr(qstr_from_strn(data, len));
    }
    kr_raise_TypeError(KR_ERROR_TEXT("keywords must be strings"));
}

} // namespace

kr_obj_t kr_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const kr_obj_t *args) {
    const size_t n_pos = n_args_n_kw & 0xff;
    const size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    const kr_obj_t fun = args[0];
    const kr_obj_t *pos = args + 1 + (have_self ? 1 : 0);
    const kr_obj_t *kw = pos + n_pos;
    const kr_uint_t star_map = kr_uint_t(kr_obj_small_int_value(kw[2 * n_kw]));
    const kr_obj_t self = have_self ? args[1] : KR_OBJ_NULL;

    size_t est_pos = n_pos + (self != KR_OBJ_NULL ? 1 : 0);
    for (size_t i = 0; i < n_pos; ++i) {
        if (star_map & (kr_uint_t(1) << i)) {
            kr_obj_t len = kr_obj_len_maybe(pos[i]);
            if (len != KR_OBJ_NULL) {
                est_pos += size_t(kr_obj_small_int_value(len));
            }
        }
    }
    size_t est_kw = n_kw;
    for (size_t i = 0; i < n_kw; ++i) {
        if (kw[2 * i] == KR_OBJ_NULL && kr_obj_is_exact_type(kw[2 * i + 1], &kr_type_dict)) {
            est_kw += kr_obj_to_ptr<kr_obj_dict_t>(kw[2 * i + 1])->map.used;
        }
    }

    // The estimate only sizes the first block (the array grows as needed), so
    // it is capped rather than trusted: lengths come from user objects.
    constexpr size_t EST_CAP = 1024;
    est_pos = est_pos < EST_CAP ? est_pos : EST_CAP;
    est_kw = est_kw < EST_CAP ? est_kw : EST_CAP;
    arg_array_t a;
    a.alloc = est_pos + 2 * est_kw + 1;
    a.items = alloc_words(a.alloc);
    a.len = 0;
    if (self != KR_OBJ_NULL) {
        arg_array_push(&a, self);
    }
    for (size_t i = 0; i < n_pos; ++i) {
        kr_obj_t v = pos[i];
        if (!(star_map & (kr_uint_t(1) << i))) {
            arg_array_push(&a, v);
        } else if (kr_obj_is_exact_type(v, &kr_type_tuple) || kr_obj_is_exact_type(v, &kr_type_list)) {
            size_t len;
            kr_obj_t *items;
            kr_obj_get_array(v, &len, &items);
            arg_array_reserve(&a, len);
            memcpy(a.items + a.len, items, len * sizeof(kr_obj_t));
            a.len += len;
        } else {
            kr_obj_iter_buf_t buf;
            kr_obj_t it = kr_getiter(v, &buf);
            for (kr_obj_t item; (item = kr_iternext(it)) != KR_OBJ_STOP_ITERATION;) {
                arg_array_push(&a, item);
            }
        }
    }
    const size_t n_pos_total = a.len;
    for (size_t i = 0; i < n_kw; ++i) {
        kr_obj_t key = kw[2 * i];
        kr_obj_t value = kw[2 * i + 1];
        if (key != KR_OBJ_NULL) {
            arg_array_push(&a, key);
            arg_array_push(&a, value);
        } else if (kr_obj_is_exact_type(value, &kr_type_dict)) {
            kr_map_t *map = &kr_obj_to_ptr<kr_obj_dict_t>(value)->map;
            for (size_t j = 0; j < map->alloc; ++j) {
                if (kr_map_slot_is_filled(map, j)) {
                    arg_array_push(&a, interned_key(map->table[j].key));
                    arg_array_push(&a, map->table[j].value);
                }
            }
        } else {
            // Any other mapping: its keys() and __getitem__.
            kr_obj_t dest[3];
            kr_load_method(value, KR_QSTR_keys, dest);
            kr_obj_t keys = kr_call_method_n_kw(0, 0, dest);
            kr_obj_t getitem[3];
            kr_load_method(value, KR_QSTR___getitem__, getitem);
            kr_obj_iter_buf_t buf;
            kr_obj_t it = kr_getiter(keys, &buf);
            for (kr_obj_t k; (k = kr_iternext(it)) != KR_OBJ_STOP_ITERATION;) {
                getitem[2] = k;
                kr_obj_t v = kr_call_method_n_kw(1, 0, getitem);
                arg_array_push(&a, interned_key(k));
                arg_array_push(&a, v);
            }
        }
    }
    kr_obj_t r = kr_call_function_n_kw(fun, n_pos_total, (a.len - n_pos_total) / 2, a.items);
    kr_pystack_free(a.items);
    return r;
}

// ---------------------------------------------------------------------------
// Arity checks of built-in functions.
// ---------------------------------------------------------------------------
void kr_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    kr_arg_check_num(n_args, n_kw, sig >> 17, (sig >> 1) & 0xffff, (sig & 1) != 0);
}

void kr_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max, bool takes_kw) {
    if (n_kw != 0 && !takes_kw) {
        kr_raise_TypeError(KR_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            kr_raise_TypeError_varg(KR_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    int(n_args_min), int(n_args));
        }
    } else if (n_args < n_args_min) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("function missing %d required positional arguments"),
                                int(n_args_min - n_args));
    } else if (n_args_max != 0xffff && n_args > n_args_max) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("function expected at most %d arguments, got %d"), int(n_args_max),
                                int(n_args));
    }
}
