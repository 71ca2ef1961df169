// A print sink extended with the separators of the JSON print mode: in
// PRINT_JSON, lists, tuples and dicts are printed to a kr_print_ext_t and
// take their separators from it.
#pragma once
#include "py/print.h"

struct kr_print_ext_t {
    kr_print_t base;
    const char *item_separator;
    const char *key_separator;
};

// The separators for printing in [kind] to [print]: the extension's in
// PRINT_JSON, otherwise ", " and ": ".
inline const char *kr_print_item_separator(const kr_print_t *print, kr_print_kind_t kind) {
    return kind == PRINT_JSON ? reinterpret_cast<const kr_print_ext_t *>(print)->item_separator : ", ";
}
inline const char *kr_print_key_separator(const kr_print_t *print, kr_print_kind_t kind) {
    return kind == PRINT_JSON ? reinterpret_cast<const kr_print_ext_t *>(print)->key_separator : ": ";
}
