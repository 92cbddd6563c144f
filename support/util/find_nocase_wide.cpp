#include <locale.h>
#include <wctype.h>

#include "util/strings.h"

namespace vyx {
namespace {

// The C.UTF-8 locale gives Unicode case mappings without touching the process locale. Made once
// and never changed; null when the locale is missing, in which case only ASCII is folded.
locale_t utf8_ctype_locale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

char16_t wide_upper(char16_t u) {
    if (u >= 0xD800 && u <= 0xDFFF) return u;  // surrogate halves have no case
    const locale_t loc = utf8_ctype_locale();
    if (loc == static_cast<locale_t>(0)) return u >= u'a' && u <= u'z' ? u - u'a' + u'A' : u;
    const wint_t up = towupper_l(static_cast<wint_t>(u), loc);
    return up <= 0xFFFF ? static_cast<char16_t>(up) : u;
}

size_t length_of(const char16_t* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

}  // namespace

const char16_t* find_nocase_wide(const char16_t* haystack, const char16_t* needle) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    const size_t hn = length_of(haystack);
    const size_t nn = length_of(needle);
    if (nn == 0 || hn < nn) return nullptr;
    for (size_t start = 0; start + nn <= hn; ++start) {
        size_t k = 0;
        while (k < nn && wide_upper(haystack[start + k]) == wide_upper(needle[k])) ++k;
        if (k == nn) return haystack + start;
    }
    return nullptr;
}

}  // namespace vyx
