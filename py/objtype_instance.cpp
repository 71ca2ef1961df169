// Instances of Python classes: creation, attribute load/store/delete with
// properties, descriptors and __getattr__/__setattr__/__delattr__, and the
// slot functions that map every general operation onto a special method, or
// onto the native base object when the class derives from a native type.
#include <cstring>

#include "py/map_qstr_find.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

// Valid only for objects whose class is a Python class: nothing is checked here, and a native
// object cast this way would have its fields misread as a member table.
kr_obj_instance_t *as_instance(kr_obj_t o) { return kr_obj_to_ptr<kr_obj_instance_t>(o); }

// Reads the type word straight from the object header, so the argument must be an object pointer,
// not a small int or an interned string. kr_obj_get_type is used below where that isn't known.
const kr_obj_type_t *class_of(kr_obj_t o) { return kr_obj_to_ptr<kr_obj_base_t>(o)->type; }

// dest (method, self or null) from a lookup, called with [args].
kr_obj_t call_found(const kr_obj_t *dest, size_t n_args, const kr_obj_t *args) {
    kr_obj_t none = kr_const_none;
    if (args == nullptr) {
        args = &none; // never read: callers copy n_args words from it
    }
    // A null self means the search gave a value that isn't to be bound to the instance, so it is
    // called with just the given arguments.
    if (dest[1] == KR_OBJ_NULL) {
        return kr_call_function_n_kw(dest[0], n_args, 0, args);
    }
    return kr_call_method_self_n_kw(dest[0], dest[1], n_args, 0, args);
}

// The search for a special method of [self]'s class; a native base that
// fills [kind] answers with the sentinel.
void lookup_special(kr_obj_t self, qstr attr, kr_type_slot_kind_t kind, kr_obj_t *dest) {
    kr_class_lookup_data lookup = {self, attr, kr_class_lookup_slot(kind), dest, false};
    kr_obj_class_lookup(&lookup, class_of(self));
}

void lookup_plain(kr_obj_t self, qstr attr, kr_obj_t *dest) {
    kr_class_lookup_data lookup = {self, attr, 0, dest, false};
    kr_obj_class_lookup(&lookup, class_of(self));
}

// The native base object of [self], which must have been constructed.
kr_obj_t native_part(kr_obj_t self) {
    // The trailing word exists only in instances whose class derives from a native type. Callers
    // get here after a sentinel answer or a subclass test; without one of those the read would run
    // past the record.
    kr_obj_t sub = as_instance(self)->subobj[0];
    kr_obj_assert_native_inited(sub);
    return sub;
}

// A found descriptor value in dest[0] (with no self) is replaced by what its
// __get__ gives for (instance, type of the instance).
void apply_get(kr_obj_t self, kr_obj_t *dest) {
    // A value that already carries a self was bound by the search and must not be bound twice, and
    // a value that is no object pointer, such as a small int, has no __get__ to ask for.
    if (dest[1] != KR_OBJ_NULL || !kr_obj_is_obj(dest[0])) {
        return;
    }
    // Laid out for kr_call_method_n_kw: method and its self in the first two words, then the two
    // arguments, instance and class.
    kr_obj_t get[4];
    kr_load_method_maybe(dest[0], KR_QSTR___get__, get);
    if (get[0] != KR_OBJ_NULL) {
        get[2] = self;
        get[3] = kr_obj_from_ptr(class_of(self));
        dest[0] = kr_call_method_n_kw(2, 0, get);
    }
}

kr_obj_t property_value(kr_obj_t prop, kr_obj_t self) {
    size_t n;
    const kr_obj_t *proxy = kr_obj_property_get(prop, &n);
    // None in the getter place marks a write-only property, so reading it raises instead of
    // calling None.
    if (proxy[0] == kr_const_none) {
        kr_raise_AttributeError(KR_ERROR_TEXT("unreadable attribute"));
    }
    return kr_call_function_1(proxy[0], self);
}

// Names for which a missing attribute never falls back on __getattr__.
bool skips_getattr(qstr attr) {
    // The code here probes class attributes for __get__, __set__ and __delete__, and classes for
    // the hooks themselves. If a catch-all __getattr__ answered such probes, ordinary values would
    // pass for descriptors, and a missing hook would seem to exist.
    return attr == KR_QSTR___getattr__ || attr == KR_QSTR___get__ || attr == KR_QSTR___set__ ||
           attr == KR_QSTR___delete__ || attr == KR_QSTR___setattr__ || attr == KR_QSTR___delattr__ ||
           attr == KR_QSTR___set_name__;
}

} // namespace

void kr_obj_instance_load_attr_beyond_members(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    kr_obj_instance_t *self = as_instance(self_in);
    // __dict__ is answered with a fresh dict filled from the members. Members stored later don't
    // show up in a dict handed out earlier.
    if (attr == KR_QSTR___dict__) {
        kr_obj_t d = kr_obj_new_dict(self->members.used);
        // The walk covers alloc, not used, because a hash table has gaps between its filled slots.
        for (size_t i = 0; i < self->members.alloc; ++i) {
            if (kr_map_slot_is_filled(&self->members, i)) {
                kr_obj_dict_store(d, self->members.table[i].key, self->members.table[i].value);
            }
        }
        // Marked fixed only after the copying is done. It stops writes to the copy, which would
        // otherwise seem to succeed while leaving the instance unchanged.
        kr_obj_to_ptr<kr_obj_dict_t>(d)->map.is_fixed = 1;
        dest[0] = d;
        return;
    }
    lookup_plain(self_in, attr, dest);
    if (dest[0] != KR_OBJ_NULL) {
        // Without this flag the class is taken to hold no property or descriptor, and the found
        // value is the result as it stands. Whatever puts such a value in a class dict must
        // therefore set the flag, or the raw property object would be returned.
        if (self->base.type->flags & KR_TYPE_FLAG_SPECIAL_ACCESSORS) {
            if (kr_obj_is_exact_type(dest[0], &kr_type_property)) {
                dest[0] = property_value(dest[0], self_in);
            } else {
                apply_get(self_in, dest);
            }
        }
        return;
    }
    if (skips_getattr(attr)) {
        return;
    }
    // Reached only when neither the members nor the class search gave an answer. If there is no
    // __getattr__ either, dest stays null, which tells the caller that the attribute is missing.
    kr_obj_t getattr[3];
    lookup_plain(self_in, KR_QSTR___getattr__, getattr);
    if (getattr[0] != KR_OBJ_NULL) {
        kr_obj_t name = kr_obj_new_qstr(attr);
        dest[0] = call_found(getattr, 1, &name);
    }
}

namespace {

// True when a store of [attr] into an instance of [cls] is remembered to
// find neither a class member of that name nor a __setattr__ method, so
// that it only sets the member (deletes are left to the full search).
bool plain_store(const kr_obj_type_t *cls, qstr attr, kr_obj_t value) {
    if (value == KR_OBJ_NULL) {
        return false;
    }
    // No record means not known, rather than absent, so a missing record also sends the store
    // through the full search. Both names have to be remembered as NOTHING: a class member might
    // be a property or descriptor, and a __setattr__ would have to be called.
    const kr_class_remembered_search_t *r = kr_class_remembered_search(cls, attr, 0);
    if (r == nullptr || kr_class_remembered_result(r) != kr_class_remembered_t::NOTHING) {
        return false;
    }
    r = kr_class_remembered_search(cls, KR_QSTR___setattr__, 0);
    return r != nullptr && kr_class_remembered_result(r) == kr_class_remembered_t::NOTHING;
}

void instance_load_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    kr_obj_instance_t *self = as_instance(self_in);
    // Members are tried before the class, so the costlier class search and its descriptor handling
    // run only on a miss.
    if (kr_map_elem_t *e = kr_obj_instance_find_member(self, attr); e != nullptr) {
        dest[0] = e->value;
        return;
    }
    kr_obj_instance_load_attr_beyond_members(self_in, attr, dest);
}

// Stores (dest[1] a value) or deletes (dest[1] null); dest[0] becomes null on
// success.
void instance_store_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    kr_obj_instance_t *self = as_instance(self_in);
    kr_obj_t value = dest[1];
    // Stores try a property, then a descriptor's __set__ or __delete__, then the __setattr__ or
    // __delattr__ hook, and only then the members. A class without the flag goes straight to the
    // members, as does a store that plain_store recognises.
    if ((self->base.type->flags & KR_TYPE_FLAG_SPECIAL_ACCESSORS) && !plain_store(self->base.type, attr, value)) {
        kr_obj_t member[2];
        lookup_plain(self_in, attr, member);
        if (member[0] != KR_OBJ_NULL && kr_obj_is_exact_type(member[0], &kr_type_property)) {
            size_t n;
            const kr_obj_t *proxy = kr_obj_property_get(member[0], &n);
            // Entry 1 is the setter and entry 2 the deleter, picked by whether there is a value to
            // store.
            kr_obj_t f = proxy[value != KR_OBJ_NULL ? 1 : 2];
            // Returning with dest[0] still non-null reports failure: a property without a setter
            // or deleter refuses the operation, and the members are not touched in its place.
            if (f == kr_const_none) {
                return;
            }
            if (value != KR_OBJ_NULL) {
                kr_call_function_2(f, self_in, value);
            } else {
                kr_call_function_1(f, self_in);
            }
            dest[0] = KR_OBJ_NULL;
            return;
        }
        // Only an unbound object pointer can be a descriptor here. A function that the search
        // bound to the instance, or a small int, may simply be hidden by a member of the same
        // name.
        if (member[0] != KR_OBJ_NULL && member[1] == KR_OBJ_NULL && kr_obj_is_obj(member[0])) {
            kr_obj_t m[4];
            kr_load_method_maybe(member[0], value != KR_OBJ_NULL ? KR_QSTR___set__ : KR_QSTR___delete__, m);
            if (m[0] != KR_OBJ_NULL) {
                m[2] = self_in;
                m[3] = value;
                // __set__ receives instance and value, __delete__ the instance alone, so the null
                // in m[3] is never passed on.
                kr_call_method_n_kw(value != KR_OBJ_NULL ? 2 : 1, 0, m);
                dest[0] = KR_OBJ_NULL;
                return;
            }
        }
        kr_obj_t hook[2];
        lookup_plain(self_in, value != KR_OBJ_NULL ? KR_QSTR___setattr__ : KR_QSTR___delattr__, hook);
        if (hook[0] != KR_OBJ_NULL) {
            // For a delete the second word is null and the count of 1 keeps it out of the call.
            kr_obj_t args[2] = {kr_obj_new_qstr(attr), value};
            call_found(hook, value != KR_OBJ_NULL ? 2 : 1, args);
            dest[0] = KR_OBJ_NULL;
            return;
        }
    }
    if (value != KR_OBJ_NULL) {
        // Only an absent name goes to kr_obj_instance_member_add, which appends without looking
        // for duplicates; adding a present name would leave two entries for it.
        kr_map_elem_t *e = kr_map_find_qstr_hinted(&self->members, self->base.type, attr);
        if (e == nullptr) {
            e = kr_obj_instance_member_add(self, attr);
        }
        e->value = value;
        dest[0] = KR_OBJ_NULL;
    } else if (kr_map_lookup(&self->members, kr_obj_new_qstr(attr), KR_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
        // Set only if an entry was really removed. Deleting a member that isn't there leaves
        // dest[0] non-null, so the caller sees the failure.
        dest[0] = KR_OBJ_NULL;
    }
}

// All arguments of a call after one leading word, on the heap: [first],
// then the positional values and keyword pairs of [args].
kr_obj_t *prepend_arg(kr_obj_t first, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    // A keyword takes two words, name and value: 2 positionals and 1 keyword give n = 4, and 5
    // words are allocated with the leading one.
    size_t n = n_args + 2 * n_kw;
    kr_obj_t *all = static_cast<kr_obj_t *>(m_malloc(sizeof(kr_obj_t) * (n + 1)));
    all[0] = first;
    for (size_t i = 0; i < n; ++i) {
        all[i + 1] = args[i];
    }
    return all;
}

// Constructs the native part of an instance that so far holds the marker: self is split off, the
// rest is laid out as make_new expects it, and the result goes into subobj[0].
kr_obj_t native_base_init_wrapper(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    kr_obj_t self = args[0];
    const kr_obj_type_t *native = kr_obj_class_native_base(class_of(self));
    // A class with no native base has no subobj word to fill, so the call does nothing and its
    // arguments are ignored.
    if (native == nullptr) {
        return kr_const_none;
    }
    size_t n_kw = kw_args != nullptr ? kw_args->used : 0;
    size_t n_pos = n_args - 1;
    // Few arguments are passed on the machine stack; a raise from make_new
    // leaves a heap array to the collector.
    constexpr size_t STACK_WORDS = 6;
    kr_obj_t local[STACK_WORDS];
    // For example, 2 positionals and 2 keywords make 2 + 4 = 6 words and still fit the stack
    // array, while 3 positionals and 2 keywords make 7 and go to the heap.
    const size_t n_words = n_pos + 2 * n_kw;
    kr_obj_t *all = n_words <= STACK_WORDS ? local : static_cast<kr_obj_t *>(m_malloc(sizeof(kr_obj_t) * n_words));
    for (size_t i = 0; i < n_pos; ++i) {
        all[i] = args[i + 1];
    }
    size_t k = n_pos;
    // Testing n_kw first keeps a null kw_args from being read. Positionals come first and the name
    // and value pairs after them, in table order.
    for (size_t i = 0; n_kw > 0 && i < kw_args->alloc; ++i) {
        if (kr_map_slot_is_filled(kw_args, i)) {
            all[k++] = kw_args->table[i].key;
            all[k++] = kw_args->table[i].value;
        }
    }
    // The native type itself is passed, not the Python class, so make_new builds an ordinary
    // native object that knows nothing of the instance around it.
    kr_obj_t sub = KR_TYPE_GET_SLOT(native, make_new)(native, n_pos, n_kw, all);
    if (all != local) {
        m_free(all);
    }
    // Stored only once make_new has returned, so after a raise the word keeps what it held before.
    // A second call replaces the native object with a new one.
    as_instance(self)->subobj[0] = sub;
    return kr_const_none;
}

} // namespace

constinit const kr_obj_fun_builtin_var_t native_base_init_wrapper_obj = {
    {&kr_type_fun_builtin_var}, kr_fun_builtin_sig(1, 0xffff, true), {.kw = native_base_init_wrapper}};

kr_map_elem_t *kr_obj_instance_member_add(kr_obj_instance_t *o, qstr q) {
    kr_class_extra_t *extra = kr_class_extra(o->base.type);
    // Set before the member exists, because lookups trust a clear bit as proof of absence. For q =
    // 100, (100 >> 5) & 1 = 1 and 100 & 31 = 4, so bit 4 of word 1 is set, which is bit 100 mod 64
    // = 36 of the whole filter.
    extra->member_filter[(q >> 5) & 1] |= uint32_t(1) << (q & 31);
    kr_map_t *m = &o->members;
    const size_t used = m->used;
    // Raised before the table is sized below, so the count already includes the member being
    // added.
    if (used + 1 > extra->member_count) {
        extra->member_count = uint32_t(used + 1);
    }
    // Appending at index `used` is right only for an ordered table with qstr keys that may be
    // changed. Other tables go through the general insert at the end.
    if (m->is_ordered && m->all_keys_are_qstrs && !m->is_fixed) {
        if (used < KR_MAP_QSTR_SCAN_MAX) {
            if (used == m->alloc) {
                // Instances of one class tend to hold the same members: the
                // table is made as large as the largest seen so far.
                size_t want = extra->member_count > used + 2 ? extra->member_count : used + 2;
                // The size is the larger of the class's record and used + 2, capped at the scan
                // limit. The first member of a class's first instance gives a count of 1 and so
                // room for 2; once an instance has held 5, a new one starts with 5 if the limit
                // allows.
                want = want < KR_MAP_QSTR_SCAN_MAX ? want : KR_MAP_QSTR_SCAN_MAX;
                kr_map_elem_t *table = m_new<kr_map_elem_t>(want); // zero-filled: never-used slots
                if (used != 0) {
                    std::memcpy(static_cast<void *>(table), m->table, used * sizeof(kr_map_elem_t));
                    m_free(m->table);
                }
                // The new table is attached only after the old entries are copied, so a failed
                // allocation leaves the instance as it was.
                m->table = table;
                m->alloc = want;
            }
            kr_map_elem_t *e = &m->table[used];
            e->key = kr_obj_new_qstr(q);
            e->value = KR_OBJ_NULL;
            m->used = used + 1;
            return e;
        }
        // Too many to scan: from now on a hash table (every slot beyond
        // `used` of an ordered table is never-used, as rehashing expects).
        m->is_ordered = 0;
        kr_map_rehash(m);
    }
    return kr_map_lookup(m, kr_obj_new_qstr(q), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// Writes the members directly: properties, descriptors and __setattr__ are not consulted, unlike
// in a store through kr_obj_instance_attr.
void kr_obj_instance_store_member(kr_obj_t self_in, qstr q, kr_obj_t value) {
    kr_obj_instance_t *o = as_instance(self_in);
    kr_map_elem_t *e = kr_map_find_qstr(&o->members, q);
    if (e == nullptr) {
        e = kr_obj_instance_member_add(o, q);
    }
    e->value = value;
}

kr_obj_t kr_obj_new_instance(const kr_obj_type_t *cls, const kr_obj_type_t **native_base) {
    *native_base = kr_class_native_base_of(cls); // both callers make sure of a Python class
    size_t extra = *native_base != nullptr ? 1 : 0;
    kr_obj_instance_t *o = kr_obj_malloc_var<kr_obj_instance_t>(extra, cls);
    // An empty ordered table, set up in place: no table and no key is made,
    // so the key epoch stays (remembered absences ignore ordered tables,
    // and one that becomes a hash table is rebuilt, which moves the epoch).
    kr_map_t *m = &o->members;
    m->all_keys_are_qstrs = 1;
    m->is_fixed = 0;
    m->is_ordered = 1;
    m->used = 0;
    m->alloc = 0;
    m->table = nullptr;
    if (extra != 0) {
        // The marker makes native_part raise until the real object is stored, and lets
        // kr_obj_instance_make_new see whether __init__ has already constructed it.
        o->subobj[0] = kr_obj_from_ptr(&native_base_init_wrapper_obj);
    }
    return kr_obj_from_ptr(o);
}

// Creates an instance in three steps: __new__ or the default creation, then __init__, then the
// native base object if nothing has built it yet. The order lets __init__ choose the native base's
// arguments by calling its __init__ itself.
kr_obj_t kr_obj_instance_make_new(const kr_obj_type_t *self, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    const kr_obj_type_t *native_base = nullptr;
    kr_obj_t dest[2] = {KR_OBJ_NULL, KR_OBJ_NULL};
    // Most classes are remembered to have no __new__ of their own.
    const kr_class_remembered_search_t *r = kr_class_remembered_search(
        self, KR_QSTR___new__, uint8_t(kr_class_lookup_slot(KR_SLOT_MAKE_NEW) << 1 | 1));
    // A remembered NOTHING or SENTINEL leaves dest null, which leads to the default creation just
    // as a full search would. A remembered member still goes through the search, which puts the
    // callable in dest.
    if (r == nullptr || kr_class_remembered_result(r) == kr_class_remembered_t::MEMBER) {
        kr_class_lookup_data lookup = {kr_obj_from_ptr(self), KR_QSTR___new__, kr_class_lookup_slot(KR_SLOT_MAKE_NEW),
                                       dest, true};
        kr_obj_class_lookup(&lookup, self);
    }
    kr_obj_t o;
    // The sentinel means that only the native base can construct. That isn't a Python-level
    // __new__, so the instance is made here and the native part left for later.
    bool new_found = dest[0] != KR_OBJ_NULL && dest[0] != KR_OBJ_SENTINEL;
    if (!new_found) {
        o = kr_obj_new_instance(self, &native_base);
    } else {
        // __new__ takes the class as its first argument, ahead of the caller's own.
        kr_obj_t *all = prepend_arg(kr_obj_from_ptr(self), n_args, n_kw, args);
        o = kr_call_function_n_kw(dest[0], n_args + 1, n_kw, all);
        m_free(all);
        // The test is for exactly this class. Anything else that __new__ returns, a subclass
        // instance included, is handed back without running __init__.
        if (kr_obj_get_type(o) != self) {
            return o;
        }
        // kr_obj_new_instance was not called directly on this path, so the native base has to be
        // read from the class for the check at the end.
        native_base = kr_obj_class_native_base(self);
    }

    kr_obj_t init[2];
    if (!kr_obj_class_lookup_remembered_simple(self, KR_QSTR___init__, o, init)) {
        lookup_plain(o, KR_QSTR___init__, init);
    }
    if (init[0] != KR_OBJ_NULL) {
        kr_obj_t r = init[1] != KR_OBJ_NULL ? kr_call_method_self_n_kw(init[0], init[1], n_args, n_kw, args)
                                            : kr_call_function_n_kw(init[0], n_args, n_kw, args);
        // A value returned from __init__ would be lost, since the caller gets the instance, so
        // anything but None is an error.
        if (r != kr_const_none) {
            kr_raise_TypeError_varg(KR_ERROR_TEXT("__init__() should return None, not '%q'"), kr_obj_get_type_qstr(r));
        }
    } else if (native_base == nullptr && !new_found && (n_args != 0 || n_kw != 0)) {
        // Nothing takes the arguments: dropping them silently would hide
        // the caller's mistake.
        kr_raise_TypeError_varg(KR_ERROR_TEXT("%q() takes no arguments"), qstr(self->name));
    }

    // If the marker is still there, nothing has constructed the native part, and it is built now
    // from the same arguments. For a class L deriving from list whose __init__ never calls the
    // base's, L((1, 2)) gets its list from (1, 2) here, after __init__ has finished.
    if (native_base != nullptr && as_instance(o)->subobj[0] == kr_obj_from_ptr(&native_base_init_wrapper_obj)) {
        as_instance(o)->subobj[0] = KR_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return o;
}

// The value of dest[0] on entry picks the operation: null asks for a load, and anything else for a
// store or delete as dest[1] says. A caller that forgets to clear dest[0] would turn a load into a
// write.
void kr_obj_instance_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    if (dest[0] == KR_OBJ_NULL) {
        instance_load_attr(self_in, attr, dest);
    } else {
        instance_store_attr(self_in, attr, dest);
    }
}

kr_obj_t kr_obj_instance_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_obj_t dest[2];
    lookup_special(self_in, KR_QSTR___call__, KR_SLOT_CALL, dest);
    if (dest[0] == KR_OBJ_NULL) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("'%q' object isn't callable"), kr_obj_get_type_qstr(self_in));
    }
    // The native part is called as an object in its own right, so its call slot sees its own
    // record and not the instance.
    if (dest[0] == KR_OBJ_SENTINEL) {
        return kr_call_function_n_kw(native_part(self_in), n_args, n_kw, args);
    }
    return kr_call_method_self_n_kw(dest[0], self_in, n_args, n_kw, args);
}

bool kr_obj_instance_is_callable(kr_obj_t self_in) {
    kr_obj_t dest[2];
    lookup_special(self_in, KR_QSTR___call__, KR_SLOT_CALL, dest);
    // The sentinel counts as callable too, so a class whose native base can be called passes
    // without defining __call__. The native part need not be constructed for this test.
    return dest[0] != KR_OBJ_NULL;
}

void kr_obj_instance_print(const kr_print_t *print, kr_obj_t self_in, kr_print_kind_t kind) {
    // The exception flag is masked out first, since it may be combined with the kind and would
    // make a plain str request look like something else.
    bool str_kind = (kind & ~PRINT_EXC_SUBCLASS) == PRINT_STR;
    kr_obj_t dest[2];
    lookup_special(self_in, str_kind ? KR_QSTR___str__ : KR_QSTR___repr__, KR_SLOT_PRINT, dest);
    if (dest[0] == KR_OBJ_NULL && str_kind) {
        // str() falls back on __repr__ when nothing answers for __str__, but repr() never falls
        // back on __str__. This plain search names no slot, so it does not ask for a native type's
        // print function.
        lookup_plain(self_in, KR_QSTR___repr__, dest);
    }
    if (dest[0] == KR_OBJ_SENTINEL) {
        kr_obj_t sub = native_part(self_in);
        if (kr_obj_is_native_exception_instance(sub)) {
            if (!str_kind) {
                // For repr the name of the Python class is printed here, and the flag set below
                // tells the native printer that it is printing a subclass.
                kr_printf(print, "%q", qstr(class_of(self_in)->name));
            }
            kind = kr_print_kind_t(kind | PRINT_EXC_SUBCLASS);
        }
        kr_obj_print_helper(print, sub, kind);
        return;
    }
    if (dest[0] != KR_OBJ_NULL) {
        // The returned string is printed in str form even for repr: a __repr__ giving P(1) must
        // show P(1), not a quoted 'P(1)'.
        kr_obj_print_helper(print, call_found(dest, 0, nullptr), PRINT_STR);
        return;
    }
    kr_printf(print, "<%q object at %p>", qstr(class_of(self_in)->name), kr_obj_to_ptr(self_in));
}

kr_obj_t kr_obj_instance_unary_op(kr_unary_op_t op, kr_obj_t self_in) {
    kr_obj_t dest[2];
    lookup_special(self_in, kr_unary_op_method_name(op), KR_SLOT_UNARY_OP, dest);
    if (dest[0] == KR_OBJ_SENTINEL) {
        return kr_unary_op(op, native_part(self_in));
    }
    if (dest[0] != KR_OBJ_NULL) {
        kr_obj_t r = call_found(dest, 0, nullptr);
        switch (op) {
        case KR_UNARY_OP_HASH:
            // The result is cut down to a machine integer, so a __hash__ returning a very large
            // int still gives a usable hash.
            return kr_obj_new_small_int(kr_obj_get_int_truncated(r));
        case KR_UNARY_OP_INT_MAYBE:
            if (!kr_obj_is_int(r)) {
                kr_raise_TypeError(nullptr);
            }
            return r;
        case KR_UNARY_OP_BOOL:
            return kr_obj_new_bool(kr_obj_is_true(r));
        case KR_UNARY_OP_LEN:
            // Lengths are read as small ints everywhere: anything else is
            // refused here rather than misread later.
            if (!kr_obj_is_small_int(r)) {
                kr_raise_TypeError(KR_ERROR_TEXT("__len__() should return an int"));
            }
            if (kr_obj_small_int_value(r) < 0) {
                kr_raise_ValueError(KR_ERROR_TEXT("__len__() should return >= 0"));
            }
            return r;
        default:
            return r;
        }
    }
    if (op == KR_UNARY_OP_HASH) {
        kr_obj_t eq[2];
        lookup_plain(self_in, KR_QSTR___eq__, eq);
        // Hashing by identity is allowed only without an __eq__: with one, two equal objects at
        // different addresses would get different hashes and be missed in dicts. In that case null
        // is returned, meaning that the operation isn't supported.
        if (eq[0] == KR_OBJ_NULL) {
            return kr_obj_new_small_int(kr_int_t(self_in));
        }
    }
    return KR_OBJ_NULL;
}

kr_obj_t kr_obj_instance_binary_op(kr_binary_op_t op, kr_obj_t lhs_in, kr_obj_t rhs_in) {
    kr_obj_t dest[2];
    lookup_special(lhs_in, kr_binary_op_method_name(op), KR_SLOT_BINARY_OP, dest);
    if (dest[0] == KR_OBJ_SENTINEL) {
        kr_obj_t sub = native_part(lhs_in);
        // The subtraction relies on each reflected operator standing exactly 15 places above its
        // plain form in kr_binary_op_t, so a change to that enum's order has to keep the distance.
        if (op >= KR_BINARY_OP_REVERSE_OR && op <= KR_BINARY_OP_REVERSE_POWER) {
            // The reflected form of (sub, rhs) is the plain form of (rhs, sub).
            return kr_binary_op(kr_binary_op_t(op - 15), rhs_in, sub);
        }
        return kr_binary_op(op, sub, rhs_in);
    }
    if (dest[0] == KR_OBJ_NULL) {
        return KR_OBJ_NULL;
    }
    kr_obj_t r = call_found(dest, 1, &rhs_in);
    // NotImplemented is reported just like a missing method, so callers have a single answer to
    // test for: null.
    if (r == KR_CONST_NOTIMPLEMENTED) {
        return KR_OBJ_NULL;
    }
    if (op == KR_BINARY_OP_CONTAINS) {
        // `in` yields a bool whatever __contains__ returns: a result of 3 becomes True and an
        // empty list False.
        return kr_obj_new_bool(kr_obj_is_true(r));
    }
    return r;
}

kr_obj_t kr_obj_instance_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    // One function serves three operations, told apart by value: the sentinel loads, null deletes,
    // and anything else is stored.
    qstr name = value == KR_OBJ_SENTINEL ? KR_QSTR___getitem__
                : value == KR_OBJ_NULL   ? KR_QSTR___delitem__
                                         : KR_QSTR___setitem__;
    kr_obj_t dest[2];
    lookup_special(self_in, name, KR_SLOT_SUBSCR, dest);
    if (dest[0] == KR_OBJ_SENTINEL) {
        // The native subscript function gets the native base object: the
        // record layout it was written for.
        kr_obj_t sub = native_part(self_in);
        return KR_TYPE_GET_SLOT(kr_obj_get_type(sub), subscr)(sub, index, value);
    }
    if (dest[0] == KR_OBJ_NULL) {
        return KR_OBJ_NULL;
    }
    kr_obj_t args[2] = {index, value};
    // Only the index is passed for a load, so the sentinel in args[1] never reaches Python code.
    if (value == KR_OBJ_SENTINEL) {
        return call_found(dest, 1, args);
    }
    call_found(dest, value == KR_OBJ_NULL ? 1 : 2, args);
    // The method's own result is dropped. None reports success, because null would say that the
    // operation isn't supported.
    return kr_const_none;
}

kr_obj_t kr_obj_instance_getiter(kr_obj_t self_in, kr_obj_iter_buf_t *iter_buf) {
    kr_obj_t dest[2];
    lookup_special(self_in, KR_QSTR___iter__, KR_SLOT_ITER, dest);
    if (dest[0] == KR_OBJ_NULL) {
        return KR_OBJ_NULL;
    }
    if (dest[0] != KR_OBJ_SENTINEL) {
        return call_found(dest, 0, nullptr);
    }
    kr_obj_t sub = native_part(self_in);
    const kr_obj_type_t *native = kr_obj_get_type(sub);
    // Such a native object is its own iterator, so there is no getiter function to call and no
    // buffer is needed.
    if (native->flags & KR_TYPE_FLAG_ITER_NEXT) {
        return sub;
    }
    // A caller without a buffer of its own gets one on the heap, since the native iterator may
    // build its state in it.
    if (iter_buf == nullptr) {
        iter_buf = static_cast<kr_obj_iter_buf_t *>(m_malloc(sizeof(kr_obj_iter_buf_t)));
    }
    // With this flag the iter slot holds a pointer to a pair of functions rather than a function,
    // so it has to be tested before the slot is used as a plain getiter.
    if (native->flags & KR_TYPE_FLAG_ITER_PAIR) {
        return KR_TYPE_GET_SLOT_AS(native, iter, iter_pair)->getiter(sub, iter_buf);
    }
    if (!KR_TYPE_HAS_SLOT(native, iter)) {
        return KR_OBJ_NULL;
    }
    return KR_TYPE_GET_SLOT_AS(native, iter, getiter)(sub, iter_buf);
}

kr_int_t kr_obj_instance_get_buffer(kr_obj_t self_in, kr_buffer_info_t *bufinfo, kr_uint_t flags) {
    kr_obj_t dest[2];
    lookup_special(self_in, KR_QSTR_, KR_SLOT_BUFFER, dest);
    // Only a native base can supply a buffer; any other answer ends in 1, failure, while 0 means
    // that bufinfo has been filled in.
    if (dest[0] == KR_OBJ_SENTINEL && kr_get_buffer(native_part(self_in), bufinfo, flags)) {
        return 0;
    }
    return 1;
}

kr_obj_t kr_obj_cast_to_native_base(kr_obj_t obj, const kr_obj_type_t *native_type) {
    const kr_obj_type_t *t = kr_obj_get_type(obj);
    if (t == native_type) {
        return obj;
    }
    // The Python class test comes first because only such instances have the record that
    // native_part reads. An instance whose native part isn't constructed yet raises here instead
    // of giving null.
    if (kr_obj_is_py_class(t) && kr_obj_is_subclass_fast(kr_obj_from_ptr(t), kr_obj_from_ptr(native_type))) {
        return native_part(obj);
    }
    return KR_OBJ_NULL;
}

void kr_obj_assert_native_inited(kr_obj_t native_obj) {
    // Compares against the address of the one marker object, so the check costs a single
    // comparison each time the native part is used.
    if (native_obj == kr_obj_from_ptr(&native_base_init_wrapper_obj)) {
        kr_raise_NotImplementedError(KR_ERROR_TEXT("call super().__init__() first"));
    }
}
