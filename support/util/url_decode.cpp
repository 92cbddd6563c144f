/*
 * Turns percent-escaped URL text back into bytes. url_decode and its two wrappers are lenient: an
 * escape that is cut short or not hex stays as literal text, while url_unescape gives an empty
 * string for it. The order also differs: url_decode unescapes first and then converts from UTF-8,
 * whereas url_unescape converts first, so its escaped bytes land in the result unconverted.
 */
#include "util/codepage.h"
#include "util/url_coding.h"

namespace vyx {

std::string url_decode(const char* text, int32_t n, int32_t flags, bool convert) {
    if (text == nullptr || n <= 0) return {};
    const auto count = static_cast<size_t>(n);
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const char c = text[i];
        // Both digits must lie inside the text: "%41" gives 'A', but "%4" at the end stays
        // literal.
        if (c == '%' && i + 2 < count && char_is_hex(text[i + 1]) && char_is_hex(text[i + 2])) {
            out.push_back(static_cast<char>(hex_pair_value(text[i + 1], text[i + 2])));
            i += 2;
        } else if (c == '+' && (flags & kUrlFormMode) != 0) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    if (!convert) return out;
    // Converted only once all escapes are undone, since the UTF-8 bytes of one character may come
    // from several escapes.
    return utf8_to_mbcs(out.data(), static_cast<int32_t>(out.size()));
}

std::string url_decode_plain(const char* text, int32_t n) { return url_decode(text, n, 0, true); }

std::string url_decode_form(const char* text, int32_t n, bool convert) {
    return url_decode(text, n, kUrlFormMode, convert);
}

std::string url_unescape(const char* text, int32_t n) {
    const std::string t = utf8_to_mbcs(text, n);
    const size_t end = t.find('\0');  // walk up to the first zero byte
    const size_t count = end == std::string::npos ? t.size() : end;
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const char c = t[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c != '%') {
            out.push_back(c);
        } else if (i + 1 < count && t[i + 1] == '%') {
            out.push_back('%');
            ++i;
        } else if (i + 2 < count && char_is_hex(t[i + 1]) && char_is_hex(t[i + 2])) {
            out.push_back(static_cast<char>(hex_pair_value(t[i + 1], t[i + 2])));
            i += 2;
        } else {
            return {};  // truncated or non-hex escape: the text is malformed
        }
    }
    return out;
}

}  // namespace vyx
