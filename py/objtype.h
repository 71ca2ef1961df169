// Python classes and their instances: the `type` type, the inheritance
// search, the instance record and the slot functions through which instances
// of Python classes take part in every general operation, native base
// classes, and the subclass tests behind isinstance and issubclass.
#pragma once
#include <cstddef>

#include "py/map.h"
#include "py/map_qstr_find.h"
#include "py/obj.h"

// An instance of a Python class. subobj has one word when the class derives
// from a native type: the native base object, or native_base_init_wrapper_obj
// while that object has not been constructed yet.
struct kr_obj_instance_t {
    kr_obj_base_t base;
    kr_map_t members;
    kr_obj_t subobj[];
};

// Words a Python class record keeps after the slots it uses.
// native_base: the native type its instances carry, or null; bit 0 says
// that the class dict is the class's own (see kr_obj_class_lookups_changed).
// member_filter: bit (q mod 64) is set once any instance of exactly this
// class has held a member named q, so a clear bit proves that an instance
// lacks the member without searching its table; every path that adds a
// member sets the bit first (kr_obj_instance_member_add), and bits are never
// cleared. member_count: the most members an instance of this class has
// held, the size a new instance's member table starts at.
struct kr_class_extra_t {
    uintptr_t native_base;
    uint32_t member_filter[2];
    uint32_t member_count;
};
inline constexpr size_t KR_CLASS_EXTRA_WORDS = sizeof(kr_class_extra_t) / sizeof(kr_type_slot_t);
static_assert(sizeof(kr_class_extra_t) % sizeof(kr_type_slot_t) == 0);

// The extra words of [cls], which must be a Python class.
inline kr_class_extra_t *kr_class_extra(const kr_obj_type_t *cls) {
    // A class record's slots are the ten of every class, then the parent
    // when it has bases, then the protocol when its first base has one.
    size_t n = 10 + (cls->slot_index_parent != 0 ? 1 : 0) + (cls->slot_index_protocol != 0 ? 1 : 0);
    return reinterpret_cast<kr_class_extra_t *>(const_cast<kr_type_slot_t *>(&cls->slots[n]));
}

// The native type [cls] (a Python class) derives from, or null: its extra
// word without the own-dict bit.
inline const kr_obj_type_t *kr_class_native_base_of(const kr_obj_type_t *cls) {
    return reinterpret_cast<const kr_obj_type_t *>(kr_class_extra(cls)->native_base & ~uintptr_t(1));
}

// False when no instance of [cls] (a Python class) can hold a member [q].
inline bool kr_class_may_have_member(const kr_obj_type_t *cls, qstr q) {
    return (kr_class_extra(cls)->member_filter[(q >> 5) & 1] >> (q & 31)) & 1;
}

// The member [q] of [o], or null: a remembered slot first, then the
// class's filter, and only then a search of the members.
inline kr_map_elem_t *kr_obj_instance_find_member(kr_obj_instance_t *o, qstr q) {
    uint16_t *hint = kr_map_qstr_hint(o->base.type, q);
    if (kr_map_elem_t *e = kr_map_qstr_hinted_entry(&o->members, hint, q); e != nullptr) {
        return e;
    }
    if (!kr_class_may_have_member(o->base.type, q)) {
        return nullptr;
    }
    return kr_map_find_qstr_and_hint(&o->members, hint, q);
}

// Adds the member [q], known to be absent, to [o]'s members and returns its
// entry (value null for the caller to fill). Members are kept as an ordered
// table, searched by word comparison, while they are few, and as a hash
// table beyond that.
kr_map_elem_t *kr_obj_instance_member_add(kr_obj_instance_t *o, qstr q);
// Stores [value] as the member [q] of [self_in], an instance of a Python
// class, adding the member when it is new.
void kr_obj_instance_store_member(kr_obj_t self_in, qstr q, kr_obj_t value);

// property: getter, setter, deleter (None where absent).
struct kr_obj_property_t {
    kr_obj_base_t base;
    kr_obj_t proxy[3];
};

struct kr_obj_static_class_method_t {
    kr_obj_base_t base;
    kr_obj_t fun;
};

struct kr_obj_super_t {
    kr_obj_base_t base;
    const kr_obj_type_t *type; // the search starts after this class
    kr_obj_t obj;              // the instance (or class) looked at
};

extern const kr_obj_type_t kr_type_property;
extern const kr_obj_type_t kr_type_staticmethod;
extern const kr_obj_type_t kr_type_classmethod;
extern const kr_obj_type_t kr_type_super;

// One request of the inheritance search. slot_offset is 0 for a plain
// lookup, else the kr_type_slot_kind_t of a slot plus one: a native type on
// the way that fills that slot answers with KR_OBJ_SENTINEL in dest[0].
struct kr_class_lookup_data {
    kr_obj_t obj; // the instance, the class (is_type), or null
    qstr attr;
    size_t slot_offset;
    kr_obj_t *dest;
    bool is_type;
};
inline constexpr size_t kr_class_lookup_slot(kr_type_slot_kind_t kind) { return size_t(kind) + 1; }

// Searches [type] and its bases (depth first, left to right, skipping
// object) for lookup->attr; dest[0] stays null when nothing is found.
void kr_obj_class_lookup(kr_class_lookup_data *lookup, const kr_obj_type_t *type);

// Remembered search results: what a search from one class for one name
// and kind of request ended with (nothing, the native-base sentinel, or a
// member and the class holding it), kept while no class dict has changed.
// Only searches whose every dict can change solely through the class
// attribute store and delete are remembered, and those, like every class
// creation, start a new epoch (kr_obj_class_lookups_changed). 128 records
// of 16 bytes (2048 bytes of static storage) in 64 sets of two, so that two
// requests of a loop that map to one set do not push each other out at
// every turn, and the few dozen requests of a program's loops seldom bring
// three to one set wherever its classes lie. Kept by py/objtype.cpp; read
// here so that method loads can take a remembered answer inline.
// BINDING_MEMBER: a member that binds the instance as a Python function
// does, found by a plain search on behalf of an instance (request kind 0);
// otherwise such a member is a MEMBER like any other.
enum class kr_class_remembered_t : uint8_t { NOTHING, SENTINEL, MEMBER, BINDING_MEMBER };
struct kr_class_remembered_search_t {
    const kr_obj_type_t *start; // null: unused
    const kr_obj_type_t *found_in;
    kr_obj_t member;
    // The request, the epoch it was answered in and the answer in one word,
    // so that one comparison tells whether the record answers a request
    // now: the qstr in bits 0-15, the kind (slot_offset * 2 + is_type,
    // below 32) in bits 16-20, the kr_class_remembered_t in bits 21-22 and
    // the low 9 bits of the epoch in bits 23-31 (every record is forgotten
    // when those bits come round to 0).
    uint32_t key;
};
static_assert(sizeof(void *) != 4 || sizeof(kr_class_remembered_search_t) == 16);
static_assert((KR_SLOT_COUNT + 1) * 2 <= 32);
inline constexpr uint32_t KR_CLASS_REMEMBERED_RESULT_SHIFT = 21;
inline constexpr uint32_t KR_CLASS_REMEMBERED_EPOCH_SHIFT = 23;
inline constexpr uint32_t KR_CLASS_REMEMBERED_EPOCH_MASK = 0x1ff;
extern uint32_t kr_class_search_epoch;
// The key of a request made now, without its answer.
inline uint32_t kr_class_remembered_key(qstr attr, uint8_t kind) {
    return attr | uint32_t(kind) << 16 |
           (kr_class_search_epoch & KR_CLASS_REMEMBERED_EPOCH_MASK) << KR_CLASS_REMEMBERED_EPOCH_SHIFT;
}
inline kr_class_remembered_t kr_class_remembered_result(const kr_class_remembered_search_t *r) {
    return kr_class_remembered_t((r->key >> KR_CLASS_REMEMBERED_RESULT_SHIFT) & 3);
}
inline constexpr unsigned KR_CLASS_REMEMBERED_SET_BITS = 6;
inline constexpr size_t KR_CLASS_REMEMBERED_COUNT = size_t(2) << KR_CLASS_REMEMBERED_SET_BITS;
extern kr_class_remembered_search_t kr_class_remembered[KR_CLASS_REMEMBERED_COUNT];

// The set of two records for a request.
inline kr_class_remembered_search_t *kr_class_remembered_for(const kr_obj_type_t *start, qstr attr, uint8_t kind) {
    // Multiplicative mixing, top bits: class addresses, qstr numbers and
    // kinds all vary in their low bits only.
    uint32_t h = (uint32_t(uintptr_t(start)) ^ (uint32_t(attr) << 16) ^ kind) * 0x9e3779b1u;
    return &kr_class_remembered[(h >> (32 - KR_CLASS_REMEMBERED_SET_BITS)) * 2];
}

inline bool kr_class_remembers(const kr_class_remembered_search_t *r, const kr_obj_type_t *start, uint32_t key) {
    return (r->key & ~(uint32_t(3) << KR_CLASS_REMEMBERED_RESULT_SHIFT)) == key && r->start == start;
}

// The remembered record of a search from [cls] for [attr] of request kind
// [kind] (kr_class_lookup_slot(...) * 2 for a search on behalf of an
// instance), or null.
inline const kr_class_remembered_search_t *kr_class_remembered_search(const kr_obj_type_t *cls, qstr attr,
                                                                       uint8_t kind) {
    const kr_class_remembered_search_t *r = kr_class_remembered_for(cls, attr, kind);
    const uint32_t key = kr_class_remembered_key(attr, kind);
    if (kr_class_remembers(r, cls, key) || kr_class_remembers(++r, cls, key)) {
        return r;
    }
    return nullptr;
}

// The common answers of a plain search on behalf of the instance [self] of
// the Python class [cls], when remembered: a Python function found in a
// class dict, bound to self, or a class attribute that is no object
// pointer (a small int, an interned string, ...), as it is. Such members
// need no descriptor processing, so this is the whole result of loading
// [attr] beyond the instance's members (unless attr is __dict__). False,
// leaving dest alone, when the answer needs the full search.
inline bool kr_obj_class_lookup_remembered_simple(const kr_obj_type_t *cls, qstr attr, kr_obj_t self,
                                                  kr_obj_t *dest) {
    const kr_class_remembered_search_t *r = kr_class_remembered_for(cls, attr, 0);
    const uint32_t key = kr_class_remembered_key(attr, 0);
    const uint32_t binding = key | uint32_t(kr_class_remembered_t::BINDING_MEMBER) << KR_CLASS_REMEMBERED_RESULT_SHIFT;
    const uint32_t member = key | uint32_t(kr_class_remembered_t::MEMBER) << KR_CLASS_REMEMBERED_RESULT_SHIFT;
    for (int i = 0; i < 2; ++i, ++r) {
        if (r->start != cls) {
            continue;
        }
        if (r->key == binding) {
            dest[0] = r->member;
            dest[1] = self;
            return true;
        }
        if (r->key == member && !kr_obj_is_obj(r->member)) {
            dest[0] = r->member;
            dest[1] = KR_OBJ_NULL;
            return true;
        }
    }
    return false;
}

bool kr_obj_is_py_class(const kr_obj_type_t *type);

// Results of the inheritance search are remembered while no class dict
// changes. Every change to a class dict goes through the class attribute
// store and delete, which call kr_obj_class_lookups_changed, except for a
// dict that Python code may hold itself; such classes are never remembered.
// A class dict counts as the class's own when the class statement made it
// with the plain metaclass from a body that did not hand its namespace out:
// the class statement names such a namespace before calling the metaclass,
// and locals() counts every namespace it hands out.
void kr_obj_class_lookups_changed();
void kr_obj_class_note_namespace_escape();
uint32_t kr_obj_class_namespace_escapes();
void kr_obj_class_expect_private_namespace(const kr_obj_dict_t *ns);
bool kr_obj_is_type_object(kr_obj_t o);

// The native type a Python class derives from (through any number of
// Python classes), or null; kept in the class record, so this is one read.
const kr_obj_type_t *kr_obj_class_native_base(const kr_obj_type_t *type);

// Instances.
kr_obj_t kr_obj_new_instance(const kr_obj_type_t *cls, const kr_obj_type_t **native_base);
kr_obj_t kr_obj_instance_make_new(const kr_obj_type_t *self, size_t n_args, size_t n_kw, const kr_obj_t *args);
kr_obj_t kr_obj_instance_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args);
bool kr_obj_instance_is_callable(kr_obj_t self_in);
void kr_obj_instance_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest);
// The load of kr_obj_instance_attr for an attribute its members lack: the
// class search with descriptors, then __getattr__. dest starts null.
void kr_obj_instance_load_attr_beyond_members(kr_obj_t self_in, qstr attr, kr_obj_t *dest);
kr_obj_t kr_obj_instance_getiter(kr_obj_t self_in, kr_obj_iter_buf_t *iter_buf);
void kr_obj_instance_print(const kr_print_t *print, kr_obj_t self_in, kr_print_kind_t kind);
kr_obj_t kr_obj_instance_unary_op(kr_unary_op_t op, kr_obj_t self_in);
kr_obj_t kr_obj_instance_binary_op(kr_binary_op_t op, kr_obj_t lhs_in, kr_obj_t rhs_in);
kr_obj_t kr_obj_instance_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value);
kr_int_t kr_obj_instance_get_buffer(kr_obj_t self_in, kr_buffer_info_t *bufinfo, kr_uint_t flags);

// [obj] itself when its type is native_type, its native base object when its
// class derives from native_type, else null. Native methods of subclassable
// types apply it to their self argument, which may be the instance.
kr_obj_t kr_obj_cast_to_native_base(kr_obj_t obj, const kr_obj_type_t *native_type);
// NotImplementedError while [native_obj] is the not-yet-constructed marker.
void kr_obj_assert_native_inited(kr_obj_t native_obj);
// Takes self, then the arguments and keywords for the native base's make_new.
extern const kr_obj_fun_builtin_var_t native_base_init_wrapper_obj;

// Subclass tests.
bool kr_obj_is_subclass_fast(kr_obj_t object, kr_obj_t classinfo);
kr_obj_t kr_obj_is_subclass(kr_obj_t object, kr_obj_t classinfo);
kr_obj_t kr_builtin_issubclass(kr_obj_t cls, kr_obj_t classinfo);
kr_obj_t kr_builtin_isinstance(kr_obj_t obj, kr_obj_t classinfo);
extern const kr_obj_fun_builtin_fixed_t kr_builtin_issubclass_obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin_isinstance_obj;

// True when storing [value] under [key] in a class dict calls for
// KR_TYPE_FLAG_SPECIAL_ACCESSORS on the class.
bool kr_obj_class_member_needs_special_accessors(kr_obj_t key, kr_obj_t value);

// The getter, setter and deleter of a property; *n is set to 3.
const kr_obj_t *kr_obj_property_get(kr_obj_t self_in, size_t *n);

// __build_class__(body, name, *bases, **kw): the class statement.
extern const kr_obj_fun_builtin_var_t kr_builtin___build_class___obj;
