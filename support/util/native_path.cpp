/*
 * Turns a zero-terminated host path into an owned UTF-8 string, or nullopt when the path is null,
 * empty or fails to convert.
 */
#include "util/native_path.h"

#include <cstring>

#include "codepage/text_conversion.h"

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
    // ASCII bytes are the same in GB18030 and UTF-8, so such a path is copied without calling the
    // converter.
    if (is_ascii(path, n)) return std::string(path, n);
    std::string out;
    if (!codepage::convert(codepage::Encoding::gb18030, codepage::Encoding::utf8, path, n, out,
                           codepage::kFailOnBadInput))
        return std::nullopt;
    return out;
}

std::optional<std::string> native_path_from_wide(const char16_t* path) {
    if (path == nullptr || *path == u'\0') return std::nullopt;
    // Counts UTF-16 units, not bytes, and leaves out the terminator.
    size_t n = 0;
    while (path[n] != 0) ++n;
    std::string out;
    if (!codepage::convert_from_utf16(codepage::Encoding::utf8, path, n, out, codepage::kFailOnBadInput))
        return std::nullopt;
    return out;
}

}  // namespace vyx
