// Character tables: code page 437 for short names and the simple upper-case
// mapping used for case-blind names (both generated at build time).
#include "extmod/fatfs/ff_internal.h"
#include "ff_tables_generated.h"

namespace ff {

WCHAR wupper(WCHAR c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') ? (WCHAR)(c - 32) : c;
    }
    // Last run starting at or before c.
    UINT lo = 0, hi = sizeof(ff_upcase_runs) / sizeof(ff_upcase_runs[0]);
    while (hi - lo > 1) {
        UINT mid = (lo + hi) / 2;
        if (ff_upcase_runs[mid].first <= c) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const ff_upcase_run &r = ff_upcase_runs[lo];
    if (c >= r.first) {
        UINT d = c - r.first;
        if (d % r.stride == 0 && d / r.stride < r.count) {
            return (WCHAR)(c + r.delta);
        }
    }
    return c;
}

WCHAR cp437_to_uni(BYTE c) { return c < 0x80 ? c : ff_cp437_high[c - 0x80]; }

BYTE uni_to_cp437(WCHAR c) {
    if (c < 0x80) {
        return (BYTE)c;
    }
    for (UINT i = 0; i < 128; i++) {
        if (ff_cp437_high[i] == c) {
            return (BYTE)(0x80 + i);
        }
    }
    return 0;
}

}  // namespace ff
