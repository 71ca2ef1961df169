// Exception objects: construction that degrades instead of raising under
// memory exhaustion, the print slot, the attribute slot, traceback
// recording, the class hierarchy of the built-in exception types and the
// matching used by `except` clauses.
#include "py/objexcept.h"

#include <cstring>

#include "py/fatal.h"
#include "py/gc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

// Builds, inspects, prints and matches exceptions, and goes on working when the heap cannot supply
// memory: the exception falls back to one emergency object, its arguments to the shared empty
// tuple and its traceback to an emergency record. The kr_obj_new_exception functions end in
// kr_obj_exception_make_new, whose address in a type's make_new slot is also what marks that type
// as a native exception type. An instance of a Python class keeps its native exception in
// subobj[0], and printing, attributes and tracebacks reach it through kr_obj_exception_get_native.
// The emergency objects live in the VM state, so a later use overwrites an earlier one.
void traceback_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_printf(print, "<%q object at %p>", qstr(KR_QSTR_traceback), kr_obj_to_ptr(o));
}

} // namespace

constinit const kr_obj_type_t kr_type_traceback = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_traceback, KR_TYPE_SLOTS(traceback_print)};

// Stands for "no entries yet" and is shared by many exceptions. It is const, so
// kr_obj_exception_add_traceback recognises it by address and swaps in a writable record before
// adding anything.
constinit const kr_obj_traceback_t kr_const_empty_traceback_obj = {{&kr_type_traceback}, 0, 0, nullptr};

// ---------------------------------------------------------------------------
// The built-in exception types.
// ---------------------------------------------------------------------------
constinit const kr_obj_type_t kr_type_BaseException = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_BaseException,
    KR_TYPE_SLOTS(kr_obj_exception_make_new, kr_obj_exception_print, kr_obj_exception_attr)};

// The qstr is spelled out so that the interned-string scan sees it.
#define KR_EXCEPTION_TYPE(name, name_qstr, parent)                                      \
    constinit const kr_obj_type_t kr_type_##name = {                                    \
        {&kr_type_type}, KR_TYPE_FLAG_NONE, name_qstr,                                  \
        KR_TYPE_SLOTS(kr_obj_exception_make_new, kr_obj_exception_print, kr_obj_exception_attr, \
                      kr_slot_parent{&kr_type_##parent})};

// The last argument becomes the parent slot that matching climbs. BrokenPipeError leads to
// ConnectionError, then OSError, Exception and BaseException, so a clause for OSError catches it
// after two steps up. Every type made here shares the same constructor, which is what lets
// kr_obj_is_native_exception_type recognise it.
KR_EXCEPTION_TYPE(SystemExit, KR_QSTR_SystemExit, BaseException)
KR_EXCEPTION_TYPE(KeyboardInterrupt, KR_QSTR_KeyboardInterrupt, BaseException)
KR_EXCEPTION_TYPE(GeneratorExit, KR_QSTR_GeneratorExit, BaseException)
KR_EXCEPTION_TYPE(ReloadException, KR_QSTR_ReloadException, BaseException)
KR_EXCEPTION_TYPE(Exception, KR_QSTR_Exception, BaseException)
KR_EXCEPTION_TYPE(ArithmeticError, KR_QSTR_ArithmeticError, Exception)
KR_EXCEPTION_TYPE(AssertionError, KR_QSTR_AssertionError, Exception)
KR_EXCEPTION_TYPE(AttributeError, KR_QSTR_AttributeError, Exception)
KR_EXCEPTION_TYPE(EOFError, KR_QSTR_EOFError, Exception)
KR_EXCEPTION_TYPE(ImportError, KR_QSTR_ImportError, Exception)
KR_EXCEPTION_TYPE(LookupError, KR_QSTR_LookupError, Exception)
KR_EXCEPTION_TYPE(MemoryError, KR_QSTR_MemoryError, Exception)
KR_EXCEPTION_TYPE(NameError, KR_QSTR_NameError, Exception)
KR_EXCEPTION_TYPE(OSError, KR_QSTR_OSError, Exception)
KR_EXCEPTION_TYPE(RuntimeError, KR_QSTR_RuntimeError, Exception)
KR_EXCEPTION_TYPE(StopAsyncIteration, KR_QSTR_StopAsyncIteration, Exception)
KR_EXCEPTION_TYPE(StopIteration, KR_QSTR_StopIteration, Exception)
KR_EXCEPTION_TYPE(SyntaxError, KR_QSTR_SyntaxError, Exception)
KR_EXCEPTION_TYPE(TypeError, KR_QSTR_TypeError, Exception)
KR_EXCEPTION_TYPE(ValueError, KR_QSTR_ValueError, Exception)
KR_EXCEPTION_TYPE(Warning, KR_QSTR_Warning, Exception)
KR_EXCEPTION_TYPE(OverflowError, KR_QSTR_OverflowError, ArithmeticError)
KR_EXCEPTION_TYPE(ZeroDivisionError, KR_QSTR_ZeroDivisionError, ArithmeticError)
KR_EXCEPTION_TYPE(IndexError, KR_QSTR_IndexError, LookupError)
KR_EXCEPTION_TYPE(KeyError, KR_QSTR_KeyError, LookupError)
KR_EXCEPTION_TYPE(ConnectionError, KR_QSTR_ConnectionError, OSError)
KR_EXCEPTION_TYPE(TimeoutError, KR_QSTR_TimeoutError, OSError)
KR_EXCEPTION_TYPE(BrokenPipeError, KR_QSTR_BrokenPipeError, ConnectionError)
KR_EXCEPTION_TYPE(NotImplementedError, KR_QSTR_NotImplementedError, RuntimeError)
KR_EXCEPTION_TYPE(IndentationError, KR_QSTR_IndentationError, SyntaxError)
KR_EXCEPTION_TYPE(UnicodeError, KR_QSTR_UnicodeError, ValueError)
KR_EXCEPTION_TYPE(FutureWarning, KR_QSTR_FutureWarning, Warning)

#undef KR_EXCEPTION_TYPE

// ---------------------------------------------------------------------------
// Arguments.
// ---------------------------------------------------------------------------
namespace {

// The cast only fits the type of the args field. The tuple is const and shared, so nothing may
// write through this pointer.
kr_obj_tuple_t *empty_args() { return const_cast<kr_obj_tuple_t *>(&kr_const_empty_tuple_obj); }

// A tuple of [n] arguments, or the empty tuple when there are none or the
// heap cannot supply one.
kr_obj_tuple_t *new_args(size_t n, const kr_obj_t *args) {
    // Losing the arguments is accepted here: the exception still has its type, and matching looks
    // at nothing else.
    if (n == 0 || !gc_alloc_possible()) {
        return empty_args();
    }
    auto *t = static_cast<kr_obj_tuple_t *>(gc_alloc(sizeof(kr_obj_tuple_t) + n * sizeof(kr_obj_t), 0));
    if (t == nullptr) {
        return empty_args();
    }
    t->base.type = &kr_type_tuple;
    t->len = n;
    std::memcpy(t->items, args, n * sizeof(kr_obj_t));
    return t;
}

kr_obj_exception_t *native_or_null(kr_obj_t o);

// Climbs the parent slots, counting a type as a subclass of itself. A type without a parent slot
// ends the climb with false, and a parent that is not a plain type object hands the question to
// the general class machinery.
bool is_subclass(const kr_obj_type_t *t, const kr_obj_type_t *base) {
    while (t != nullptr) {
        if (t == base) {
            return true;
        }
        if (!KR_TYPE_HAS_SLOT(t, parent)) {
            return false;
        }
        const void *parent = KR_TYPE_GET_SLOT(t, parent);
        kr_obj_t p = kr_obj_from_ptr(parent);
        if (parent != nullptr && !kr_obj_is_exact_type(p, &kr_type_type)) {
            // Several bases (a tuple): the class machinery walks them.
            return kr_obj_is_subclass_fast(kr_obj_from_ptr(t), kr_obj_from_ptr(base));
        }
        t = static_cast<const kr_obj_type_t *>(parent);
    }
    return false;
}

// Accepts only objects whose type is exactly kr_type_type. The first two tests must come first,
// because immediates and null have no type field to read.
bool is_type_object(kr_obj_t o) {
    return kr_obj_is_obj(o) && o != KR_OBJ_NULL && kr_obj_to_ptr<const kr_obj_base_t>(o)->type == &kr_type_type;
}

} // namespace

size_t kr_obj_exception_n_args(const kr_obj_exception_t *exc) { return exc->args == nullptr ? 0 : exc->args->len; }

// Does no checking: i must be below kr_obj_exception_n_args(exc), which also rules out a null args
// pointer.
kr_obj_t kr_obj_exception_arg(const kr_obj_exception_t *exc, size_t i) { return exc->args->items[i]; }

// ---------------------------------------------------------------------------
// Construction.
// ---------------------------------------------------------------------------
kr_obj_t kr_obj_exception_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    // Keywords are refused before anything is allocated, so the emergency object is not touched
    // for a call that fails. The internal constructors pass n_kw as 0 and cannot raise from here.
    if (n_kw != 0) {
        kr_raise_TypeError(KR_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    kr_obj_exception_t *exc = nullptr;
    if (gc_alloc_possible()) {
        exc = static_cast<kr_obj_exception_t *>(gc_alloc(sizeof(kr_obj_exception_t), 0));
    }
    if (exc == nullptr) {
        // Reusing the emergency object: a chain left from its previous use
        // would be reported as the cause of this unrelated exception.
        exc = &kr_state_ctx.vm.kr_emergency_exception_obj;
        exc->cause = nullptr;
        exc->context = nullptr;
        exc->suppress_context = false;
    }
    // The type, arguments and traceback are set for both a fresh and an emergency object, so none
    // of them carries over from an earlier use.
    exc->base.type = type;
    exc->args = new_args(n_args, args);
    exc->traceback = const_cast<kr_obj_traceback_t *>(&kr_const_empty_traceback_obj);
    return kr_obj_from_ptr(exc);
}

kr_obj_t kr_obj_new_exception(const kr_obj_type_t *exc_type) { return kr_obj_new_exception_args(exc_type, 0, nullptr); }

kr_obj_t kr_obj_new_exception_args(const kr_obj_type_t *exc_type, size_t n_args, const kr_obj_t *args) {
    KR_ASSERT(kr_obj_is_native_exception_type(exc_type));
    return kr_obj_exception_make_new(exc_type, n_args, 0, args);
}

// The message is used as a format with no arguments behind it, so a conversion in msg would read a
// value that was not passed. Text from elsewhere belongs in the variadic form, as the argument of
// a conversion.
kr_obj_t kr_obj_new_exception_msg(const kr_obj_type_t *exc_type, kr_rom_error_text_t msg) {
    return kr_obj_new_exception_msg_varg(exc_type, msg);
}

kr_obj_t kr_obj_new_exception_msg_varg(const kr_obj_type_t *exc_type, kr_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    kr_obj_t exc = kr_obj_new_exception_msg_vlist(exc_type, fmt, args);
    va_end(args);
    return exc;
}

namespace {

// Sink that formats a message straight into its string's buffer. When the
// buffer cannot grow it keeps what fits, leaving room for the NUL.
struct exc_text_t {
    char *buf;
    // Size of buf in bytes, counting the byte for the NUL; len leaves that byte out, so len stays
    // below alloc.
    size_t alloc;
    size_t len;
};

void exc_add_strn(void *data, const char *str, size_t n) {
    exc_text_t *t = static_cast<exc_text_t *>(data);
    if (t->buf == nullptr) {
        return;
    }
    // The test is >= and not > because of the NUL. With alloc 10, len 6 and n 4 the text alone
    // would fit, but the terminator would not, so the buffer grows to 10 + 4 + 16 = 30. If that
    // fails, room is 10 - 1 - 6 = 3: three bytes are copied, len becomes 9 and the NUL goes to
    // index 9.
    if (t->len + n >= t->alloc) {
        size_t grown = t->alloc + n + 16;
        char *p = static_cast<char *>(gc_realloc(t->buf, grown, true));
        if (p == nullptr) {
            // Stop growing for good; keep what fits.
            size_t room = t->alloc - 1 - t->len;
            n = n < room ? n : room;
        } else {
            t->buf = p;
            t->alloc = grown;
        }
    }
    std::memcpy(t->buf + t->len, str, n);
    t->len += n;
}

} // namespace

kr_obj_t kr_obj_new_exception_msg_vlist(const kr_obj_type_t *exc_type, kr_rom_error_text_t fmt, va_list args) {
    KR_ASSERT(kr_obj_is_native_exception_type(exc_type) && fmt != nullptr);
    // Without a usable heap the message is given up and an exception with no arguments is
    // returned, so the caller gets the right type in any case. The same happens below when the
    // string object cannot be allocated.
    if (!gc_alloc_possible() || gc_is_locked()) {
        return kr_obj_new_exception(exc_type);
    }
    auto *str = static_cast<kr_obj_str_t *>(gc_alloc(sizeof(kr_obj_str_t), 0));
    if (str == nullptr) {
        return kr_obj_new_exception(exc_type);
    }
    exc_text_t text;
    // The length of the unexpanded format is only a first guess at the size. Expanded arguments
    // may need more, and exc_add_strn grows the buffer as they arrive.
    text.alloc = decompress_length(fmt);
    text.len = 0;
    text.buf = static_cast<char *>(gc_alloc(text.alloc, GC_ALLOC_FLAG_DO_NOT_COLLECT));
    if (text.buf != nullptr) {
        kr_print_t sink = {&text, exc_add_strn};
        kr_vcprintf(&sink, fmt, args);
        // exc_add_strn does not terminate the text; it only keeps one byte free. The NUL is
        // written once here, after the last piece.
        text.buf[text.len] = 0;
    } else {
        // The string object exists but its buffer does not, so it points at static text with
        // length 0. The exception then has one argument, an empty string, rather than none.
        static const char empty[] = "";
        text.buf = const_cast<char *>(empty);
    }
    str->base.type = &kr_type_str;
    str->len = text.len;
    str->data = reinterpret_cast<const byte *>(text.buf);
    // The hash is taken from the finished bytes, so data and len must be set before this and must
    // not change afterwards.
    str->hash = qstr_compute_hash(str->data, str->len);
    kr_obj_t arg = kr_obj_from_ptr(str);
    return kr_obj_exception_make_new(exc_type, 1, 0, &arg);
}

// ---------------------------------------------------------------------------
// Queries.
// ---------------------------------------------------------------------------
bool kr_obj_is_native_exception_type(const kr_obj_type_t *type) {
    // The test is the constructor's address, not the type's place in the hierarchy. A new native
    // exception type must use kr_obj_exception_make_new, or it will not match, print or take a
    // traceback as an exception.
    return KR_TYPE_HAS_SLOT(type, make_new) && KR_TYPE_GET_SLOT(type, make_new) == kr_obj_exception_make_new;
}

namespace {

// The native exception type behind the type [t]: t itself when it is one,
// the native base of a Python class deriving from one, else null. A
// Python class has at most one native base (class creation refuses more),
// and it derives from BaseException exactly when that base is a native
// exception type.
const kr_obj_type_t *native_exception_type_of(const kr_obj_type_t *t) {
    // A Python class has its own constructor slot, so the test below has to be made on its native
    // base instead.
    if (t->flags & KR_TYPE_FLAG_PY_CLASS) {
        t = kr_obj_class_native_base(t);
        if (t == nullptr) {
            return nullptr;
        }
    }
    return kr_obj_is_native_exception_type(t) ? t : nullptr;
}

// The type record of [o] when o is a heap object, else null (the
// immediate encodings are never exceptions).
const kr_obj_type_t *heap_type_of(kr_obj_t o) {
    return kr_obj_is_obj(o) && o != KR_OBJ_NULL ? kr_obj_to_ptr<kr_obj_base_t>(o)->type : nullptr;
}

} // namespace

bool kr_obj_is_exception_type(kr_obj_t o) {
    // The type-object test guards the cast: only after it may o be read as a type record.
    return is_type_object(o) && native_exception_type_of(kr_obj_to_ptr<const kr_obj_type_t>(o)) != nullptr;
}

bool kr_obj_is_exception_instance(kr_obj_t o) {
    const kr_obj_type_t *t = heap_type_of(o);
    return t != nullptr && native_exception_type_of(t) != nullptr;
}

bool kr_obj_is_native_exception_instance(kr_obj_t o) {
    return kr_obj_is_native_exception_type(kr_obj_get_type(o));
}

namespace {
// Finds the native exception inside o, or null when o is not an exception or its native part is
// not there yet. A native instance is its own native part; an instance of a Python class holds it
// in subobj[0].
kr_obj_exception_t *native_or_null(kr_obj_t o) {
    const kr_obj_type_t *t = heap_type_of(o);
    if (t == nullptr) {
        return nullptr;
    }
    if (!(t->flags & KR_TYPE_FLAG_PY_CLASS)) {
        return kr_obj_is_native_exception_type(t) ? kr_obj_to_ptr<kr_obj_exception_t>(o) : nullptr;
    }
    if (native_exception_type_of(t) == nullptr) {
        return nullptr;
    }
    // Until the native part is constructed, subobj[0] holds a marker.
    kr_obj_t sub = kr_obj_to_ptr<kr_obj_instance_t>(o)->subobj[0];
    const kr_obj_type_t *st = heap_type_of(sub);
    // Checking the type of subobj[0] turns away the marker, so an instance whose base constructor
    // has not run gives null and not a wrong cast.
    return st != nullptr && kr_obj_is_native_exception_type(st) ? kr_obj_to_ptr<kr_obj_exception_t>(sub) : nullptr;
}
} // namespace

// For callers that already know o is an exception with its native part built. They use the result
// without a null test, so others should check with kr_obj_is_exception_instance first, and
// remember that it looks at the class only and not at subobj[0].
kr_obj_exception_t *kr_obj_exception_get_native(kr_obj_t o) {
    kr_obj_exception_t *exc = native_or_null(o);
    KR_ASSERT(exc != nullptr);
    return exc;
}

// For StopIteration this is the value the generator returned; with no arguments it is None, so a
// bare StopIteration and StopIteration(None) look alike.
kr_obj_t kr_obj_exception_get_value(kr_obj_t o) {
    kr_obj_exception_t *exc = kr_obj_exception_get_native(o);
    return kr_obj_exception_n_args(exc) == 0 ? kr_const_none : kr_obj_exception_arg(exc, 0);
}

// Takes an instance or a class as o. Anything that is not a type object as exc_type, a tuple
// included, gives false, so tuples of types must be taken apart by the caller.
bool kr_obj_exception_match(kr_obj_t o, kr_obj_t exc_type) {
    if (!is_type_object(exc_type)) {
        return false;
    }
    const kr_obj_type_t *want = kr_obj_to_ptr<const kr_obj_type_t>(exc_type);
    const kr_obj_type_t *t = heap_type_of(o);
    if (t == nullptr) {
        return false;
    }
    if (t != &kr_type_type) {
        // An instance: matched by its type, when that is an exception type.
        const kr_obj_type_t *native = native_exception_type_of(t);
        if (native == nullptr) {
            return false;
        }
        // Shortcut for the built-in types: the walk starts at the native base and skips the Python
        // classes above it. For an IndexError tested against LookupError it compares IndexError,
        // then its parent, and returns true at the second step.
        if (!(want->flags & KR_TYPE_FLAG_PY_CLASS) && kr_obj_is_native_exception_type(want)) {
            // Only native types lie beyond a class's native base, and from
            // a native exception type only single parents: one short walk.
            for (const kr_obj_type_t *n = native; n != nullptr;) {
                if (n == want) {
                    return true;
                }
                const void *parent = KR_TYPE_HAS_SLOT(n, parent) ? KR_TYPE_GET_SLOT(n, parent) : nullptr;
                if (parent != nullptr && !is_type_object(kr_obj_from_ptr(parent))) {
                    return is_subclass(t, want); // several bases: the general walk
                }
                n = static_cast<const kr_obj_type_t *>(parent);
            }
            return false;
        }
        // The wanted type is a Python class, which lies somewhere between t and its native base,
        // so the walk has to start from t itself.
        return is_subclass(t, want);
    }
    // Here o is itself a class, so its own parents are walked. No exception test is made on it:
    // the answer is plain subclassing.
    return is_subclass(kr_obj_to_ptr<const kr_obj_type_t>(o), want);
}

// ---------------------------------------------------------------------------
// Tracebacks.
// ---------------------------------------------------------------------------
namespace {

// A traceback record made for a first entry holds that entry's 3 words
// right after itself, in the same allocation: most exceptions leave one or
// two frames, and this halves their allocations. Its data pointer is then
// not the start of an allocation, so growing moves the entries out.
struct traceback_with_entry_t {
    kr_obj_traceback_t tb;
    // The words of one entry, in the order file, line, block.
    size_t entry[3];
};

// Only compares addresses, so it may be asked of a plain record as well: the bytes behind such a
// record are not read. It depends on tb being the first member of traceback_with_entry_t.
bool data_is_inline(const kr_obj_traceback_t *tb) {
    return tb->data == reinterpret_cast<const traceback_with_entry_t *>(tb)->entry;
}

} // namespace

void kr_obj_exception_add_traceback(kr_obj_t o, qstr file, size_t line, qstr block) {
    kr_obj_exception_t *exc = kr_obj_exception_get_native(o);
    if (exc->traceback == nullptr || exc->traceback == &kr_const_empty_traceback_obj) {
        kr_obj_traceback_t *tb = nullptr;
        if (gc_alloc_possible()) {
            auto *both = static_cast<traceback_with_entry_t *>(gc_alloc(sizeof(traceback_with_entry_t), 0));
            if (both != nullptr) {
                tb = &both->tb;
                tb->base.type = &kr_type_traceback;
                tb->alloc = 3;
                tb->len = 0;
                tb->data = both->entry;
            } else {
                // The joint block did not fit, so a smaller request for the record alone is tried;
                // its entries then come from a separate allocation further down.
                tb = static_cast<kr_obj_traceback_t *>(gc_alloc(sizeof(kr_obj_traceback_t), 0));
            }
        }
        if (tb == nullptr) {
            tb = &kr_state_ctx.vm.kr_emergency_traceback_obj;
        }
        // The emergency record may still hold the entries of an earlier exception. Emptying it
        // keeps those frames out of this traceback.
        if (tb->data == nullptr || tb == &kr_state_ctx.vm.kr_emergency_traceback_obj) {
            tb->base.type = &kr_type_traceback;
            tb->alloc = 0;
            tb->len = 0;
            tb->data = nullptr;
        }
        exc->traceback = tb;
    }
    kr_obj_traceback_t *tb = exc->traceback;
    if (tb->data == nullptr) {
        size_t *data = gc_alloc_possible() ? static_cast<size_t *>(gc_alloc(3 * sizeof(size_t), 0)) : nullptr;
        // The entry is dropped without an error, since raising while recording a traceback would
        // replace the exception being reported. The data pointer stays null, so the next call
        // tries the allocation again.
        if (data == nullptr) {
            return;
        }
        tb->data = data;
        tb->alloc = 3;
        tb->len = 0;
    } else if (tb->len + 2 >= tb->alloc) {
        // Capacity grows by 3 words at a time. From 65532 it may still go to 65535, which is 21845
        // entries; one more step would wrap the 16-bit count, so later entries are left out.
        if (tb->alloc > 0xffff - 3) {
            return; // the word counts are 16 bits wide
        }
        size_t *data;
        // Inline entries have no allocation of their own to resize, so they are copied to a new
        // block. From then on data points outside the record, and later growth takes the realloc
        // branch.
        if (data_is_inline(tb)) {
            data = gc_alloc_possible() ? static_cast<size_t *>(gc_alloc((tb->alloc + 3) * sizeof(size_t), 0))
                                       : nullptr;
            if (data != nullptr) {
                std::memcpy(data, tb->data, tb->len * sizeof(size_t));
            }
        } else {
            data = static_cast<size_t *>(gc_realloc(tb->data, (tb->alloc + 3) * sizeof(size_t), true));
        }
        // Only the new entry is lost; the ones recorded so far stay where they are.
        if (data == nullptr) {
            return;
        }
        tb->data = data;
        tb->alloc = uint16_t(tb->alloc + 3);
    }
    size_t *entry = &tb->data[tb->len];
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len = uint16_t(tb->len + 3);
}

// The count is in words, 3 for each entry, so two frames give 6. The pointer leads into the record
// itself, and adding an entry may move the data, so it should not be kept across such a call.
void kr_obj_exception_get_traceback(kr_obj_t o, size_t *n, size_t **values) {
    kr_obj_exception_t *exc = kr_obj_exception_get_native(o);
    if (exc->traceback == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = exc->traceback->len;
    *values = exc->traceback->data;
}

// Drops the cause and context along with the traceback, so the exception can be raised afresh
// without its old chain. The record is replaced and not emptied, because another exception may
// share it through __traceback__.
void kr_obj_exception_clear_traceback(kr_obj_t o) {
    kr_obj_exception_t *exc = kr_obj_exception_get_native(o);
    exc->traceback = const_cast<kr_obj_traceback_t *>(&kr_const_empty_traceback_obj);
    exc->cause = nullptr;
    exc->context = nullptr;
    exc->suppress_context = false;
    exc->marked = false;
}

// Prepares an exception object that was not made by kr_obj_exception_make_new. The type must be
// stored first and must be a native exception type, because clearing the traceback finds the
// object through its type.
void kr_obj_exception_initialize0(kr_obj_exception_t *o, const kr_obj_type_t *type) {
    o->base.type = type;
    o->args = empty_args();
    kr_obj_exception_clear_traceback(kr_obj_from_ptr(o));
}

// ---------------------------------------------------------------------------
// Printing.
// ---------------------------------------------------------------------------
namespace {
void print_args_tuple(const kr_print_t *print, const kr_obj_exception_t *exc, kr_print_kind_t kind) {
    if (exc->args == nullptr) {
        kr_print_str(print, "()");
    } else {
        kr_obj_print_helper(print, kr_obj_from_ptr(exc->args), kind);
    }
}
} // namespace

void kr_obj_exception_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_obj_exception_t *exc = kr_obj_exception_get_native(o);
    // The subclass bit says that the caller has already printed a class name. It is removed before
    // the comparisons below, which expect a plain kind.
    const kr_print_kind_t k = kr_print_kind_t(kind & ~PRINT_EXC_SUBCLASS);
    const bool subclass_named = (kind & PRINT_EXC_SUBCLASS) != 0;
    if (!subclass_named && (k == PRINT_REPR || k == PRINT_EXC)) {
        kr_printf(print, "%q", qstr(exc->base.type->name));
    }
    if (k == PRINT_EXC) {
        kr_print_str(print, ": ");
    }
    if (k != PRINT_STR && k != PRINT_EXC) {
        print_args_tuple(print, exc, k);
        return;
    }
    const size_t n = kr_obj_exception_n_args(exc);
    // With no arguments the string form is empty, and the PRINT_EXC form ends after the name and
    // colon.
    if (n == 0) {
        return;
    }
    // Only OSError itself gets this form, with one or two arguments and a small-int code.
    // OSError(5, "x") prints "[Errno 5] ", the text for 5, then ": x". A code without a known text
    // falls through to the ordinary forms.
    if (exc->base.type == &kr_type_OSError && n <= 2 && kr_obj_is_small_int(kr_obj_exception_arg(exc, 0))) {
        char buf[50];
        const char *text = kr_common_errno_to_str(kr_obj_exception_arg(exc, 0), buf, sizeof(buf));
        if (text != nullptr) {
            kr_printf(print, "[Errno %d] %s", int(kr_obj_small_int_value(kr_obj_exception_arg(exc, 0))), text);
            if (n == 2) {
                kr_print_str(print, ": ");
                kr_obj_print_helper(print, kr_obj_exception_arg(exc, 1), PRINT_STR);
            }
            return;
        }
    }
    // A single argument is printed bare, so str(ValueError("x")) is x; several are printed as a
    // tuple.
    if (n == 1) {
        kr_obj_print_helper(print, kr_obj_exception_arg(exc, 0), PRINT_STR);
    } else {
        print_args_tuple(print, exc, k);
    }
}

// ---------------------------------------------------------------------------
// Attributes.
// ---------------------------------------------------------------------------
namespace {

kr_obj_t arg_or_none(const kr_obj_exception_t *exc, size_t i) {
    return kr_obj_exception_n_args(exc) > i ? kr_obj_exception_arg(exc, i) : kr_const_none;
}

kr_obj_t exception_or_none(kr_obj_exception_t *e) { return e == nullptr ? kr_const_none : kr_obj_from_ptr(e); }

// Subclasses count here, unlike in printing, so a TimeoutError also has errno and strerror.
bool is_os_error(const kr_obj_exception_t *exc) { return is_subclass(exc->base.type, &kr_type_OSError); }

// Stores __cause__ or __context__: None clears, an exception sets.
void store_chained(kr_obj_exception_t **field, kr_obj_t value, qstr attr) {
    if (value == kr_const_none) {
        *field = nullptr;
    } else if (kr_obj_is_exception_instance(value)) {
        *field = kr_obj_to_ptr<kr_obj_exception_t>(value);
    } else {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("%q must be a %q or %q, not %q"), attr, qstr(KR_QSTR_BaseException),
                                qstr(KR_QSTR_NoneType), kr_obj_get_type_qstr(value));
    }
}

} // namespace

// On entry dest[0] is null for a load and non-null for a store. A load answers by filling dest[0];
// a store answers by setting it to null. Leaving dest as it came means the attribute was not
// handled.
void kr_obj_exception_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    kr_obj_exception_t *exc = kr_obj_exception_get_native(self_in);
    if (dest[0] != KR_OBJ_NULL) {
        // Store (deletion is not supported: the request stays unanswered).
        kr_obj_t value = dest[1];
        if (value == KR_OBJ_NULL) {
            return;
        }
        switch (attr) {
        case KR_QSTR___cause__:
            store_chained(&exc->cause, value, attr);
            // Any assignment to __cause__, None included, hides the context, which is how `raise
            // ... from None` works. It follows store_chained, so a refused value does not change
            // the flag.
            exc->suppress_context = true;
            break;
        case KR_QSTR___context__:
            store_chained(&exc->context, value, attr);
            break;
        case KR_QSTR___suppress_context__:
            exc->suppress_context = kr_obj_is_true(value);
            break;
        case KR_QSTR___traceback__:
            if (value == kr_const_none) {
                // None becomes the empty record and not a null pointer, so reading __traceback__
                // afterwards gives an empty traceback object.
                exc->traceback = const_cast<kr_obj_traceback_t *>(&kr_const_empty_traceback_obj);
            } else if (kr_obj_is_exact_type(value, &kr_type_traceback)) {
                // The record is shared and not copied: entries added later through one exception
                // show up in the other.
                exc->traceback = kr_obj_to_ptr<kr_obj_traceback_t>(value);
            } else {
                kr_raise_TypeError_varg(KR_ERROR_TEXT("%q must be a %q or %q, not %q"), attr, qstr(KR_QSTR_traceback),
                                        qstr(KR_QSTR_NoneType), kr_obj_get_type_qstr(value));
            }
            break;
        default:
            return;
        }
        dest[0] = KR_OBJ_NULL;
        return;
    }

    const size_t n = kr_obj_exception_n_args(exc);
    switch (attr) {
    case KR_QSTR_args:
        dest[0] = exc->args == nullptr ? kr_obj_from_ptr(empty_args()) : kr_obj_from_ptr(exc->args);
        break;
    case KR_QSTR_value:
        if (exc->base.type == &kr_type_StopIteration) {
            dest[0] = arg_or_none(exc, 0);
        }
        break;
    case KR_QSTR_errno:
        if (is_os_error(exc)) {
            dest[0] = arg_or_none(exc, 0);
        }
        break;
    case KR_QSTR_strerror:
        if (is_os_error(exc)) {
            // With only a code given, the text is looked up from it. Otherwise the second argument
            // is returned as it is, or None when there are no arguments.
            if (n == 1) {
                char buf[50];
                const char *text = kr_common_errno_to_str(kr_obj_exception_arg(exc, 0), buf, sizeof(buf));
                dest[0] = text == nullptr ? kr_const_none : kr_obj_new_str(text, std::strlen(text));
            } else {
                dest[0] = arg_or_none(exc, 1);
            }
        }
        break;
    case KR_QSTR_filename:
        if (is_os_error(exc)) {
            dest[0] = n > 2 ? kr_obj_exception_arg(exc, 2) : kr_const_none;
        }
        break;
    case KR_QSTR_filename2:
        if (is_os_error(exc)) {
            // The arguments follow Python's order errno, strerror, filename, winerror, filename2.
            // The fourth has no attribute here, so filename2 is index 4 and needs at least five
            // arguments.
            dest[0] = n > 4 ? kr_obj_exception_arg(exc, 4) : kr_const_none;
        }
        break;
    case KR_QSTR___cause__:
        dest[0] = exception_or_none(exc->cause);
        break;
    case KR_QSTR___context__:
        dest[0] = exception_or_none(exc->context);
        break;
    case KR_QSTR___suppress_context__:
        dest[0] = kr_obj_new_bool(exc->suppress_context);
        break;
    case KR_QSTR___traceback__:
        dest[0] = exc->traceback == nullptr ? kr_const_none : kr_obj_from_ptr(exc->traceback);
        break;
    default:
        break;
    }
}
