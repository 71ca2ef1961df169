// dict and OrderedDict: construction with every argument form, the named
// methods, the keys/values/items views, and direct access for other parts.
#include <cstring>

#include "py/malloc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

// An unchecked cast: the caller must already know that the object holds a native kr_obj_dict_t
// record. dict and OrderedDict both use this record, which is why the functions below serve either
// type.
kr_obj_dict_t *as_dict(kr_obj_t o) { return kr_obj_to_ptr<kr_obj_dict_t>(o); }

// Guards the paths here that change a map directly, since a fixed dict's table is a constant array
// that must not be written. Each caller runs it before touching the map, so a refused call leaves
// the dict as it was.
void check_not_fixed(const kr_obj_dict_t *d) {
    if (d->map.is_fixed) {
        kr_raise_TypeError(KR_ERROR_TEXT("'dict' object doesn't support item assignment"));
    }
}

// Makes an empty dict of the given type with room for n entries. The constructor and fromkeys both
// start here, which gives them the same rule for ordered maps.
kr_obj_t dict_new_of(const kr_obj_type_t *type, size_t n) {
    kr_obj_dict_t *d = kr_obj_malloc<kr_obj_dict_t>(type);
    kr_map_init(&d->map, n);
    // The bit is set while the map is still empty, so the first entry stored already goes in by
    // the ordered rules that popitem and move_to_end depend on.
    if (type == &kr_type_ordereddict) {
        d->map.is_ordered = 1;
    }
    return kr_obj_from_ptr(d);
}

// Stores one (key, value) pair given as any iterable of exactly two items.
void store_pair(kr_obj_t self_in, kr_obj_t pair) {
    kr_obj_iter_buf_t buf;
    kr_obj_t iter = kr_getiter(pair, &buf);
    kr_obj_t key = kr_iternext(iter);
    // Once the iterator has ended at the key it is not advanced again; the end marker is passed on
    // as the value, so one test below covers both short cases.
    kr_obj_t value = key == KR_OBJ_STOP_ITERATION ? KR_OBJ_STOP_ITERATION : kr_iternext(iter);
    // The third step must find the end. ("a", 1) passes, while ("a",) and ("a", 1, 2) raise
    // ValueError. Nothing is stored until the length is known, but pairs stored by earlier calls
    // of the same update stay in the dict.
    if (value == KR_OBJ_STOP_ITERATION || kr_iternext(iter) != KR_OBJ_STOP_ITERATION) {
        kr_raise_ValueError(KR_ERROR_TEXT("dictionary update sequence element has the wrong length"));
    }
    kr_obj_dict_store(self_in, key, value);
}

} // namespace

// Subclass instances give false, because both tests compare the exact type.
bool kr_obj_is_dict_or_ordereddict(kr_obj_t o) {
    return kr_obj_is_exact_type(o, &kr_type_dict) || kr_obj_is_exact_type(o, &kr_type_ordereddict);
}

kr_obj_t kr_obj_dict_get(kr_obj_t self_in, kr_obj_t key) {
    // A plain lookup adds nothing, so reading an absent key leaves the map unchanged and raises
    // KeyError with the key as its argument.
    kr_map_elem_t *e = kr_map_lookup(&as_dict(self_in)->map, key, KR_MAP_LOOKUP);
    if (e == nullptr) {
        kr_raise_type_arg(&kr_type_KeyError, key);
    }
    return e->value;
}

kr_obj_t kr_obj_dict_delete(kr_obj_t self_in, kr_obj_t key) {
    kr_obj_dict_t *d = as_dict(self_in);
    check_not_fixed(d);
    // Lookup and removal are one map operation. A null result means that the key was absent and
    // nothing was removed.
    if (kr_map_lookup(&d->map, key, KR_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        kr_raise_type_arg(&kr_type_KeyError, key);
    }
    return self_in;
}

// Counts the filled entries (used), not the slots in the table (alloc).
size_t kr_obj_dict_len(kr_obj_t self_in) { return as_dict(self_in)->map.used; }

// Duplicates the table slot for slot instead of storing the entries again, so no key is hashed or
// compared. Keys and values themselves are shared with the source.
kr_obj_t kr_obj_dict_copy(kr_obj_t self_in) {
    const kr_obj_dict_t *d = as_dict(self_in);
    kr_obj_dict_t *c = kr_obj_malloc<kr_obj_dict_t>(d->base.type);
    // Takes over the counts and flag bits together. The copied alloc keeps each entry's slot
    // position valid, and the ordered bit follows the source, so a copy of a constant dict is
    // ordered too.
    c->map = d->map;
    c->map.is_fixed = 0; // the copy owns its table
    // Drops the pointer to the source's table before allocating, so the two dicts never share one.
    // With alloc 0 it simply stays null.
    c->map.table = nullptr;
    if (d->map.alloc != 0) {
        c->map.table = m_new<kr_map_elem_t>(d->map.alloc);
        memcpy(c->map.table, d->map.table, d->map.alloc * sizeof(kr_map_elem_t));
        kr_map_note_new_keys();
    }
    return kr_obj_from_ptr(c);
}

// Merges other first and kw second, so a keyword replaces an equal key from other: updating with
// {"a": 1} and a=2 leaves 2. The fixed check comes first, so a fixed dict is refused even when
// there is nothing to add.
void kr_obj_dict_update(kr_obj_t self_in, kr_obj_t other, const kr_map_t *kw) {
    check_not_fixed(as_dict(self_in));
    // Updating a dict with itself would change nothing, and skipping it also keeps the source
    // distinct from the destination, which the table walk below needs.
    if (other != KR_OBJ_NULL && other != self_in) {
        if (kr_obj_is_dict_or_ordereddict(other)) {
            // Read through the source's table afresh each step: storing
            // cannot move it, as it is another dict.
            const kr_map_t *m = &as_dict(other)->map;
            // An empty dict is given the source's entries at once.
            if (!kr_map_fill_from(&as_dict(self_in)->map, m)) {
                // Walks all alloc slots, not just the first used ones, because a hashed table can
                // have gaps between its entries.
                for (size_t i = 0; i < m->alloc; ++i) {
                    if (kr_map_slot_is_filled(m, i)) {
                        kr_obj_dict_store(self_in, m->table[i].key, m->table[i].value);
                    }
                }
            }
        } else {
            kr_obj_iter_buf_t buf;
            kr_obj_t iter = kr_getiter(other, &buf);
            for (kr_obj_t pair; (pair = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION;) {
                // Any other iterable must yield two-item elements. They are stored as they arrive,
                // so a later duplicate key replaces the value of an earlier one.
                store_pair(self_in, pair);
            }
        }
    }
    if (kw != nullptr) {
        for (size_t i = 0; i < kw->alloc; ++i) {
            if (kr_map_slot_is_filled(kw, i)) {
                kr_obj_dict_store(self_in, kw->table[i].key, kw->table[i].value);
            }
        }
    }
}

kr_obj_t kr_obj_dict_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 0, 1, true);
    // Room is reserved for the keywords alone; entries from the positional argument are left to
    // the update.
    kr_obj_t d = dict_new_of(type, n_kw);
    if (n_args == 1) {
        // No keyword map is passed, because here the keywords arrive as a flat array, handled by
        // the loop below.
        kr_obj_dict_update(d, args[0], nullptr);
    }
    for (size_t i = 0; i < n_kw; ++i) {
        // Keywords follow the positional arguments as alternating keys and values. With n_args 1
        // and n_kw 2, the keys are args[1] and args[3] and the values args[2] and args[4]. Storing
        // them last lets them override the positional source.
        kr_obj_dict_store(d, args[n_args + 2 * i], args[n_args + 2 * i + 1]);
    }
    return d;
}

// ---------------------------------------------------------------------------
// Views.
// ---------------------------------------------------------------------------

namespace {

// The values index view_names, so both must keep the same order: items is 2 and prints as
// "dict_items".
enum class view_kind : kr_int_t { keys, values, items };

// Keeps a reference to the dict, not a snapshot of its entries, so a view shows changes made to
// the dict after the view was created.
struct dict_view_t {
    kr_obj_base_t base;
    kr_obj_t dict;
    view_kind kind;
};

// Shared by iteration and printing. For items, every call allocates a new tuple; keys and values
// are returned as stored.
kr_obj_t view_item(const kr_map_elem_t &e, view_kind kind) {
    switch (kind) {
    case view_kind::keys:
        return e.key;
    case view_kind::values:
        return e.value;
    default: {
        kr_obj_t pair[2] = {e.key, e.value};
        return kr_obj_new_tuple(2, pair);
    }
    }
}

// The view iterator: index is the next table slot.
struct dict_view_it_t {
    kr_obj_base_t base;
    kr_obj_t dict;
    view_kind kind;
    size_t cur;
};

// Fetches the map again on each call, so a table replaced between steps is not read through an old
// pointer. The index is advanced past a slot as its entry is returned, and the next call resumes
// from there.
kr_obj_t view_it_next(kr_obj_t self_in) {
    dict_view_it_t *it = kr_obj_to_ptr<dict_view_it_t>(self_in);
    const kr_map_t *m = &as_dict(it->dict)->map;
    for (; it->cur < m->alloc; ++it->cur) {
        if (kr_map_slot_is_filled(m, it->cur)) {
            return view_item(m->table[it->cur++], it->kind);
        }
    }
    return KR_OBJ_STOP_ITERATION;
}

constinit const kr_obj_type_t dict_view_it_type = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_iterator, KR_TYPE_SLOTS(view_it_next)};

kr_obj_t view_getiter(kr_obj_t self_in, kr_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(dict_view_it_t) <= sizeof(kr_obj_iter_buf_t));
    const dict_view_t *v = kr_obj_to_ptr<const dict_view_t>(self_in);
    // Uses the caller's buffer when there is one and the heap otherwise. The assertion above
    // guarantees that the iterator fits in the buffer.
    dict_view_it_t *it = iter_buf != nullptr ? reinterpret_cast<dict_view_it_t *>(iter_buf)
                                             : kr_obj_malloc<dict_view_it_t>(&dict_view_it_type);
    // A caller's buffer has no type set yet, so the header is filled in here for both cases.
    it->base.type = &dict_view_it_type;
    // The iterator refers to the dict directly, so it does not need the view to stay alive.
    it->dict = v->dict;
    it->kind = v->kind;
    it->cur = 0;
    return kr_obj_from_ptr(it);
}

constexpr const char *view_names[] = {"dict_keys", "dict_values", "dict_items"};

void view_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    const dict_view_t *v = kr_obj_to_ptr<const dict_view_t>(o);
    kr_print_str(print, view_names[int(v->kind)]);
    kr_print_str(print, "([");
    const kr_map_t *m = &as_dict(v->dict)->map;
    bool first = true;
    for (size_t i = 0; i < m->alloc; ++i) {
        if (kr_map_slot_is_filled(m, i)) {
            if (!first) {
                kr_print_str(print, ", ");
            }
            first = false;
            // Elements are printed in repr form whatever kind was asked for, so the items view of
            // {1: 2} gives dict_items([(1, 2)]).
            kr_obj_print_helper(print, view_item(m->table[i], v->kind), PRINT_REPR);
        }
    }
    kr_print_str(print, "])");
}

kr_obj_t view_unary_op(kr_unary_op_t op, kr_obj_t o) {
    const dict_view_t *v = kr_obj_to_ptr<const dict_view_t>(o);
    return kr_obj_seq_unary_op(op, as_dict(v->dict)->map.used);
}

// Only the keys view answers `in` itself (a key lookup); the others are
// searched by iteration.
kr_obj_t view_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    // For a containment test the left operand is the view and the right one is the key being
    // looked for.
    const dict_view_t *v = kr_obj_to_ptr<const dict_view_t>(lhs);
    if (op == KR_BINARY_OP_CONTAINS && v->kind == view_kind::keys) {
        return kr_obj_new_bool(kr_map_lookup(&as_dict(v->dict)->map, rhs, KR_MAP_LOOKUP) != nullptr);
    }
    // Null means that this slot does not handle the operation, which leaves the search of values
    // and items to the runtime.
    return KR_OBJ_NULL;
}

constinit const kr_obj_type_t dict_view_type = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_dict_view,
    KR_TYPE_SLOTS(view_print, view_unary_op, view_binary_op, view_getiter)};

kr_obj_t new_view(kr_obj_t dict, view_kind kind) {
    dict_view_t *v = kr_obj_malloc<dict_view_t>(&dict_view_type);
    v->dict = dict;
    v->kind = kind;
    return kr_obj_from_ptr(v);
}

// ---------------------------------------------------------------------------
// Methods.
// ---------------------------------------------------------------------------

kr_obj_t dict_keys(kr_obj_t self_in) { return new_view(self_in, view_kind::keys); }
KR_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);
kr_obj_t dict_values(kr_obj_t self_in) { return new_view(self_in, view_kind::values); }
KR_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);
kr_obj_t dict_items(kr_obj_t self_in) { return new_view(self_in, view_kind::items); }
KR_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

kr_obj_t dict_clear(kr_obj_t self_in) {
    kr_obj_dict_t *d = as_dict(self_in);
    check_not_fixed(d);
    kr_map_clear(&d->map);
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

KR_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, kr_obj_dict_copy);

kr_obj_t dict_get(size_t n_args, const kr_obj_t *args) {
    kr_map_elem_t *e = kr_map_lookup(&as_dict(args[0])->map, args[1], KR_MAP_LOOKUP);
    // The test is on the entry, not its value: a key stored with None returns None even when a
    // default was given. Without a default, an absent key also gives None.
    return e != nullptr ? e->value : n_args > 2 ? args[2] : kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

kr_obj_t dict_setdefault(size_t n_args, const kr_obj_t *args) {
    kr_obj_dict_t *d = as_dict(args[0]);
    kr_map_elem_t *e = kr_map_lookup(&d->map, args[1], KR_MAP_LOOKUP);
    if (e != nullptr) {
        return e->value;
    }
    // Reached only for an absent key. The default, or None, is both stored and returned, so the
    // caller holds the same object as the dict.
    kr_obj_t value = n_args > 2 ? args[2] : kr_const_none;
    kr_obj_dict_store(args[0], args[1], value);
    return value;
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

kr_obj_t dict_pop(size_t n_args, const kr_obj_t *args) {
    kr_obj_dict_t *d = as_dict(args[0]);
    check_not_fixed(d);
    kr_map_elem_t *e = kr_map_lookup(&d->map, args[1], KR_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (e != nullptr) {
        return e->value; // read at once: the slot is already free
    }
    // An absent key is an error only when no default was passed; the default is returned without
    // being stored.
    if (n_args > 2) {
        return args[2];
    }
    kr_raise_type_arg(&kr_type_KeyError, args[1]);
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

kr_obj_t dict_popitem(kr_obj_t self_in) {
    kr_obj_dict_t *d = as_dict(self_in);
    check_not_fixed(d);
    // Must precede the search below, which has no bound of its own and relies on at least one slot
    // being filled.
    if (d->map.used == 0) {
        kr_raise_msg(&kr_type_KeyError, KR_ERROR_TEXT("popitem(): dictionary is empty"));
    }
    size_t pos = 0;
    if (d->map.is_ordered) {
        // An ordered map packs its entries into the first used slots, so the newest is at used -
        // 1: with three entries, slot 2. Any other map gives up the first filled slot it finds.
        pos = d->map.used - 1;
    } else {
        while (!kr_map_slot_is_filled(&d->map, pos)) {
            ++pos;
        }
    }
    // Key and value are copied out before the removal, which frees the slot they came from.
    kr_obj_t pair[2] = {d->map.table[pos].key, d->map.table[pos].value};
    kr_map_lookup(&d->map, pair[0], KR_MAP_LOOKUP_REMOVE_IF_FOUND);
    return kr_obj_new_tuple(2, pair);
}
KR_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

kr_obj_t dict_update(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    // n_args counts the dict itself, so 2 means one source argument. The definition below sets
    // just the minimum, which is why the upper limit is tested here.
    if (n_args > 2) {
        kr_raise_TypeError(KR_ERROR_TEXT("update expected at most 1 argument"));
    }
    kr_obj_dict_update(args[0], n_args == 2 ? args[1] : KR_OBJ_NULL, kw_args);
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

// fromkeys(iterable, value=None), called on the class.
kr_obj_t dict_fromkeys(size_t n_args, const kr_obj_t *args) {
    const kr_obj_type_t *type = kr_obj_to_ptr<const kr_obj_type_t>(args[0]);
    kr_obj_t value = n_args > 2 ? args[2] : kr_const_none;
    // The length is a sizing hint: an iterable without one, such as a generator, starts with room
    // for 0 and the dict grows as keys are stored.
    kr_obj_t hint = kr_obj_len_maybe(args[1]);
    kr_obj_t d = dict_new_of(type, hint == KR_OBJ_NULL ? 0 : size_t(kr_obj_small_int_value(hint)));
    kr_obj_iter_buf_t buf;
    kr_obj_t iter = kr_getiter(args[1], &buf);
    for (kr_obj_t key; (key = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION;) {
        // Every key gets the same value object, so a mutable value is shared between all entries.
        // Repeated keys collapse into one.
        kr_obj_dict_store(d, key, value);
    }
    return d;
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
// The classmethod wrapper is what makes args[0] the class and not an instance, so
// OrderedDict.fromkeys builds an OrderedDict.
constinit const kr_obj_static_class_method_t dict_fromkeys_obj = {{&kr_type_classmethod},
                                                                  KR_ROM_PTR(&dict_fromkeys_fun_obj)};

// The three item methods share the subscript slot, and the value argument selects the action: the
// sentinel loads, null deletes, and anything else is stored.
kr_obj_t dict_getitem(kr_obj_t self_in, kr_obj_t key) { return kr_obj_dict_subscr(self_in, key, KR_OBJ_SENTINEL); }
KR_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);
kr_obj_t dict_setitem(kr_obj_t self_in, kr_obj_t key, kr_obj_t value) {
    return kr_obj_dict_subscr(self_in, key, value);
}
KR_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);
kr_obj_t dict_delitem(kr_obj_t self_in, kr_obj_t key) { return kr_obj_dict_subscr(self_in, key, KR_OBJ_NULL); }
KR_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);

// move_to_end(key, last=True): OrderedDict only.
kr_obj_t dict_move_to_end(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    enum { ARG_key, ARG_last };
    static constexpr kr_arg_t allowed[] = {
        {KR_QSTR_key, KR_ARG_REQUIRED | KR_ARG_OBJ, {.u_obj = KR_OBJ_NULL}},
        {KR_QSTR_last, KR_ARG_BOOL, {.u_bool = true}},
    };
    // The shifts below need an ordered, gap-free table. In a hashed table, moving entries would
    // put keys in slots where lookups do not expect them.
    if (!kr_obj_is_exact_type(args[0], &kr_type_ordereddict)) {
        kr_raise_TypeError(KR_ERROR_TEXT("move_to_end needs an OrderedDict"));
    }
    kr_arg_val_t vals[2];
    // The dict in args[0] is skipped, so parsing starts at the key.
    kr_arg_parse_all(n_args - 1, args + 1, kw_args, 2, allowed, vals);
    kr_map_t *m = &as_dict(args[0])->map;
    kr_map_elem_t *e = kr_map_lookup(m, vals[ARG_key].u_obj, KR_MAP_LOOKUP);
    if (e == nullptr) {
        kr_raise_type_arg(&kr_type_KeyError, vals[ARG_key].u_obj);
    }
    size_t i = size_t(e - m->table);
    // Copied first, because the shift overwrites this slot.
    kr_map_elem_t moved = *e;
    if (vals[ARG_last].u_bool) {
        // Closes the gap, then refills the end. With used 4 and i 1, slots 2 and 3 move to 1 and
        // 2, and the entry goes to slot 3. An entry already last moves zero bytes. memmove is
        // needed because the ranges overlap.
        memmove(m->table + i, m->table + i + 1, (m->used - i - 1) * sizeof(kr_map_elem_t));
        m->table[m->used - 1] = moved;
    } else {
        // The mirror case: the i entries before it move up by one, freeing slot 0. The count of
        // entries is unchanged either way.
        memmove(m->table + 1, m->table, i * sizeof(kr_map_elem_t));
        m->table[0] = moved;
    }
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 2, dict_move_to_end);

// One list feeds both method tables, so a method added here appears on dict and OrderedDict alike.
// Functions in it must therefore accept either type.
#define DICT_METHODS                                                                       \
    {KR_ROM_QSTR(KR_QSTR___delitem__), KR_ROM_PTR(&dict_delitem_obj)},                    \
        {KR_ROM_QSTR(KR_QSTR___getitem__), KR_ROM_PTR(&dict_getitem_obj)},                 \
        {KR_ROM_QSTR(KR_QSTR___setitem__), KR_ROM_PTR(&dict_setitem_obj)},                 \
        {KR_ROM_QSTR(KR_QSTR_clear), KR_ROM_PTR(&dict_clear_obj)},                         \
        {KR_ROM_QSTR(KR_QSTR_copy), KR_ROM_PTR(&dict_copy_obj)},                           \
        {KR_ROM_QSTR(KR_QSTR_fromkeys), KR_ROM_PTR(&dict_fromkeys_obj)},                   \
        {KR_ROM_QSTR(KR_QSTR_get), KR_ROM_PTR(&dict_get_obj)},                             \
        {KR_ROM_QSTR(KR_QSTR_items), KR_ROM_PTR(&dict_items_obj)},                         \
        {KR_ROM_QSTR(KR_QSTR_keys), KR_ROM_PTR(&dict_keys_obj)},                           \
        {KR_ROM_QSTR(KR_QSTR_pop), KR_ROM_PTR(&dict_pop_obj)},                             \
        {KR_ROM_QSTR(KR_QSTR_popitem), KR_ROM_PTR(&dict_popitem_obj)},                     \
        {KR_ROM_QSTR(KR_QSTR_setdefault), KR_ROM_PTR(&dict_setdefault_obj)},               \
        {KR_ROM_QSTR(KR_QSTR_update), KR_ROM_PTR(&dict_update_obj)},                       \
        {KR_ROM_QSTR(KR_QSTR_values), KR_ROM_PTR(&dict_values_obj)}

constinit const kr_rom_map_elem_t dict_locals_table[] = {DICT_METHODS};
constinit const kr_rom_map_elem_t ordereddict_locals_table[] = {
    DICT_METHODS, {KR_ROM_QSTR(KR_QSTR_move_to_end), KR_ROM_PTR(&dict_move_to_end_obj)}};

#undef DICT_METHODS

} // namespace

// The entry count is taken from sizeof, so the argument must be the array itself, not a pointer to
// it; adding a method needs no count changed.
constinit const kr_obj_dict_t kr_obj_dict_locals_dict = KR_CONST_DICT(dict_locals_table);
constinit const kr_obj_dict_t kr_obj_ordereddict_locals_dict = KR_CONST_DICT(ordereddict_locals_table);
