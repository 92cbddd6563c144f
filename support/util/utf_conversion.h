// UTF-8 <-> UTF-16 conversion. Internal to the code-page layer.
#ifndef VYX_UTIL_UTF_CONVERSION_H
#define VYX_UTIL_UTF_CONVERSION_H

#include <cstddef>
#include <string>

namespace vyx::detail {

// With `strict` clear, ill-formed input is replaced by U+FFFD (lone surrogates; each maximal
// ill-formed UTF-8 subsequence) and the result is always true. With `strict` set, ill-formed
// input makes the conversion fail.
bool utf16_to_utf8(const char16_t* in, size_t n, std::string& out, bool strict);
bool utf8_to_utf16(const char* in, size_t n, std::u16string& out, bool strict);

}  // namespace vyx::detail

#endif
