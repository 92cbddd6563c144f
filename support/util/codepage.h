// Conversion between the host's multibyte text (GB18030), UTF-16 and UTF-8.
//
// Every converter returns a new string and reports failure as an empty string; none throws
// except for allocation failures of the string types. Lengths are signed 32-bit counts of bytes
// (narrow) or UTF-16 units (wide); a negative length or a null pointer with a positive length is
// treated as bad input and gives an empty string. What a length of 0 means differs per function:
//   wide_to_mbcs, mbcs_to_wide, utf8_to_mbcs, mbcs_to_utf8: measure up to the terminating zero;
//   wide_to_utf8, utf8_to_wide: empty result.
#ifndef VYX_UTIL_CODEPAGE_H
#define VYX_UTIL_CODEPAGE_H

#include <cstdint>
#include <string>

namespace vyx {

// UTF-16 -> GB18030. Units that cannot be converted (lone surrogates) become "?".
std::string wide_to_mbcs(const char16_t* text, int32_t n);
// GB18030 -> UTF-16. Each byte that does not start a valid sequence becomes U+FFFD.
std::u16string mbcs_to_wide(const char* text, int32_t n);
// UTF-16 -> UTF-8. Lone surrogates become U+FFFD.
std::string wide_to_utf8(const char16_t* text, int32_t n);
std::string wide_string_to_utf8(const std::u16string& s);
// UTF-8 -> UTF-16. Each maximal ill-formed subsequence becomes U+FFFD.
std::u16string utf8_to_wide(const char* text, int32_t n);
std::u16string utf8_string_to_wide(const std::string& s);
// UTF-8 -> GB18030 through UTF-16.
std::string utf8_to_mbcs(const char* text, int32_t n);
// GB18030 -> UTF-8 through UTF-16.
std::string mbcs_to_utf8(const char* text, int32_t n);
std::string utf8_string_to_mbcs(const std::string& s);
std::string mbcs_string_to_utf8(const std::string& s);
// Identity forms for text already in the target encoding.
std::string mbcs_string_to_mbcs(const std::string& s);
std::string utf8_string_to_utf8(const std::string& s);

}  // namespace vyx

#endif
