// Byte-level conversion through iconv with a per-call policy for bytes that cannot be converted.
// Internal to the code-page layer.
#ifndef VYX_UTIL_ICONV_CONVERSION_H
#define VYX_UTIL_ICONV_CONVERSION_H

#include <cstddef>
#include <string>

namespace vyx::detail {

// The two directions the support library needs.
enum class Conversion { Utf16ToGb18030, Gb18030ToUtf16 };

// Converts `n` input bytes. With `replace` set, input that cannot be converted is replaced
// (one "?" per UTF-16 code point, one U+FFFD per GB18030 byte); otherwise such input makes the
// conversion fail. Returns false on failure (including an unavailable converter); `out` then
// holds partial output.
bool iconv_convert(Conversion conversion, const char* in, size_t n, std::string& out, bool replace);

}  // namespace vyx::detail

#endif
