#include <algorithm>
#include <iterator>

#include "platform/unicode.h"

namespace qmk::platform {

namespace {

// The C runtime's towlower maps A-Z only, wchar_t holds no character past
// U+FFFF, and the system's own tables differ between Windows versions (and
// Wine): the mappings come from Debian's unicode-data, as glibc's do.
struct CaseMapping {
    char32_t from, to;
};
#include "unicode_case_table.inc"

template <std::size_t N>
char32_t lookUp(const CaseMapping (&table)[N], char32_t r) {
    auto it = std::lower_bound(std::begin(table), std::end(table), r,
                               [](const CaseMapping& m, char32_t v) { return m.from < v; });
    return it != std::end(table) && it->from == r ? it->to : r;
}

}  // namespace

char32_t lowerRune(char32_t r) {
    if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + 32 : r;
    return lookUp(kLower, r);
}

char32_t upperRune(char32_t r) {
    if (r < 0x80) return r >= 'a' && r <= 'z' ? r - 32 : r;
    return lookUp(kUpper, r);
}

}  // namespace qmk::platform
