#include "util/native_path.h"

#include <cstring>

#include "util/iconv_conversion.h"
#include "util/utf_conversion.h"

namespace vyx {
namespace {

bool is_ascii(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

}  // namespace

std::optional<std::string> native_path_from_mbcs(const char* path) {
    if (path == nullptr || *path == '\0') return std::nullopt;
    const size_t n = std::strlen(path);
    if (is_ascii(path, n)) return std::string(path, n);
    std::string raw;
    if (!detail::iconv_convert(detail::Conversion::Gb18030ToUtf16, path, n, raw, /*replace=*/false))
        return std::nullopt;
    std::u16string wide(raw.size() / 2, u'\0');
    std::memcpy(wide.data(), raw.data(), wide.size() * 2);
    std::string out;
    if (!detail::utf16_to_utf8(wide.data(), wide.size(), out, /*strict=*/true)) return std::nullopt;
    return out;
}

std::optional<std::string> native_path_from_wide(const char16_t* path) {
    if (path == nullptr || *path == u'\0') return std::nullopt;
    size_t n = 0;
    while (path[n] != 0) ++n;
    std::string out;
    if (!detail::utf16_to_utf8(path, n, out, /*strict=*/true)) return std::nullopt;
    return out;
}

}  // namespace vyx
