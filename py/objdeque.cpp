// deque: a ring buffer of fixed capacity. One slot always stays empty, so a
// deque of maxlen n has n + 1 slots; appending to a full deque drops the
// item at the other end, or raises IndexError when flags bit 0 is set.
#include "py/objdeque.h"

#include "py/malloc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

struct kr_obj_deque_t {
    kr_obj_base_t base;
    size_t alloc;     // maxlen + 1
    size_t i_get;     // the oldest item
    size_t i_put;     // where the next item goes
    kr_obj_t *items;  // alloc words
    uint32_t flags;
};

constexpr uint32_t FLAG_CHECK_OVERFLOW = 1;

kr_obj_deque_t *as_deque(kr_obj_t self_in) {
    kr_obj_t native = kr_obj_cast_to_native_base(self_in, &kr_type_deque);
    if (native == KR_OBJ_NULL) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("deque method called on '%q'"), kr_obj_get_type_qstr(self_in));
    }
    kr_obj_assert_native_inited(native);
    return kr_obj_to_ptr<kr_obj_deque_t>(native);
}

size_t deque_len(const kr_obj_deque_t *d) {
    return d->i_put >= d->i_get ? d->i_put - d->i_get : d->i_put + d->alloc - d->i_get;
}

size_t ring_next(const kr_obj_deque_t *d, size_t i) { return i + 1 == d->alloc ? 0 : i + 1; }
size_t ring_prev(const kr_obj_deque_t *d, size_t i) { return i == 0 ? d->alloc - 1 : i - 1; }

[[noreturn]] void raise_full() { kr_raise_IndexError(KR_ERROR_TEXT("full")); }
[[noreturn]] void raise_empty() { kr_raise_IndexError(KR_ERROR_TEXT("empty")); }

void deque_push_back(kr_obj_deque_t *d, kr_obj_t x) {
    size_t n = ring_next(d, d->i_put);
    if (n == d->i_get && (d->flags & FLAG_CHECK_OVERFLOW)) {
        raise_full();
    }
    d->items[d->i_put] = x;
    d->i_put = n;
    if (n == d->i_get) {
        // It was full: the slot just filled is the one that must stay empty,
        // so the oldest item goes.
        d->items[d->i_get] = KR_OBJ_NULL;
        d->i_get = ring_next(d, d->i_get);
    }
}

void deque_extend_from(kr_obj_deque_t *d, kr_obj_t iterable) {
    kr_obj_iter_buf_t buf;
    kr_obj_t it = kr_getiter(iterable, &buf);
    for (kr_obj_t x; (x = kr_iternext(it)) != KR_OBJ_STOP_ITERATION;) {
        deque_push_back(d, x);
    }
}

kr_obj_t deque_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 2, 3, false);
    kr_int_t maxlen = kr_obj_get_int(args[1]);
    // The ring has one word more than maxlen; both must fit in a size.
    if (maxlen < 0 || kr_uint_t(maxlen) >= SIZE_MAX / sizeof(kr_obj_t)) {
        kr_raise_type(&kr_type_ValueError);
    }
    kr_obj_deque_t *d = kr_obj_malloc<kr_obj_deque_t>(type);
    d->alloc = size_t(maxlen) + 1;
    d->items = m_new<kr_obj_t>(d->alloc);
    if (n_args == 3) {
        d->flags = uint32_t(kr_obj_get_int(args[2]));
    }
    deque_extend_from(d, args[0]);
    return kr_obj_from_ptr(d);
}

kr_obj_t deque_unary_op(kr_unary_op_t op, kr_obj_t self_in) {
    const kr_obj_deque_t *d = as_deque(self_in);
    switch (op) {
        case KR_UNARY_OP_BOOL:
            return kr_obj_new_bool(d->i_get != d->i_put);
        case KR_UNARY_OP_LEN:
            return kr_obj_new_small_int(kr_int_t(deque_len(d)));
        default:
            return KR_OBJ_NULL;
    }
}

kr_obj_t deque_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    if (value == KR_OBJ_NULL) {
        return KR_OBJ_NULL; // deletion unsupported: TypeError from the runtime
    }
    kr_obj_deque_t *d = as_deque(self_in);
    if (!kr_obj_is_int(index)) {
        kr_raise_TypeError(KR_ERROR_TEXT("deque indices must be integers"));
    }
    size_t i = kr_get_index(&kr_type_deque, deque_len(d), index, false);
    i += d->i_get;
    if (i >= d->alloc) {
        i -= d->alloc;
    }
    if (value == KR_OBJ_SENTINEL) {
        return d->items[i];
    }
    d->items[i] = value;
    return kr_const_none;
}

struct deque_it_t {
    kr_obj_base_t base;
    kr_iternext_fun_t iternext;
    kr_obj_t deque; // the native deque record
    size_t cur;     // ring index
};
static_assert(sizeof(deque_it_t) <= sizeof(kr_obj_iter_buf_t));

// Follows the deque as it is now: an item added behind the cursor is seen,
// and a cursor overtaken by pops is clamped back inside the live items.
kr_obj_t deque_it_next(kr_obj_t self_in) {
    deque_it_t *it = kr_obj_to_ptr<deque_it_t>(self_in);
    const kr_obj_deque_t *d = kr_obj_to_ptr<const kr_obj_deque_t>(it->deque);
    if (it->cur == d->i_put) {
        return KR_OBJ_STOP_ITERATION;
    }
    kr_obj_t v = d->items[it->cur];
    if (v == KR_OBJ_NULL) {
        // The slot was emptied by a pop: the walk has left the live items.
        it->cur = d->i_put;
        return KR_OBJ_STOP_ITERATION;
    }
    it->cur = ring_next(d, it->cur);
    return v;
}

kr_obj_t deque_getiter(kr_obj_t self_in, kr_obj_iter_buf_t *iter_buf) {
    kr_obj_deque_t *d = as_deque(self_in);
    void *room = iter_buf != nullptr ? static_cast<void *>(iter_buf) : kr_obj_malloc<kr_obj_iter_buf_t>(nullptr);
    deque_it_t *it = static_cast<deque_it_t *>(room);
    it->base.type = &kr_type_polymorph_iter;
    it->iternext = deque_it_next;
    it->deque = kr_obj_from_ptr(d);
    it->cur = d->i_get;
    return kr_obj_from_ptr(it);
}

kr_obj_t deque_append(kr_obj_t self_in, kr_obj_t x) {
    deque_push_back(as_deque(self_in), x);
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, deque_append);

kr_obj_t deque_appendleft(kr_obj_t self_in, kr_obj_t x) {
    kr_obj_deque_t *d = as_deque(self_in);
    size_t g = ring_prev(d, d->i_get);
    if (g == d->i_put && (d->flags & FLAG_CHECK_OVERFLOW)) {
        raise_full();
    }
    d->i_get = g;
    d->items[g] = x;
    if (g == d->i_put) {
        // It was full: the newest item goes.
        d->i_put = ring_prev(d, d->i_put);
        d->items[d->i_put] = KR_OBJ_NULL;
    }
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);

kr_obj_t deque_extend(kr_obj_t self_in, kr_obj_t iterable) {
    deque_extend_from(as_deque(self_in), iterable);
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);

kr_obj_t deque_pop(kr_obj_t self_in) {
    kr_obj_deque_t *d = as_deque(self_in);
    if (d->i_get == d->i_put) {
        raise_empty();
    }
    d->i_put = ring_prev(d, d->i_put);
    kr_obj_t v = d->items[d->i_put];
    d->items[d->i_put] = KR_OBJ_NULL;
    return v;
}
KR_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

kr_obj_t deque_popleft(kr_obj_t self_in) {
    kr_obj_deque_t *d = as_deque(self_in);
    if (d->i_get == d->i_put) {
        raise_empty();
    }
    kr_obj_t v = d->items[d->i_get];
    d->items[d->i_get] = KR_OBJ_NULL;
    d->i_get = ring_next(d, d->i_get);
    return v;
}
KR_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

constinit const kr_rom_map_elem_t deque_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR_append), KR_ROM_PTR(&deque_append_obj)},
    {KR_ROM_QSTR(KR_QSTR_appendleft), KR_ROM_PTR(&deque_appendleft_obj)},
    {KR_ROM_QSTR(KR_QSTR_extend), KR_ROM_PTR(&deque_extend_obj)},
    {KR_ROM_QSTR(KR_QSTR_pop), KR_ROM_PTR(&deque_pop_obj)},
    {KR_ROM_QSTR(KR_QSTR_popleft), KR_ROM_PTR(&deque_popleft_obj)},
};
constinit const kr_obj_dict_t deque_locals = KR_CONST_DICT(deque_locals_table);

} // namespace

constinit const kr_obj_type_t kr_type_deque = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_deque,
    KR_TYPE_SLOTS(deque_make_new, deque_unary_op, deque_subscr, kr_getiter_fun_t(deque_getiter), &deque_locals)};
