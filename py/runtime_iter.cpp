// The iteration protocol, one step of `yield from` delegation, and sequence
// unpacking.
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objiterators.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/stackctrl.h"
#include "py/state.h"

// ---------------------------------------------------------------------------
// Polymorphic iterators: the record carries its own step function.
// ---------------------------------------------------------------------------
namespace {

// Turns objects into iterators and steps them, whether they are native types, generators or Python
// classes. kr_getiter picks or builds the iterator, and kr_iternext then gives one value per call
// until it returns the KR_OBJ_STOP_ITERATION sentinel. The value that goes with the end travels
// separately, in the thread's stop_iteration_arg, so it must be read before another step
// overwrites it. kr_resume translates the same steps into the return kinds of a generator, and the
// unpacking functions drive them to fill an array in reverse order.
kr_obj_t polymorph_it_next(kr_obj_t self_in) {
    return kr_obj_to_ptr<kr_obj_polymorph_iter_t>(self_in)->next(self_in);
}

} // namespace

constinit const kr_obj_type_t kr_type_polymorph_iter = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_iterator, KR_TYPE_SLOTS(polymorph_it_next)};

// Builds the iterator in the caller's buffer if there is one, and otherwise on the heap. In the
// first case the iterator is valid only as long as that buffer.
kr_obj_t kr_obj_new_polymorph_iter(kr_iternext_fun_t next, kr_obj_t obj, kr_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(kr_obj_polymorph_iter_t) <= sizeof(kr_obj_iter_buf_t));
    void *room = iter_buf != nullptr ? static_cast<void *>(iter_buf) : kr_obj_malloc<kr_obj_iter_buf_t>(nullptr);
    kr_obj_polymorph_iter_t *it = static_cast<kr_obj_polymorph_iter_t *>(room);
    it->base.type = &kr_type_polymorph_iter;
    it->next = next;
    it->obj = obj;
    it->index = kr_obj_new_small_int(0);
    return kr_obj_from_ptr(it);
}

// ---------------------------------------------------------------------------
// Iteration.
// ---------------------------------------------------------------------------
namespace {

constexpr uint16_t ITER_FLAGS = KR_TYPE_FLAG_ITER_NEXT | KR_TYPE_FLAG_ITER_PAIR;

// The next function of a native iterator type, or null.
kr_iternext_fun_t native_next(const kr_obj_type_t *type) {
    // The slot's meaning depends on both bits: with neither, it isn't a next function and the type
    // is no native iterator; with ITER_PAIR alone, it points to a pair of functions; otherwise it
    // is the next function itself.
    uint16_t f = type->flags & ITER_FLAGS;
    if (f == 0 || !KR_TYPE_HAS_SLOT(type, iter)) {
        return nullptr;
    }
    if (f == KR_TYPE_FLAG_ITER_PAIR) {
        return KR_TYPE_GET_SLOT_AS(type, iter, iter_pair)->iternext;
    }
    // ITER_NEXT, and streams, whose slot is their line reader.
    return KR_TYPE_GET_SLOT_AS(type, iter, iternext);
}

kr_obj_t python_next(kr_obj_t o) {
    kr_obj_t dest[2];
    kr_load_method_maybe(o, KR_QSTR___next__, dest);
    // A null first element means the method wasn't found; otherwise dest holds what the call below
    // needs.
    if (dest[0] == KR_OBJ_NULL) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("'%q' object isn't an iterator"), kr_obj_get_type_qstr(o));
    }
    return kr_call_method_n_kw(0, 0, dest);
}

} // namespace

namespace {

// The next value of a generator, as its next function gives it, without
// the hops through it (the resumption checks the machine stack itself).
inline bool is_generator(kr_obj_t o) {
    // The tests run in this order because the type may be read only from a real, non-null object
    // pointer.
    return kr_obj_is_obj(o) && o != KR_OBJ_NULL &&
           kr_obj_to_ptr<kr_obj_base_t>(o)->type == &kr_type_gen_instance;
}

kr_obj_t generator_next(kr_obj_t gen) {
    kr_state_ctx.thread.stop_iteration_arg = KR_OBJ_NULL;
    kr_obj_t v;
    // Resuming with None and no exception is a plain next(). A yield gives the value, an exception
    // is raised here, and a return becomes the sentinel. A returned None is recorded as null,
    // meaning no value, and kr_resume turns that back into None.
    switch (kr_obj_gen_resume(gen, kr_const_none, KR_OBJ_NULL, &v)) {
    case KR_VM_RETURN_YIELD:
        return v;
    case KR_VM_RETURN_EXCEPTION:
        kr_raise_obj(v);
    default:
        return kr_make_stop_iteration(v == kr_const_none ? KR_OBJ_NULL : v);
    }
}

} // namespace

kr_obj_t kr_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf) {
    const kr_obj_type_t *type = kr_obj_get_type(o);
    // The comparison is exact, so subclasses, which may define their own iteration, take the
    // general path below.
    if ((type == &kr_type_list || type == &kr_type_tuple) && iter_buf != nullptr) {
        // What the list's and the tuple's iter slots build, built here (most
        // for loops run over them, with the interpreter's buffer).
        kr_obj_polymorph_iter_t *it = reinterpret_cast<kr_obj_polymorph_iter_t *>(iter_buf);
        it->base.type = &kr_type_polymorph_iter;
        it->next = type == &kr_type_list ? kr_obj_list_it_next : kr_obj_tuple_it_next;
        it->obj = o;
        it->index = kr_obj_new_small_int(0);
        return kr_obj_from_ptr(it);
    }
    // Such an object is its own iterator, and the buffer stays unused.
    if (type->flags & KR_TYPE_FLAG_ITER_NEXT) {
        return o;
    }
    if (KR_TYPE_HAS_SLOT(type, iter)) {
        kr_getiter_fun_t getiter = (type->flags & KR_TYPE_FLAG_ITER_PAIR)
                                       ? KR_TYPE_GET_SLOT_AS(type, iter, iter_pair)->getiter
                                       : KR_TYPE_GET_SLOT_AS(type, iter, getiter);
        // Native getiter functions are given a buffer in any case; for a Python class a null one
        // is passed on as it is.
        if (iter_buf == nullptr && !(type->flags & KR_TYPE_FLAG_PY_CLASS)) {
            iter_buf = kr_obj_malloc<kr_obj_iter_buf_t>(nullptr);
        }
        kr_obj_t it = getiter(o, iter_buf);
        // Null means that the slot found no way to iterate, so the search goes on with
        // __getitem__.
        if (it != KR_OBJ_NULL) {
            return it;
        }
    }
    kr_obj_t dest[2];
    kr_load_method_maybe(o, KR_QSTR___getitem__, dest);
    if (dest[0] != KR_OBJ_NULL) {
        return (type->flags & KR_TYPE_FLAG_PY_CLASS) ? kr_obj_new_getitem_iter(dest, iter_buf) : kr_obj_generic_subscript_getiter(o, iter_buf);
    }
    kr_raise_TypeError_varg(KR_ERROR_TEXT("'%q' object isn't iterable"), qstr(type->name));
}

// Unlike kr_iternext, this lets a StopIteration raised by a Python __next__ pass through as an
// exception. Callers must therefore expect the end in either form: the sentinel or the exception.
kr_obj_t kr_iternext_allow_raise(kr_obj_t o) {
    if (is_generator(o)) {
        return generator_next(o);
    }
    kr_iternext_fun_t next = native_next(kr_obj_get_type(o));
    if (next != nullptr) {
        kr_state_ctx.thread.stop_iteration_arg = KR_OBJ_NULL;
        return next(o);
    }
    return python_next(o);
}

namespace {

// The next value from a Python __next__, with StopIteration caught: apart
// from kr_iternext, so that the handler buffer and the values kept across
// it cost the generator and native paths nothing.
__attribute__((noinline)) kr_obj_t python_next_caught(kr_obj_t o) {
    nlr_buf_t nlr;
    // Zero is the first, direct return; control comes back with a nonzero result if python_next
    // raises. On success the buffer must be popped before returning, because it lives in this
    // frame.
    if (nlr_push(&nlr) == 0) {
        kr_obj_t v = python_next(o);
        nlr_pop();
        return v;
    }
    kr_obj_t exc = kr_obj_from_ptr(nlr.ret_val);
    // Only StopIteration becomes the sentinel, with its value kept for the caller; other
    // exceptions are raised again.
    if (kr_obj_exception_match(exc, kr_obj_from_ptr(&kr_type_StopIteration))) {
        kr_state_ctx.thread.stop_iteration_arg = kr_obj_exception_get_value(exc);
        return KR_OBJ_STOP_ITERATION;
    }
    kr_raise_obj(exc);
}

} // namespace

kr_obj_t kr_iternext(kr_obj_t o) {
    if (is_generator(o)) {
        return generator_next(o);
    }
    // Native and Python next functions may recurse, so the stack is checked before entering them.
    kr_cstack_check();
    kr_iternext_fun_t next = native_next(kr_obj_get_type(o));
    if (next != nullptr) {
        kr_state_ctx.thread.stop_iteration_arg = KR_OBJ_NULL;
        return next(o);
    }
    return python_next_caught(o);
}

// Lets native code signal the end without raising. A null value means that none was given.
kr_obj_t kr_make_stop_iteration(kr_obj_t value) {
    kr_state_ctx.thread.stop_iteration_arg = value;
    return KR_OBJ_STOP_ITERATION;
}

// ---------------------------------------------------------------------------
// Delegation.
// ---------------------------------------------------------------------------
kr_vm_return_kind_t kr_resume(kr_obj_t self_in, kr_obj_t send_value, kr_obj_t throw_value, kr_obj_t *ret_val) {
    // The arguments select the operation: a send_value of None asks for the next value, another
    // non-null one is sent, and a null one leaves throw_value to be thrown in. Exceptions raised
    // by the methods called below, StopIteration included, aren't caught here but go to the
    // caller's handler.
    const kr_obj_type_t *type = kr_obj_get_type(self_in);
    if (type == &kr_type_gen_instance || type == &kr_type_coro_instance) {
        return kr_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }
    kr_iternext_fun_t next = native_next(type);
    // A native next function can't receive a value, so any other send goes through the send
    // method.
    if (next != nullptr && send_value == kr_const_none) {
        kr_state_ctx.thread.stop_iteration_arg = KR_OBJ_NULL;
        kr_obj_t v = next(self_in);
        if (v != KR_OBJ_STOP_ITERATION) {
            *ret_val = v;
            return KR_VM_RETURN_YIELD;
        }
        // The end of the inner iterator is a normal return whose result is the recorded value, or
        // None if there is none.
        kr_obj_t arg = kr_state_ctx.thread.stop_iteration_arg;
        *ret_val = arg != KR_OBJ_NULL ? arg : kr_const_none;
        return KR_VM_RETURN_NORMAL;
    }
    // Room for the looked-up method, its self and one argument.
    kr_obj_t dest[3];
    if (send_value == kr_const_none) {
        kr_load_method_maybe(self_in, KR_QSTR___next__, dest);
        if (dest[0] != KR_OBJ_NULL) {
            *ret_val = kr_call_method_n_kw(0, 0, dest);
            return KR_VM_RETURN_YIELD;
        }
    } else if (send_value != KR_OBJ_NULL) {
        kr_load_method(self_in, KR_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = kr_call_method_n_kw(1, 0, dest);
        return KR_VM_RETURN_YIELD;
    }
    if (throw_value != KR_OBJ_NULL) {
        // GeneratorExit asks the delegate to close, which ends the delegation, so the result is a
        // normal return and not a yield.
        if (kr_obj_exception_match(throw_value, kr_obj_from_ptr(&kr_type_GeneratorExit))) {
            kr_load_method_maybe(self_in, KR_QSTR_close, dest);
            if (dest[0] != KR_OBJ_NULL) {
                *ret_val = kr_call_method_n_kw(0, 0, dest);
                return KR_VM_RETURN_NORMAL;
            }
        } else {
            kr_load_method_maybe(self_in, KR_QSTR_throw, dest);
            if (dest[0] != KR_OBJ_NULL) {
                dest[2] = throw_value;
                *ret_val = kr_call_method_n_kw(1, 0, dest);
                return KR_VM_RETURN_YIELD;
            }
        }
        // Reached when the delegate has no method to take the exception. It is then handed back in
        // ret_val for the caller to raise, with StopIteration replaced so that it can't pass for
        // an ordinary end.
        if (kr_obj_exception_match(throw_value, kr_obj_from_ptr(&kr_type_StopIteration))) {
            *ret_val = kr_obj_new_exception_msg(&kr_type_RuntimeError, KR_ERROR_TEXT("generator raised StopIteration"));
        } else {
            *ret_val = kr_make_raise_obj(throw_value);
        }
        return KR_VM_RETURN_EXCEPTION;
    }
    kr_raise_TypeError_varg(KR_ERROR_TEXT("'%q' object isn't an iterator"), qstr(type->name));
}

// ---------------------------------------------------------------------------
// Unpacking.
// ---------------------------------------------------------------------------
namespace {

[[noreturn]] void need_more_values(size_t n) {
    kr_raise_ValueError_varg(KR_ERROR_TEXT("need more than %d values to unpack"), int(n));
}

[[noreturn]] void too_many_values(size_t n) {
    kr_raise_ValueError_varg(KR_ERROR_TEXT("too many values to unpack (expected %d)"), int(n));
}

// Exact types only: a subclass may iterate differently from its stored items, so it goes through
// kr_getiter.
bool is_tuple_or_list(kr_obj_t o) {
    return kr_obj_is_exact_type(o, &kr_type_tuple) || kr_obj_is_exact_type(o, &kr_type_list);
}

} // namespace

void kr_unpack_sequence(kr_obj_t seq, size_t num, kr_obj_t *items) {
    if (is_tuple_or_list(seq)) {
        size_t len;
        kr_obj_t *src;
        kr_obj_get_array(seq, &len, &src);
        if (len < num) {
            need_more_values(len);
        }
        if (len > num) {
            too_many_values(num);
        }
        for (size_t i = 0; i < num; ++i) {
            // The order is reversed: unpacking [a, b, c] with num 3 gives items c, b, a.
            items[i] = src[num - 1 - i];
        }
        return;
    }
    kr_obj_iter_buf_t buf;
    kr_obj_t it = kr_getiter(seq, &buf);
    for (size_t i = 0; i < num; ++i) {
        kr_obj_t v = kr_iternext(it);
        if (v == KR_OBJ_STOP_ITERATION) {
            // Here i is the number of values received so far.
            need_more_values(i);
        }
        items[num - 1 - i] = v;
    }
    // One more step is needed to prove that the iterator is exhausted, so a surplus value is
    // consumed before the error.
    if (kr_iternext(it) != KR_OBJ_STOP_ITERATION) {
        too_many_values(num);
    }
}

void kr_unpack_ex(kr_obj_t seq, size_t num_in, kr_obj_t *items) {
    // The low byte counts the targets before the starred one and the next byte those after it. For
    // a, b, *c, d, num_in is 0x0102: two left and one right. In all, num_left + num_right + 1
    // items are written.
    const size_t num_left = num_in & 0xff;
    const size_t num_right = (num_in >> 8) & 0xff;
    if (is_tuple_or_list(seq)) {
        size_t len;
        kr_obj_t *src;
        kr_obj_get_array(seq, &len, &src);
        if (len < num_left + num_right) {
            need_more_values(len);
        }
        // Again last target first. With [1, 2, 3, 4, 5], two left and one right, items becomes 5,
        // [3, 4], 2, 1.
        for (size_t i = 0; i < num_right; ++i) {
            items[i] = src[len - 1 - i];
        }
        items[num_right] = kr_obj_new_list(len - num_left - num_right, src + num_left);
        for (size_t i = 0; i < num_left; ++i) {
            items[num_right + 1 + i] = src[num_left - 1 - i];
        }
        return;
    }
    kr_obj_iter_buf_t buf;
    kr_obj_t it = kr_getiter(seq, &buf);
    for (size_t i = 0; i < num_left; ++i) {
        kr_obj_t v = kr_iternext(it);
        if (v == KR_OBJ_STOP_ITERATION) {
            need_more_values(i);
        }
        // The first value goes to the highest index, which is 3 for two left and one right.
        items[num_left + num_right - i] = v;
    }
    kr_obj_t rest = kr_obj_new_list(0, nullptr);
    // Which values belong to the right-hand targets is known only at the end, so everything left
    // is collected first.
    for (kr_obj_t v; (v = kr_iternext(it)) != KR_OBJ_STOP_ITERATION;) {
        kr_obj_list_append(rest, v);
    }
    kr_obj_list_t *l = kr_obj_to_ptr<kr_obj_list_t>(rest);
    if (l->len < num_right) {
        need_more_values(num_left + l->len);
    }
    items[num_right] = rest;
    for (size_t i = 0; i < num_right; ++i) {
        // Must run before the list is shortened, as it counts back from the full length. If rest
        // is [3, 4, 5] with one right target, items[0] gets 5.
        items[num_right - 1 - i] = l->items[l->len - num_right + i];
    }
    for (size_t i = 0; i < num_right; ++i) {
        // Takes the right-hand values off the list and nulls their slots, so the unused tail keeps
        // no references to them.
        l->items[--l->len] = KR_OBJ_NULL;
    }
}
