/*
 * Copies byte ranges into strings, changes their letter case and searches without regard to case,
 * touching only the ASCII letters whatever the locale. The case copies start from
 * string_from_bytes, so null or a length of zero or less gives an empty string.
 */
#include <cstring>

#include "util/strings.h"

namespace vyx {
namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

template <typename Map>
std::string case_copy(const char* p, int32_t n, Map map) {
    std::string out = string_from_bytes(p, n);
    for (char& c : out) {
        // A zero byte stops the mapping but not the copy: "ab\0cd" with n = 5 becomes "AB\0cd",
        // still five bytes.
        if (c == '\0') break;
        c = map(c);
    }
    return out;
}

}  // namespace

std::string string_from_bytes(const char* p, int32_t n) {
    if (p == nullptr || n <= 0) return {};
    return std::string(p, static_cast<size_t>(n));
}

std::string upper_copy(const char* p, int32_t n) { return case_copy(p, n, ascii_upper); }
std::string lower_copy(const char* p, int32_t n) { return case_copy(p, n, ascii_lower); }

const char* find_nocase(const char* haystack, const char* needle) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    const size_t hn = std::strlen(haystack);
    const size_t nn = std::strlen(needle);
    // An empty needle finds nothing here, unlike in strstr.
    if (nn == 0 || hn < nn) return nullptr;
    for (size_t start = 0; start + nn <= hn; ++start) {
        size_t k = 0;
        while (k < nn && ascii_upper(haystack[start + k]) == ascii_upper(needle[k])) ++k;
        if (k == nn) return haystack + start;
    }
    return nullptr;
}

}  // namespace vyx
