// The general object operations: type of a handle, printing, truth,
// equality, length, subscripting, number coercions, indices, ids, buffers
// and protocols. Everything here dispatches through type slots; the cheap
// cases (identity, small ints, strings) are settled before any slot call.
#include "py/obj.h"

#include <cstring>

#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

// Console output and background work belong to the supervisor; a program
// without it (the unit tests of this layer) prints on the console and has
// no background work.
extern const kr_print_t kr_sys_stdout_print __attribute__((weak));
// Weak: the address is null when nothing defines the function, so each call has to be guarded by a
// test of that address.
void background_callback_run_all() __attribute__((weak));

// ---------------------------------------------------------------------------
// Type of a handle.
// ---------------------------------------------------------------------------
namespace {

// The bytes of a qstr word or a str record, read in place.
inline const byte *str_bytes(kr_obj_t o, size_t *len) {
    // Callers must already know that o is a string: any word that isn't a qstr is followed as a
    // pointer to a str record, without a check.
    if (kr_obj_is_qstr(o)) {
        return qstr_data(kr_obj_qstr_value(o), len);
    }
    const kr_obj_str_t *s = kr_obj_to_ptr<const kr_obj_str_t>(o);
    *len = s->len;
    return s->data;
}

// Equality of two strings by their bytes; two qstr words compare by number.
bool str_equal(kr_obj_t a, kr_obj_t b) {
    // Interning gives each text one number, so two qstr words can be told apart without reading
    // their bytes.
    if (kr_obj_is_qstr(a) && kr_obj_is_qstr(b)) {
        return a == b;
    }
    // A qstr and a record, or two separate records, may hold the same text, so identity proves
    // nothing here and the bytes decide.
    size_t la, lb;
    const byte *da = str_bytes(a, &la);
    const byte *db = str_bytes(b, &lb);
    // Comparing the lengths first also keeps memcmp inside both strings.
    return la == lb && std::memcmp(da, db, la) == 0;
}

// A small int or a qstr word.
inline bool decided_by_word(kr_obj_t o) { return kr_obj_is_small_int(o) || kr_obj_is_qstr(o); }

} // namespace

// Small ints and floats must be ruled out first, since their payload can put anything in bits 3
// and 4. Of the rest, None (0x0e) gives 1, while False (0x1e) and True (0x3e) both give 3. A qstr
// word ends in 0110, so bit 3 is clear and bit 4 is the lowest bit of its number: it gives 0 or 2,
// and both fall to the default.
const kr_obj_type_t *kr_obj_get_type_of_word(kr_obj_t o) {
    if (kr_obj_is_small_int(o)) {
        return &kr_type_int;
    }
    if (kr_obj_is_float(o)) {
        return &kr_type_float;
    }
    // qstr words and immediates: bits 3 and 4 pick str, NoneType, str, bool.
    switch ((o >> 3) & 3) {
    case 1:
        return &kr_type_NoneType;
    case 3:
        return &kr_type_bool;
    default:
        return &kr_type_str;
    }
}

qstr kr_obj_get_type_qstr(kr_obj_t o) { return kr_obj_get_type(o)->name; }

const char *kr_obj_get_type_str(kr_obj_t o) { return qstr_str(kr_obj_get_type_qstr(o)); }

// ---------------------------------------------------------------------------
// Printing.
// ---------------------------------------------------------------------------
void kr_obj_print_helper(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    // A print slot that prints its items through this function turns nesting depth into machine
    // stack depth, so the stack is checked on each entry.
    kr_cstack_check();
    // Runs once per printed object, so background work goes on during a long print. It comes
    // before the pending-exception test so that an exception set by this work is noticed in the
    // same call.
    if (background_callback_run_all != nullptr) {
        background_callback_run_all();
    }
    // The exception is neither raised nor cleared here; it stays pending, and the output is just
    // cut short.
    if (kr_state_ctx.thread.kr_pending_exception != KR_OBJ_NULL) {
        // Ctrl-C stops the printing of a huge structure at once.
        return;
    }
    // Has to come before the type lookup, which would treat 0 as a record address and read its
    // type from there.
    if (o == KR_OBJ_NULL) {
        kr_print_str(print, "(nil)");
        return;
    }
    const kr_obj_type_t *type = kr_obj_get_type(o);
    // Only types flagged for JSON may print in that form; the error is raised before this object
    // writes anything.
    if (kind == PRINT_JSON && !(type->flags & KR_TYPE_FLAG_JSON)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("can't convert %q to %q"), qstr(type->name), qstr(KR_QSTR_json));
    }
    if (KR_TYPE_HAS_SLOT(type, print)) {
        KR_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        kr_printf(print, "<%q>", qstr(type->name));
    }
}

void kr_obj_print(kr_obj_t o, kr_print_kind_t kind) {
    // Tests the address of the weak object, not its contents: null means no supervisor console is
    // linked in.
    kr_obj_print_helper(&kr_sys_stdout_print != nullptr ? &kr_sys_stdout_print : &kr_plat_print, o, kind);
}

// ---------------------------------------------------------------------------
// Truth and equality.
// ---------------------------------------------------------------------------
bool kr_obj_is_true(kr_obj_t o) {
    if (o == kr_const_false || o == kr_const_none) {
        return false;
    }
    if (o == kr_const_true) {
        return true;
    }
    if (kr_obj_is_small_int(o)) {
        return kr_obj_small_int_value(o) != 0;
    }
    const kr_obj_type_t *type = kr_obj_get_type(o);
    if (KR_TYPE_HAS_SLOT(type, unary_op)) {
        kr_obj_t result = KR_TYPE_GET_SLOT(type, unary_op)(KR_UNARY_OP_BOOL, o);
        if (result != KR_OBJ_NULL) {
            // The BOOL operation must answer with the bool words themselves; a small int 1
            // returned here would read as false.
            return result == kr_const_true;
        }
    }
    kr_obj_t len = kr_obj_len_maybe(o);
    // The length must be a small int, since its value is decoded without a check.
    return len == KR_OBJ_NULL || kr_obj_small_int_value(len) != 0;
}

bool kr_obj_is_callable(kr_obj_t o) {
    const kr_obj_type_t *type = kr_obj_get_type(o);
    if (!KR_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    // For an instance of a Python class the presence of the call slot doesn't settle the matter,
    // so the instance itself is asked.
    if (type->flags & KR_TYPE_FLAG_PY_CLASS) {
        return kr_obj_instance_is_callable(o);
    }
    return true;
}

namespace {

// Kept out of line so that the word-only path of kr_obj_equal_not_equal doesn't pay for this
// frame. Settles identity, string pairs and small int pairs first, then asks the type of each
// operand in turn, and falls back to identity when neither answers.
__attribute__((noinline)) kr_obj_t equal_not_equal_general(kr_binary_op_t op, kr_obj_t o1, kr_obj_t o2) {
    // The answers for "the operands are equal" and "they differ", already swapped for !=, so the
    // steps below need only reason about equality.
    const kr_obj_t positive = op == KR_BINARY_OP_EQUAL ? kr_const_true : kr_const_false;
    const kr_obj_t negative = op == KR_BINARY_OP_EQUAL ? kr_const_false : kr_const_true;

    // Identity proves equality unless the type is flagged as not reflexive (x == x may be false,
    // as for a NaN); such a pair goes on to the type's slot. The small int test comes first to
    // save the type lookup.
    if (o1 == o2 && (kr_obj_is_small_int(o1) || !(kr_obj_get_type(o1)->flags & KR_TYPE_FLAG_EQ_NOT_REFLEXIVE))) {
        return positive;
    }

    bool skip_first_pass = false;
    if (kr_obj_is_str(o1)) {
        if (kr_obj_is_str(o2)) {
            return str_equal(o1, o2) ? positive : negative;
        }
        // A string on the left has nothing to say about another type, so only the right operand's
        // type is asked.
        skip_first_pass = true;
    } else if (kr_obj_is_small_int(o1)) {
        if (kr_obj_is_small_int(o2)) {
            return negative; // different words, so different values
        }
        // Only the right operand can know how to compare itself with a small int: for 1 == x, the
        // slot of x's type is called with (x, 1).
        skip_first_pass = true;
    }

    // Pass 0 asks the type of o1 with (o1, o2); pass 1 asks the type of o2 with the operands
    // swapped.
    for (int pass = skip_first_pass ? 1 : 0; pass < 2; ++pass) {
        kr_obj_t a = pass == 0 ? o1 : o2;
        kr_obj_t b = pass == 0 ? o2 : o1;
        const kr_obj_type_t *type = kr_obj_get_type(a);
        if (!KR_TYPE_HAS_SLOT(type, binary_op)) {
            continue;
        }
        // Without this flag a slot is only handed operands of its own exact type, so it may read b
        // as its own record unchecked.
        if (!(type->flags & KR_TYPE_FLAG_EQ_OTHER_TYPES) && kr_obj_get_type(b) != type) {
            continue;
        }
        kr_binary_op_fun_t binary_op = KR_TYPE_GET_SLOT(type, binary_op);
        // A flagged type is asked for != directly; if it returns null, the == below is tried and
        // inverted instead.
        if (op == KR_BINARY_OP_NOT_EQUAL && (type->flags & KR_TYPE_FLAG_EQ_HAS_NE)) {
            kr_obj_t r = binary_op(KR_BINARY_OP_NOT_EQUAL, a, b);
            if (r != KR_OBJ_NULL) {
                return r;
            }
        }
        kr_obj_t r = binary_op(KR_BINARY_OP_EQUAL, a, b);
        if (r != KR_OBJ_NULL) {
            // For == the slot's result goes back as it is and need not be a bool. For != its truth
            // is inverted: a true r gives positive, which is False here.
            if (op == KR_BINARY_OP_EQUAL) {
                return r;
            }
            return kr_obj_is_true(r) ? positive : negative;
        }
    }
    // No slot answered, so objects are equal only to themselves.
    return o1 == o2 ? positive : negative;
}

} // namespace

kr_obj_t kr_obj_equal_not_equal(kr_binary_op_t op, kr_obj_t o1, kr_obj_t o2) {
    // Small ints and qstrs are equal exactly when their words are (a qstr is
    // never equal to a number), decided without the general path's frame.
    if (decided_by_word(o1) && decided_by_word(o2)) {
        // For 3 != 4 the words differ (false) and op isn't EQUAL (false); the two sides agree, so
        // the result is True. For 3 == 4 they disagree, giving False.
        return kr_obj_new_bool((o1 == o2) == (op == KR_BINARY_OP_EQUAL));
    }
    return equal_not_equal_general(op, o1, o2);
}

bool kr_obj_equal(kr_obj_t o1, kr_obj_t o2) {
    // The comparison may return any object a slot chose, so its truth is taken rather than
    // comparing it with True.
    return kr_obj_is_true(kr_obj_equal_not_equal(KR_BINARY_OP_EQUAL, o1, o2));
}

// ---------------------------------------------------------------------------
// Length and subscripting.
// ---------------------------------------------------------------------------
kr_obj_t kr_obj_len_maybe(kr_obj_t o) {
    // Null passes the pointer test because its low bits are clear, so it has to be excluded before
    // the type is read.
    if (kr_obj_is_obj(o) && o != KR_OBJ_NULL) {
        // The lengths kept in the record, read without the type's slot.
        const kr_obj_type_t *t = kr_obj_to_ptr<kr_obj_base_t>(o)->type;
        // Exact type compares: a type derived from list, tuple or bytes has its own type record
        // and goes through the slot below.
        if (t == &kr_type_list) {
            return kr_obj_new_small_int(kr_int_t(kr_obj_to_ptr<kr_obj_list_t>(o)->len));
        }
        if (t == &kr_type_tuple) {
            return kr_obj_new_small_int(kr_int_t(kr_obj_to_ptr<kr_obj_tuple_t>(o)->len));
        }
        if (t == &kr_type_bytes) {
            return kr_obj_new_small_int(kr_obj_to_ptr<kr_obj_str_t>(o)->len);
        }
    }
    const kr_obj_type_t *type = kr_obj_get_type(o);
    if (KR_TYPE_HAS_SLOT(type, unary_op)) {
        // A null from the slot is passed on and means that the object has no length.
        return KR_TYPE_GET_SLOT(type, unary_op)(KR_UNARY_OP_LEN, o);
    }
    return KR_OBJ_NULL;
}

kr_obj_t kr_obj_len(kr_obj_t o) {
    kr_obj_t len = kr_obj_len_maybe(o);
    if (len == KR_OBJ_NULL) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("object of type '%q' has no len()"), kr_obj_get_type_qstr(o));
    }
    return len;
}

kr_obj_t kr_obj_subscr(kr_obj_t base, kr_obj_t index, kr_obj_t value) {
    const kr_obj_type_t *type = kr_obj_get_type(base);
    if (KR_TYPE_HAS_SLOT(type, subscr)) {
        // The slot must return something other than null for a successful store or delete too;
        // null means "not supported" and leads to the errors below.
        kr_obj_t r = KR_TYPE_GET_SLOT(type, subscr)(base, index, value);
        if (r != KR_OBJ_NULL) {
            return r;
        }
    }
    // The value word that selected the operation also selects the message: sentinel for a load,
    // null for a delete, anything else for a store.
    if (value == KR_OBJ_SENTINEL) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("'%q' object isn't subscriptable"), qstr(type->name));
    } else if (value == KR_OBJ_NULL) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("'%q' object doesn't support item deletion"), qstr(type->name));
    } else {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("'%q' object doesn't support item assignment"), qstr(type->name));
    }
}

// ---------------------------------------------------------------------------
// Number coercions.
// ---------------------------------------------------------------------------
bool kr_obj_get_int_maybe(kr_obj_t o, kr_int_t *value) {
    if (o == kr_const_false) {
        *value = 0;
        return true;
    }
    if (o == kr_const_true) {
        *value = 1;
        return true;
    }
    if (kr_obj_is_small_int(o)) {
        *value = kr_obj_small_int_value(o);
        return true;
    }
    if (kr_obj_is_exact_type(o, &kr_type_int)) {
        *value = kr_obj_int_get_checked(o);
        return true;
    }
    // Other types may offer a conversion. Only a small int or an int record is accepted as its
    // result; even a bool is refused.
    kr_obj_t r = kr_unary_op(KR_UNARY_OP_INT_MAYBE, o);
    if (r == KR_OBJ_NULL) {
        return false;
    }
    if (kr_obj_is_small_int(r)) {
        *value = kr_obj_small_int_value(r);
        return true;
    }
    if (kr_obj_is_exact_type(r, &kr_type_int)) {
        *value = kr_obj_int_get_checked(r);
        return true;
    }
    return false;
}

kr_int_t kr_obj_get_int(kr_obj_t o) {
    kr_int_t value;
    if (!kr_obj_get_int_maybe(o, &value)) {
        kr_raise_TypeError_int_conversion(o);
    }
    return value;
}

kr_int_t kr_obj_get_int_truncated(kr_obj_t o) {
    if (kr_obj_is_small_int(o)) {
        return kr_obj_small_int_value(o);
    }
    // Truncation applies to int records only; bools and types with a conversion take the ordinary
    // path below.
    if (kr_obj_is_exact_type(o, &kr_type_int)) {
        return kr_obj_int_get_truncated(o);
    }
    return kr_obj_get_int(o);
}

// On failure *value is left unwritten. A small int can have more bits than a single-precision
// float holds, so large ones are rounded: 16777217 becomes 16777216.
bool kr_obj_get_float_maybe(kr_obj_t o, kr_float_t *value) {
    if (o == kr_const_false) {
        *value = 0.0f;
    } else if (o == kr_const_true) {
        *value = 1.0f;
    } else if (kr_obj_is_small_int(o)) {
        *value = kr_float_t(kr_obj_small_int_value(o));
    } else if (kr_obj_is_exact_type(o, &kr_type_int)) {
        *value = kr_obj_int_as_float(o);
    } else if (kr_obj_is_float(o)) {
        *value = kr_obj_float_get(o);
    } else {
        kr_obj_t r = kr_unary_op(KR_UNARY_OP_FLOAT_MAYBE, o);
        // The conversion must yield a float word; an int result counts as failure.
        if (r == KR_OBJ_NULL || !kr_obj_is_float(r)) {
            return false;
        }
        *value = kr_obj_float_get(r);
    }
    return true;
}

kr_float_t kr_obj_get_float(kr_obj_t o) {
    kr_float_t value;
    if (!kr_obj_get_float_maybe(o, &value)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("can't convert %q to %q"), kr_obj_get_type_qstr(o), qstr(KR_QSTR_float));
    }
    return value;
}

bool kr_obj_get_complex_maybe(kr_obj_t o, kr_float_t *real, kr_float_t *imag) {
    // Everything that converts to float is taken as a real number with a zero imaginary part, so
    // the complex conversion is tried only after this fails.
    if (kr_obj_get_float_maybe(o, real)) {
        *imag = 0.0f;
        return true;
    }
    kr_obj_t c = o;
    if (!kr_obj_is_exact_type(c, &kr_type_complex)) {
        c = kr_unary_op(KR_UNARY_OP_COMPLEX_MAYBE, o);
        // Also catches a null result, which kr_obj_is_exact_type rejects.
        if (!kr_obj_is_exact_type(c, &kr_type_complex)) {
            return false;
        }
    }
    const kr_obj_complex_t *z = kr_obj_to_ptr<const kr_obj_complex_t>(c);
    *real = z->real;
    *imag = z->imag;
    return true;
}

void kr_obj_get_complex(kr_obj_t o, kr_float_t *real, kr_float_t *imag) {
    if (!kr_obj_get_complex_maybe(o, real, imag)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("can't convert %q to %q"), kr_obj_get_type_qstr(o), qstr(KR_QSTR_complex));
    }
}

// ---------------------------------------------------------------------------
// Item arrays, indices, ids.
// ---------------------------------------------------------------------------
void kr_obj_get_array(kr_obj_t o, size_t *len, kr_obj_t **items) {
    if (kr_obj_is_obj(o) && o != KR_OBJ_NULL) {
        const kr_obj_type_t *type = kr_obj_get_type(o);
        // A type that shares tuple's getiter function is taken to have tuple's layout, so
        // tuple-like types are accepted without being named here. A type given tuple's getiter
        // must therefore keep len and items where tuple has them.
        if (KR_TYPE_HAS_SLOT(type, iter) && KR_TYPE_HAS_SLOT(&kr_type_tuple, iter) &&
            KR_TYPE_GET_SLOT_AS(type, iter, getiter) == KR_TYPE_GET_SLOT_AS(&kr_type_tuple, iter, getiter)) {
            kr_obj_tuple_t *t = kr_obj_to_ptr<kr_obj_tuple_t>(o);
            *len = t->len;
            *items = t->items;
            return;
        }
        if (type == &kr_type_list) {
            kr_obj_list_t *l = kr_obj_to_ptr<kr_obj_list_t>(o);
            *len = l->len;
            *items = l->items;
            return;
        }
    }
    kr_raise_TypeError_varg(KR_ERROR_TEXT("object '%q' isn't a tuple or list"), kr_obj_get_type_qstr(o));
}

void kr_obj_get_array_fixed_n(kr_obj_t o, size_t len, kr_obj_t **items) {
    size_t actual;
    kr_obj_get_array(o, &actual, items);
    if (actual != len) {
        kr_raise_ValueError_varg(KR_ERROR_TEXT("requested length %d but object has length %d"), int(len), int(actual));
    }
}

// Turns an index into an offset. With len 5, -2 becomes 3. As a plain index, 5 or -6 raises; as a
// slice bound, 9 is clamped to 5 and -9 becomes -4, then 0.
size_t kr_get_index(const kr_obj_type_t *type, size_t len, kr_obj_t index, bool is_slice) {
    kr_int_t i;
    if (kr_obj_is_small_int(index)) {
        i = kr_obj_small_int_value(index);
    } else if (kr_obj_is_exact_type(index, &kr_type_int)) {
        // Beyond the reach of any sequence: out of range, or clamped.
        i = kr_obj_int_sign(index) < 0 ? -KR_SMALL_INT_MAX : KR_SMALL_INT_MAX;
    } else if (!kr_obj_get_int_maybe(index, &i)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("%q indices must be integers, not %s"), qstr(type->name),
                                kr_obj_get_type_str(index));
    }
    const kr_int_t n = kr_int_t(len);
    // The length is added once only, so an index still negative after this lies before the start.
    if (i < 0) {
        i += n;
    }
    if (is_slice) {
        if (i < 0) {
            // A slice bound may equal the length, unlike a plain index, because it marks the end
            // rather than an item.
            i = 0;
        } else if (i > n) {
            i = n;
        }
    } else if (i < 0 || i >= n) {
        kr_raise_IndexError_varg(KR_ERROR_TEXT("%q out of range"), qstr(KR_QSTR_index));
    }
    return size_t(i);
}

kr_obj_t kr_obj_id(kr_obj_t o) {
    if (!kr_obj_is_obj(o)) {
        // Any other word (small int, qstr, immediate, float) reads as a signed number.
        kr_int_t v = kr_int_t(o);
        // The whole word is the number, tag bits included: None gives 14 and the small int 1,
        // stored as 3, gives 3. Words outside the 31-bit range need an int record.
        if (kr_small_int_fits(v)) {
            return kr_obj_new_small_int(v);
        }
        return kr_obj_new_int(v);
    }
    if (o < 0x80000000u) {
        return kr_obj_new_small_int(kr_int_t(o));
    }
    return kr_obj_new_int_from_uint(o);
}

kr_obj_t kr_identity(kr_obj_t o) { return o; }

namespace {

kr_obj_t generic_subscript_iternext(kr_obj_t self_in) {
    kr_obj_polymorph_iter_t *it = kr_obj_to_ptr<kr_obj_polymorph_iter_t>(self_in);
    const kr_obj_type_t *type = kr_obj_get_type(it->obj);
    // Both slots are called without a presence test, so a type using this iterator must supply
    // unary_op with a small int LEN, and subscr.
    kr_obj_t len = KR_TYPE_GET_SLOT(type, unary_op)(KR_UNARY_OP_LEN, it->obj);
    if (kr_obj_small_int_value(it->index) >= kr_obj_small_int_value(len)) {
        return KR_OBJ_STOP_ITERATION;
    }
    kr_obj_t item = KR_TYPE_GET_SLOT(type, subscr)(it->obj, it->index, KR_OBJ_SENTINEL);
    // Advanced only after the load, so if the load raises, the index still points at the same
    // item. A null item equals KR_OBJ_STOP_ITERATION and would end the loop for the caller.
    it->index = kr_obj_new_small_int(kr_obj_small_int_value(it->index) + 1);
    return item;
}

} // namespace

kr_obj_t kr_obj_generic_subscript_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf) {
    // The iterator is laid over the caller's buffer, so it must never grow beyond it.
    static_assert(sizeof(kr_obj_polymorph_iter_t) <= sizeof(kr_obj_iter_buf_t));
    // Allocated with a null type because the real one is set below for both kinds of room. An
    // iterator built in the caller's buffer lives no longer than that buffer.
    void *room = iter_buf != nullptr ? static_cast<void *>(iter_buf) : kr_obj_malloc<kr_obj_iter_buf_t>(nullptr);
    kr_obj_polymorph_iter_t *it = static_cast<kr_obj_polymorph_iter_t *>(room);
    it->base.type = &kr_type_polymorph_iter;
    it->next = generic_subscript_iternext;
    it->obj = o;
    it->index = kr_obj_new_small_int(0);
    return kr_obj_from_ptr(it);
}

// ---------------------------------------------------------------------------
// Buffers and protocols.
// ---------------------------------------------------------------------------
bool kr_get_buffer(kr_obj_t o, kr_buffer_info_t *bufinfo, kr_uint_t flags) {
    const kr_obj_type_t *type = kr_obj_get_type(o);
    // The slot reports success with 0. It is given only the read and write bits; the raise request
    // is handled here.
    if (KR_TYPE_HAS_SLOT(type, buffer) && KR_TYPE_GET_SLOT(type, buffer)(o, bufinfo, flags & KR_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & KR_BUFFER_RAISE_IF_UNSUPPORTED) {
        kr_raise_TypeError(KR_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void kr_get_buffer_raise(kr_obj_t o, kr_buffer_info_t *bufinfo, kr_uint_t flags) {
    // The result can be ignored: with this flag, failure raises instead of returning false.
    kr_get_buffer(o, bufinfo, flags | KR_BUFFER_RAISE_IF_UNSUPPORTED);
}

const void *kr_proto_get(uint16_t name, kr_obj_t o) {
    const kr_obj_type_t *type = kr_obj_get_type(o);
    if (!KR_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const void *proto = KR_TYPE_GET_SLOT(type, protocol);
    // The name is the first field of a protocol record, so it can be read before the record's real
    // type is known. A caller may cast the result only because this name matched.
    if (proto == nullptr || static_cast<const kr_protocol_base_t *>(proto)->name != name) {
        return nullptr;
    }
    return proto;
}

const void *kr_proto_get_or_throw(uint16_t name, kr_obj_t o) {
    const void *proto = kr_proto_get(name, o);
    if (proto == nullptr) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("'%q' object does not support '%q'"), kr_obj_get_type_qstr(o), qstr(name));
    }
    return proto;
}

// ---------------------------------------------------------------------------
// Allocation of records.
// ---------------------------------------------------------------------------
namespace {
// num_bytes covers the whole record, header included. Only the type word is set here; the caller
// fills in the rest.
void *obj_alloc(size_t num_bytes, const kr_obj_type_t *type, unsigned flags) {
    void *p = gc_alloc(num_bytes, flags);
    if (p == nullptr) {
        // Must not return, since p is written through next.
        m_malloc_fail(num_bytes);
    }
    static_cast<kr_obj_base_t *>(p)->type = type;
    return p;
}
} // namespace

void *kr_obj_malloc_helper(size_t num_bytes, const kr_obj_type_t *type) { return obj_alloc(num_bytes, type, 0); }

void *kr_obj_malloc_with_finaliser_helper(size_t num_bytes, const kr_obj_type_t *type) {
    // The finaliser request has to be made at allocation, as a flag to the collector.
    return obj_alloc(num_bytes, type, GC_ALLOC_FLAG_HAS_FINALISER);
}
