/*
 * Maps single characters to lower or upper case with the C library's wide-character functions,
 * under one locale built on first use and shared, whatever locale the process itself runs in.
 */
#include <locale.h>

#include <cwctype>

#include "platform/unicode.h"

namespace qmk::platform {

namespace {

locale_t utf8Locale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        // Without C.UTF-8, plain C still gives a usable locale.
        if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

}  // namespace

char32_t lowerRune(char32_t r) { return static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), utf8Locale())); }
char32_t upperRune(char32_t r) { return static_cast<char32_t>(towupper_l(static_cast<wint_t>(r), utf8Locale())); }

}  // namespace qmk::platform
