// The `type` type: type(x), class creation from (name, bases, dict), class
// attributes, the inheritance search along the bases, and the structural
// subclass tests behind isinstance and issubclass.
#include "py/objtype.h"

#include "py/map_qstr_find.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/stackctrl.h"

kr_class_remembered_search_t kr_class_remembered[KR_CLASS_REMEMBERED_COUNT];
uint32_t kr_class_search_epoch = 1;

// An ordered dict type, when one is linked: accepted as a class namespace.
extern const kr_obj_type_t kr_type_ordereddict __attribute__((weak));

namespace {

// The flags every Python class starts with: instances compare by their
// __eq__, which may accept other types and may not be reflexive, and have a
// __ne__ of their own.
constexpr uint16_t PY_CLASS_FLAGS =
    KR_TYPE_FLAG_PY_CLASS | KR_TYPE_FLAG_EQ_NOT_REFLEXIVE | KR_TYPE_FLAG_EQ_OTHER_TYPES | KR_TYPE_FLAG_EQ_HAS_NE;
static_assert(PY_CLASS_FLAGS == 0x021c);

bool is_tuple(const void *p) {
    return p != nullptr && static_cast<const kr_obj_base_t *>(p)->type == &kr_type_tuple;
}

bool type_has_slot(const kr_obj_type_t *type, size_t kind) { return (&type->slot_index_make_new)[kind] != 0; }

const void *parent_of(const kr_obj_type_t *type) {
    return KR_TYPE_HAS_SLOT(type, parent) ? KR_TYPE_GET_SLOT(type, parent) : nullptr;
}

// A class record may change its flags after creation (subclassed, accessor
// added); native records are never passed here.
kr_obj_type_t *mutable_class(const kr_obj_type_t *type) { return const_cast<kr_obj_type_t *>(type); }

// A class record keeps, in its first extra word (kr_class_extra_t), the
// native type its instances carry (or null): instance creation and the
// native-base casts need it at once, without walking the bases. Bit 0 of
// the word (type records are word aligned) says that the class dict is the
// class's own: made by the class statement, with the plain metaclass, from
// a body that never handed its namespace out (locals()), so that nothing
// but the class attribute operations below can change it.
constexpr uintptr_t PRIVATE_DICT_BIT = 1;

uintptr_t *native_base_word(const kr_obj_type_t *type) { return &kr_class_extra(type)->native_base; }

const kr_obj_type_t *native_base_of(const kr_obj_type_t *cls) {
    return reinterpret_cast<const kr_obj_type_t *>(*native_base_word(cls) & ~PRIVATE_DICT_BIT);
}

bool has_private_dict(const kr_obj_type_t *cls) { return (*native_base_word(cls) & PRIVATE_DICT_BIT) != 0; }

// The namespace the class statement is about to turn into a class, when it
// qualifies as a private dict (see PRIVATE_DICT_BIT), and the count of
// namespaces handed out to Python code.
const kr_obj_dict_t *private_namespace = nullptr;
uint32_t namespace_escapes = 0;

} // namespace

void kr_obj_class_note_namespace_escape() { ++namespace_escapes; }

uint32_t kr_obj_class_namespace_escapes() { return namespace_escapes; }

void kr_obj_class_expect_private_namespace(const kr_obj_dict_t *ns) { private_namespace = ns; }

namespace {

// Number of native types reached through the bases of a new class, each
// path counted (two paths to one native type count 2); *found is one.
size_t count_native_bases(const kr_obj_tuple_t *bases, const kr_obj_type_t **found) {
    size_t count = 0;
    for (size_t i = 0; i < bases->len; ++i) {
        const kr_obj_type_t *b = kr_obj_to_ptr<const kr_obj_type_t>(bases->items[i]);
        const kr_obj_type_t *native = b == &kr_type_object ? nullptr
                                      : kr_obj_is_py_class(b) ? native_base_of(b)
                                                              : b;
        if (native != nullptr) {
            *found = native;
            ++count;
        }
    }
    return count;
}

bool has_method(kr_obj_t obj, qstr attr) {
    kr_obj_t dest[2];
    kr_load_method_protected(obj, attr, dest, true);
    return dest[0] != KR_OBJ_NULL;
}

// The dict of a class (its locals slot) as a mutable map, or null when the
// class has none or it is fixed.
kr_map_t *writable_locals(const kr_obj_type_t *type) {
    if (!KR_TYPE_HAS_SLOT(type, locals_dict)) {
        return nullptr;
    }
    kr_map_t *map = &KR_TYPE_GET_SLOT(type, locals_dict)->map;
    return map->is_fixed ? nullptr : map;
}

// The self a member found in [type] is bound to on behalf of [obj]. A
// native method of a native base gets the native base object rather than
// the instance, so that it only ever sees the record layout it was written
// for; before that object is constructed, calling it is an error.
kr_obj_t method_self(kr_obj_t obj, const kr_obj_type_t *type, kr_obj_t member) {
    if (kr_obj_is_py_class(type) || type == &kr_type_object || obj == KR_OBJ_NULL || !kr_obj_is_obj(member) ||
        !kr_obj_is_py_class(kr_obj_get_type(obj)) || !(kr_obj_get_type(member)->flags & KR_TYPE_FLAG_NATIVE_FUN)) {
        return obj;
    }
    kr_obj_t native = kr_obj_to_ptr<kr_obj_instance_t>(obj)->subobj[0];
    kr_obj_assert_native_inited(native);
    return native;
}

kr_obj_t fixed_copy_of(const kr_map_t *map) {
    kr_obj_t d = kr_obj_new_dict(map->used);
    for (size_t i = 0; i < map->alloc; ++i) {
        if (kr_map_slot_is_filled(map, i)) {
            kr_obj_dict_store(d, map->table[i].key, map->table[i].value);
        }
    }
    kr_obj_to_ptr<kr_obj_dict_t>(d)->map.is_fixed = 1;
    return d;
}

kr_obj_t new_class(qstr name, kr_obj_t bases_in, kr_obj_t locals_in) {
    const bool private_dict = locals_in == kr_obj_from_ptr(private_namespace);
    private_namespace = nullptr;
    kr_obj_class_lookups_changed(); // this record may reuse a dead class's address
    const kr_obj_tuple_t *bases = kr_obj_to_ptr<const kr_obj_tuple_t>(bases_in);
    uint16_t flags = PY_CLASS_FLAGS;
    for (size_t i = 0; i < bases->len; ++i) {
        if (!kr_obj_is_type_object(bases->items[i])) {
            kr_raise_TypeError(nullptr);
        }
        const kr_obj_type_t *b = kr_obj_to_ptr<const kr_obj_type_t>(bases->items[i]);
        if (!KR_TYPE_HAS_SLOT(b, make_new)) {
            kr_raise_TypeError_varg(KR_ERROR_TEXT("type '%q' isn't an acceptable base type"), qstr(b->name));
        }
        flags |= b->flags & KR_TYPE_FLAG_SPECIAL_ACCESSORS;
    }

    // Function slots take positions 1-9, the dict 10, then parent and
    // protocol as needed: the record has exactly the room it uses.
    const kr_obj_type_t *first = bases->len > 0 ? kr_obj_to_ptr<const kr_obj_type_t>(bases->items[0]) : nullptr;
    const void *protocol = first != nullptr && KR_TYPE_HAS_SLOT(first, protocol) ? KR_TYPE_GET_SLOT(first, protocol)
                                                                                  : nullptr;
    const kr_obj_type_t *native = nullptr;
    if (count_native_bases(bases, &native) > 1) {
        kr_raise_TypeError(KR_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }
    size_t n_slots = 10 + (bases->len > 0 ? 1 : 0) + (protocol != nullptr ? 1 : 0);
    kr_obj_type_t *o = static_cast<kr_obj_type_t *>(
        kr_obj_malloc_helper(sizeof(kr_obj_type_t) + (n_slots + KR_CLASS_EXTRA_WORDS) * sizeof(kr_type_slot_t),
                             &kr_type_type));
    o->name = name;
    o->slot_index_make_new = 1;
    o->slots[0].make_new = kr_obj_instance_make_new;
    o->slot_index_print = 2;
    o->slots[1].print = kr_obj_instance_print;
    o->slot_index_call = 3;
    o->slots[2].call = kr_obj_instance_call;
    o->slot_index_unary_op = 4;
    o->slots[3].unary_op = kr_obj_instance_unary_op;
    o->slot_index_binary_op = 5;
    o->slots[4].binary_op = kr_obj_instance_binary_op;
    o->slot_index_attr = 6;
    o->slots[5].attr = kr_obj_instance_attr;
    o->slot_index_subscr = 7;
    o->slots[6].subscr = kr_obj_instance_subscr;
    o->slot_index_iter = 8;
    o->slots[7].getiter = kr_obj_instance_getiter;
    o->slot_index_buffer = 9;
    o->slots[8].buffer = kr_obj_instance_get_buffer;
    o->slot_index_locals_dict = 10;
    o->slots[9].locals_dict = kr_obj_to_ptr<kr_obj_dict_t>(locals_in);
    size_t next = 10;
    if (bases->len > 0) {
        o->slot_index_parent = uint8_t(++next);
        o->slots[next - 1].parent = bases->len == 1 ? static_cast<const void *>(first) : bases;
    }
    if (protocol != nullptr) {
        o->slot_index_protocol = uint8_t(++next);
        o->slots[next - 1].protocol = protocol;
    }
    o->flags = flags;
    *native_base_word(o) = reinterpret_cast<uintptr_t>(native) | (private_dict ? PRIVATE_DICT_BIT : 0);
    for (size_t i = 0; i < bases->len; ++i) {
        const kr_obj_type_t *b = kr_obj_to_ptr<const kr_obj_type_t>(bases->items[i]);
        if (kr_obj_is_py_class(b)) {
            mutable_class(b)->flags |= KR_TYPE_FLAG_HAS_SUBCLASSES;
        }
    }

    // Special accessors are decided once here, and __set_name__ methods are
    // remembered in dict order to be called once the class exists.
    kr_map_t *locals = &kr_obj_to_ptr<kr_obj_dict_t>(locals_in)->map;
    size_t n_set_name = 0;
    kr_obj_t *set_name = nullptr; // (method, self, key) triples
    for (size_t i = 0; i < locals->alloc; ++i) {
        if (!kr_map_slot_is_filled(locals, i)) {
            continue;
        }
        kr_obj_t key = locals->table[i].key;
        kr_obj_t value = locals->table[i].value;
        if (!(o->flags & KR_TYPE_FLAG_SPECIAL_ACCESSORS) && kr_obj_class_member_needs_special_accessors(key, value)) {
            o->flags |= KR_TYPE_FLAG_SPECIAL_ACCESSORS;
        }
        kr_obj_t dest[2];
        kr_load_method_protected(value, KR_QSTR___set_name__, dest, true);
        if (dest[0] != KR_OBJ_NULL) {
            kr_obj_t *grown = static_cast<kr_obj_t *>(m_malloc(sizeof(kr_obj_t) * 3 * (n_set_name + 1)));
            for (size_t k = 0; k < 3 * n_set_name; ++k) {
                grown[k] = set_name[k];
            }
            m_free(set_name);
            set_name = grown;
            set_name[3 * n_set_name] = dest[0];
            set_name[3 * n_set_name + 1] = dest[1];
            set_name[3 * n_set_name + 2] = key;
            ++n_set_name;
        }
    }

    kr_map_elem_t *e = kr_map_lookup(locals, kr_obj_new_qstr(KR_QSTR___new__), KR_MAP_LOOKUP);
    if (e != nullptr && kr_obj_get_type_qstr(e->value) == KR_QSTR_function) {
        kr_obj_static_class_method_t *sm = kr_obj_malloc<kr_obj_static_class_method_t>(&kr_type_staticmethod);
        sm->fun = e->value;
        e->value = kr_obj_from_ptr(sm);
        kr_obj_class_lookups_changed();
    }

    for (size_t k = 0; k < n_set_name; ++k) {
        kr_obj_t call[4] = {set_name[3 * k], set_name[3 * k + 1], kr_obj_from_ptr(o), set_name[3 * k + 2]};
        kr_call_method_n_kw(2, 0, call);
    }
    m_free(set_name);
    return kr_obj_from_ptr(o);
}

kr_obj_t type_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 1, 3, false);
    switch (n_args) {
    case 1:
        return kr_obj_from_ptr(kr_obj_get_type(args[0]));
    case 3: {
        if (!kr_obj_is_str(args[0]) || !kr_obj_is_exact_type(args[1], &kr_type_tuple)) {
            kr_raise_TypeError(nullptr);
        }
        const kr_obj_type_t *dt = kr_obj_get_type(args[2]);
        if (dt != &kr_type_dict && (&kr_type_ordereddict == nullptr || dt != &kr_type_ordereddict)) {
            kr_raise_TypeError(nullptr);
        }
        size_t len;
        const char *s = kr_obj_str_get_data(args[0], &len);
        return new_class(qstr_from_strn(s, len), args[1], args[2]);
    }
    default:
        kr_raise_TypeError(KR_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
}

void type_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_printf(print, "<class '%q'>", qstr(kr_obj_to_ptr<const kr_obj_type_t>(o)->name));
}

kr_obj_t type_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    const kr_obj_type_t *t = kr_obj_to_ptr<const kr_obj_type_t>(self_in);
    if (!KR_TYPE_HAS_SLOT(t, make_new)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("cannot create '%q' instances"), qstr(t->name));
    }
    return KR_TYPE_GET_SLOT(t, make_new)(t, n_args, n_kw, args);
}

void type_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    const kr_obj_type_t *self = kr_obj_to_ptr<const kr_obj_type_t>(self_in);
    if (dest[0] == KR_OBJ_NULL) {
        if (attr == KR_QSTR___name__) {
            dest[0] = kr_obj_new_qstr(self->name);
        } else if (attr == KR_QSTR___dict__) {
            if (!KR_TYPE_HAS_SLOT(self, locals_dict)) {
                dest[0] = kr_obj_new_dict(0);
                kr_obj_to_ptr<kr_obj_dict_t>(dest[0])->map.is_fixed = 1;
            } else {
                kr_obj_dict_t *d = KR_TYPE_GET_SLOT(self, locals_dict);
                dest[0] = d->map.is_fixed ? kr_obj_from_ptr(d) : fixed_copy_of(&d->map);
            }
        } else if (attr == KR_QSTR___bases__) {
            const void *parent = parent_of(self);
            if (self == &kr_type_object) {
                dest[0] = KR_CONST_EMPTY_TUPLE;
            } else if (is_tuple(parent)) {
                dest[0] = kr_obj_from_ptr(parent);
            } else {
                kr_obj_t one = kr_obj_from_ptr(parent != nullptr ? parent : &kr_type_object);
                dest[0] = kr_obj_new_tuple(1, &one);
            }
        } else {
            kr_class_lookup_data lookup = {self_in, attr, 0, dest, true};
            kr_obj_class_lookup(&lookup, self);
        }
        return;
    }

    kr_map_t *locals = writable_locals(self);
    if (locals == nullptr) {
        return;
    }
    kr_obj_class_lookups_changed();
    kr_obj_t key = kr_obj_new_qstr(attr);
    if (dest[1] == KR_OBJ_NULL) {
        if (kr_map_lookup(locals, key, KR_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = KR_OBJ_NULL;
        }
        return;
    }
    if (!(self->flags & KR_TYPE_FLAG_SPECIAL_ACCESSORS) && kr_obj_class_member_needs_special_accessors(key, dest[1])) {
        if (self->flags & KR_TYPE_FLAG_HAS_SUBCLASSES) {
            kr_raise_AttributeError(KR_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        mutable_class(self)->flags |= KR_TYPE_FLAG_SPECIAL_ACCESSORS;
    }
    kr_map_lookup(locals, key, KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    dest[0] = KR_OBJ_NULL;
}

} // namespace

constinit const kr_obj_type_t kr_type_type = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_type, KR_TYPE_SLOTS(type_make_new, type_print, type_call, type_attr)};

bool kr_obj_is_py_class(const kr_obj_type_t *type) { return (type->flags & KR_TYPE_FLAG_PY_CLASS) != 0; }

bool kr_obj_is_type_object(kr_obj_t o) { return kr_obj_is_exact_type(o, &kr_type_type); }

const kr_obj_type_t *kr_obj_class_native_base(const kr_obj_type_t *type) {
    return kr_obj_is_py_class(type) ? native_base_of(type) : nullptr;
}

bool kr_obj_class_member_needs_special_accessors(kr_obj_t key, kr_obj_t value) {
    return key == kr_obj_new_qstr(KR_QSTR___setattr__) || key == kr_obj_new_qstr(KR_QSTR___delattr__) ||
           kr_obj_is_exact_type(value, &kr_type_property) || has_method(value, KR_QSTR___get__) ||
           has_method(value, KR_QSTR___set__) || has_method(value, KR_QSTR___delete__);
}

namespace {

// The classes one search has already been through, once it meets a class
// with several bases: only then can a class be reached again (through a
// second base). The search is depth first and ends at the first find, so a
// class met again has already been searched, together with all its bases,
// and found nothing; and a search that finds nothing has no effect (a
// native type, the only kind whose search asks its instance's native part,
// can be reached only once, as class creation refuses two paths to one).
// Skipping such a class returns what searching it again would, without the
// cost doubling at each diamond of a hierarchy. Beyond its capacity the
// record stops growing and later classes are simply searched again.
struct searched_t {
    static constexpr size_t CAPACITY = 32;
    size_t n = 0;
    const kr_obj_type_t *types[CAPACITY];

    // True when [type] was met before; otherwise it is recorded.
    bool seen(const kr_obj_type_t *type) {
        for (size_t i = 0; i < n; ++i) {
            if (types[i] == type) {
                return true;
            }
        }
        if (n < CAPACITY) {
            types[n++] = type;
        }
        return false;
    }
};

// What one search learnt for the record of remembered results: where it
// found the member, and whether the answer holds for every later search
// with the same start, name and kind (until a class dict changes).
struct search_note_t {
    bool lasting = true;
    const kr_obj_type_t *found_in = nullptr;
    kr_obj_t member = KR_OBJ_NULL;
};

// dest for [member], found in the dict of [type], as the search gives it.
[[gnu::always_inline]] inline void convert_found(kr_class_lookup_data *lookup, const kr_obj_type_t *type,
                                                 kr_obj_t member) {
    kr_obj_t *dest = lookup->dest;
    if (lookup->is_type) {
        kr_convert_member_lookup(KR_OBJ_NULL, kr_obj_to_ptr<const kr_obj_type_t>(lookup->obj), member, dest);
    } else if (kr_obj_is_obj(member) && member != KR_OBJ_NULL &&
               (kr_obj_to_ptr<kr_obj_base_t>(member)->type->flags &
                (KR_TYPE_FLAG_BINDS_INSTANCE | KR_TYPE_FLAG_NATIVE_FUN)) == KR_TYPE_FLAG_BINDS_INSTANCE) {
        // A Python function binds to the instance, as the member
        // conversion would have it.
        dest[0] = member;
        dest[1] = lookup->obj;
    } else if (kr_obj_is_exact_type(member, &kr_type_property)) {
        dest[0] = member;
    } else {
        kr_obj_t self = kr_obj_is_py_class(type) ? lookup->obj : method_self(lookup->obj, type, member);
        kr_convert_member_lookup(self, type, member, dest);
    }
}

// Searches [type] alone (its slot, its dict, its instance's native part);
// true when the search ends here, with dest[0] set.
[[gnu::always_inline]] inline bool search_class(kr_class_lookup_data *lookup, const kr_obj_type_t *type,
                                                search_note_t *note) {
    kr_obj_t *dest = lookup->dest;
    bool native = !kr_obj_is_py_class(type);
    if (lookup->slot_offset != 0 && native) {
        size_t kind = lookup->slot_offset - 1;
        if (type_has_slot(type, kind) ||
            (kind == KR_SLOT_ITER && (type->flags & (KR_TYPE_FLAG_ITER_NEXT | KR_TYPE_FLAG_ITER_PAIR)))) {
            dest[0] = KR_OBJ_SENTINEL;
            return true;
        }
    }
    if (KR_TYPE_HAS_SLOT(type, locals_dict)) {
        kr_obj_dict_t *locals = KR_TYPE_GET_SLOT(type, locals_dict);
        if (locals->base.type != &kr_type_dict &&
            (&kr_type_ordereddict == nullptr || locals->base.type != &kr_type_ordereddict)) {
            kr_raise_TypeError(KR_ERROR_TEXT("class namespace must be a dict"));
        }
        if (native ? !locals->map.is_fixed : !has_private_dict(type)) {
            note->lasting = false; // a dict that may change unseen
        }
        kr_map_elem_t *e = kr_map_find_qstr_hinted(&locals->map, locals, lookup->attr);
        if (e != nullptr) {
            note->found_in = type;
            note->member = e->value;
            convert_found(lookup, type, e->value);
            return true;
        }
    }
    if (!lookup->is_type && native && type != &kr_type_object && lookup->obj != KR_OBJ_NULL &&
        kr_obj_is_py_class(kr_obj_get_type(lookup->obj))) {
        note->lasting = false; // the answer is the instance's own
        kr_obj_t sub = kr_obj_to_ptr<kr_obj_instance_t>(lookup->obj)->subobj[0];
        kr_load_method_maybe(sub, lookup->attr, dest);
        if (dest[0] != KR_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

// The search from [type] once a class with several bases has been met.
void class_lookup_from(kr_class_lookup_data *lookup, const kr_obj_type_t *type, searched_t *searched,
                       search_note_t *note) {
    kr_cstack_check(); // every base but the last is searched by recursion
    kr_obj_t *dest = lookup->dest;
    for (;;) {
        if (searched->seen(type) || search_class(lookup, type, note)) {
            return;
        }
        const void *parent = parent_of(type);
        if (parent == nullptr) {
            return;
        }
        if (is_tuple(parent)) {
            const kr_obj_tuple_t *bases = static_cast<const kr_obj_tuple_t *>(parent);
            for (size_t i = 0; i + 1 < bases->len; ++i) {
                const kr_obj_type_t *b = kr_obj_to_ptr<const kr_obj_type_t>(bases->items[i]);
                if (b == &kr_type_object) {
                    continue;
                }
                class_lookup_from(lookup, b, searched, note);
                if (dest[0] != KR_OBJ_NULL) {
                    return;
                }
            }
            if (bases->len == 0) {
                return;
            }
            type = kr_obj_to_ptr<const kr_obj_type_t>(bases->items[bases->len - 1]);
        } else {
            type = static_cast<const kr_obj_type_t *>(parent);
        }
        if (type == &kr_type_object) {
            return;
        }
    }
}

void class_lookup(kr_class_lookup_data *lookup, const kr_obj_type_t *type, search_note_t *note) {
    kr_obj_t *dest = lookup->dest;
    // Along a chain of single bases no class can come twice.
    for (;;) {
        if (search_class(lookup, type, note)) {
            return;
        }
        const void *parent = parent_of(type);
        if (parent == nullptr) {
            return;
        }
        if (is_tuple(parent)) {
            // The classes met so far form one chain from the start, and
            // none of them can be a base of what follows.
            searched_t searched;
            searched.seen(type);
            const kr_obj_tuple_t *bases = static_cast<const kr_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; ++i) {
                const kr_obj_type_t *b = kr_obj_to_ptr<const kr_obj_type_t>(bases->items[i]);
                if (b != &kr_type_object) {
                    class_lookup_from(lookup, b, &searched, note);
                    if (dest[0] != KR_OBJ_NULL) {
                        return;
                    }
                }
            }
            return;
        }
        type = static_cast<const kr_obj_type_t *>(parent);
        if (type == &kr_type_object) {
            return;
        }
    }
}

inline uint8_t request_kind(const kr_class_lookup_data *lookup) {
    return uint8_t(lookup->slot_offset << 1 | (lookup->is_type ? 1 : 0));
}

using remembered_t = kr_class_remembered_t;
using remembered_search_t = kr_class_remembered_search_t;
constexpr auto &remembered = kr_class_remembered;
constexpr auto &search_epoch = kr_class_search_epoch;
inline remembered_search_t *remembered_for(const kr_obj_type_t *start, qstr attr, uint8_t kind) {
    return kr_class_remembered_for(start, attr, kind);
}
inline bool remembers(const remembered_search_t *r, const kr_obj_type_t *start, uint32_t key) {
    return kr_class_remembers(r, start, key);
}

// The search itself, out of line so that a remembered answer is read with
// a small frame; a lasting answer goes into the first record of the set
// [r], whose older record moves to the second place.
[[gnu::noinline]] void search_and_remember(kr_class_lookup_data *lookup, const kr_obj_type_t *type,
                                           remembered_search_t *r, uint8_t kind) {
    search_note_t note;
    class_lookup(lookup, type, &note);
    if (note.lasting) {
        r[1] = r[0];
        r->start = type;
        r->found_in = note.found_in;
        r->member = note.member;
        remembered_t result = note.found_in != nullptr               ? remembered_t::MEMBER
                              : lookup->dest[0] == KR_OBJ_SENTINEL ? remembered_t::SENTINEL
                                                                   : remembered_t::NOTHING;
        if (result == remembered_t::MEMBER && kind == 0 && kr_obj_is_obj(note.member) && note.member != KR_OBJ_NULL &&
            (kr_obj_to_ptr<kr_obj_base_t>(note.member)->type->flags &
             (KR_TYPE_FLAG_BINDS_INSTANCE | KR_TYPE_FLAG_NATIVE_FUN)) == KR_TYPE_FLAG_BINDS_INSTANCE) {
            result = remembered_t::BINDING_MEMBER;
        }
        r->key = kr_class_remembered_key(qstr(lookup->attr), kind) | uint32_t(result)
                                                                          << KR_CLASS_REMEMBERED_RESULT_SHIFT;
    }
}

} // namespace

void kr_obj_class_lookups_changed() {
    if ((++search_epoch & KR_CLASS_REMEMBERED_EPOCH_MASK) == 0) {
        // Records keep the epoch's low bits only: once those come round,
        // an old record could look current, so all are forgotten.
        for (remembered_search_t &r : remembered) {
            r.start = nullptr;
        }
    }
}

void kr_obj_class_lookup(kr_class_lookup_data *lookup, const kr_obj_type_t *type) {
    kr_obj_t *dest = lookup->dest;
    dest[0] = KR_OBJ_NULL;
    dest[1] = KR_OBJ_NULL;
    const uint8_t kind = request_kind(lookup);
    remembered_search_t *set = remembered_for(type, lookup->attr, kind);
    remembered_search_t *r = set;
    const uint32_t key = kr_class_remembered_key(lookup->attr, kind);
    if (remembers(r, type, key) || remembers(++r, type, key)) {
        if (kr_class_remembered_result(r) == remembered_t::SENTINEL) {
            dest[0] = KR_OBJ_SENTINEL;
        } else if (kr_class_remembered_result(r) >= remembered_t::MEMBER) {
            convert_found(lookup, r->found_in, r->member);
        }
        return;
    }
    search_and_remember(lookup, type, set, kind);
}

namespace {

// The structural test from [object] once a class with several bases has
// been met; a class met again was tested in vain the first time.
bool is_subclass_from(kr_obj_t object, kr_obj_t classinfo, searched_t *searched) {
    kr_cstack_check(); // every base but the last is tested by recursion
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!kr_obj_is_type_object(object)) {
            return false;
        }
        const kr_obj_type_t *type = kr_obj_to_ptr<const kr_obj_type_t>(object);
        if (searched->seen(type)) {
            return false;
        }
        const void *parent = parent_of(type);
        if (parent == nullptr) {
            return false;
        }
        if (is_tuple(parent)) {
            const kr_obj_tuple_t *bases = static_cast<const kr_obj_tuple_t *>(parent);
            if (bases->len == 0) {
                return false;
            }
            for (size_t i = 0; i + 1 < bases->len; ++i) {
                if (is_subclass_from(bases->items[i], classinfo, searched)) {
                    return true;
                }
            }
            object = bases->items[bases->len - 1];
        } else {
            object = kr_obj_from_ptr(parent);
        }
    }
}

} // namespace

bool kr_obj_is_subclass_fast(kr_obj_t object, kr_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!kr_obj_is_type_object(object)) {
            return false;
        }
        const void *parent = parent_of(kr_obj_to_ptr<const kr_obj_type_t>(object));
        if (parent == nullptr) {
            return false;
        }
        if (is_tuple(parent)) {
            searched_t searched;
            const kr_obj_tuple_t *bases = static_cast<const kr_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; ++i) {
                if (is_subclass_from(bases->items[i], classinfo, &searched)) {
                    return true;
                }
            }
            return false;
        }
        object = kr_obj_from_ptr(parent);
    }
}

kr_obj_t kr_obj_is_subclass(kr_obj_t object, kr_obj_t classinfo) {
    size_t len;
    const kr_obj_t *items;
    if (kr_obj_is_type_object(classinfo)) {
        len = 1;
        items = &classinfo;
    } else if (kr_obj_is_exact_type(classinfo, &kr_type_tuple)) {
        const kr_obj_tuple_t *t = kr_obj_to_ptr<const kr_obj_tuple_t>(classinfo);
        len = t->len;
        items = t->items;
    } else {
        kr_raise_TypeError(KR_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    for (size_t i = 0; i < len; ++i) {
        if (!kr_obj_is_type_object(items[i])) {
            kr_raise_TypeError(KR_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
        }
        if (items[i] == kr_obj_from_ptr(&kr_type_object) || kr_obj_is_subclass_fast(object, items[i])) {
            return kr_const_true;
        }
    }
    return kr_const_false;
}

kr_obj_t kr_builtin_issubclass(kr_obj_t cls, kr_obj_t classinfo) {
    if (!kr_obj_is_type_object(cls)) {
        kr_raise_TypeError(KR_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return kr_obj_is_subclass(cls, classinfo);
}

kr_obj_t kr_builtin_isinstance(kr_obj_t obj, kr_obj_t classinfo) {
    return kr_obj_is_subclass(kr_obj_from_ptr(kr_obj_get_type(obj)), classinfo);
}

KR_DEFINE_CONST_FUN_OBJ_2(kr_builtin_issubclass_obj, kr_builtin_issubclass);
KR_DEFINE_CONST_FUN_OBJ_2(kr_builtin_isinstance_obj, kr_builtin_isinstance);
