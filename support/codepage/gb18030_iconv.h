// GB18030 through the system's iconv. Internal to the code-page layer.
#ifndef VYX_CODEPAGE_GB18030_ICONV_H
#define VYX_CODEPAGE_GB18030_ICONV_H

#include <cstddef>
#include <string>

namespace vyx::codepage::detail {

enum class IconvRoute { gb18030_to_utf16, gb18030_to_utf8, utf16_to_gb18030 };

// Converts `n` bytes. A piece of bad input (one byte of GB18030; one UTF-16 code point or lone
// unit) fails the conversion when `replacement` is null and otherwise becomes its bytes, which
// are already in the target encoding. False also when the system has no such converter.
bool iconv_convert(IconvRoute route, const char* in, std::size_t n, std::string& out,
                   const std::string* replacement);

}  // namespace vyx::codepage::detail

#endif
