/*
 * Percent-escapes text for URLs and form bodies. The component, URI and strict variants differ
 * only in the reserved set and flags they hand to url_encode, which settles the length, converts
 * to UTF-8 if asked, and lets encode_bytes choose byte by byte. url_encode_path encodes each
 * segment apart, so the slashes between them survive. form_encode takes its own route with a fixed
 * list of unescaped characters.
 */
#include <climits>
#include <cstring>

#include "util/codepage.h"
#include "util/url_coding.h"

namespace vyx {
namespace {

void append_escape(std::string& out, unsigned char b) {
    out.push_back('%');
    out.push_back(hex_digit_char(b >> 4));
    out.push_back(hex_digit_char(b & 15));
}

// b must not be 0, because strchr would match the list's terminator and give true; form_encode
// stops at a zero byte before asking.
bool is_form_safe(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
           std::strchr("@!$'()*-._", b) != nullptr;
}

std::string encode_bytes(const char* p, size_t n, const char* reserved, const char* extra,
                         int32_t flags) {
    const bool form = (flags & kUrlFormMode) != 0;
    const bool percent = (flags & kUrlEncodePercent) != 0;
    std::string out;
    out.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        // Without the percent flag, text that is already escaped is not escaped twice: "%20" stays
        // "%20", but with the flag it becomes "%2520".
        if (!percent && b == '%' && i + 2 < n && char_is_hex(p[i + 1]) && char_is_hex(p[i + 2])) {
            out.append(p + i, 3);  // an existing escape passes through
            i += 2;
        } else if (form && b == ' ') {
            // Must come before the range test below, which would make the space %20. A literal '+'
            // is reserved in form mode and becomes %2B, so the two stay distinct.
            out.push_back('+');
        } else if (b < 0x21 || b > 0x7E || url_char_is_reserved(p[i], reserved, form, percent) ||
                   url_char_is_reserved(p[i], extra, false, false)) {
            append_escape(out, b);
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

}  // namespace

std::string url_encode(const char* text, int32_t n, const char* reserved, const char* extra,
                       int32_t flags, bool convert) {
    if (text == nullptr || n < 0) return {};
    // A length of 0 means the text runs to its terminator; a negative one has already given an
    // empty result.
    size_t length = n == 0 ? std::strlen(text) : static_cast<size_t>(n);
    if (length == 0 || length > static_cast<size_t>(INT32_MAX)) return {};
    if (!convert) return encode_bytes(text, length, reserved, extra, flags);
    const std::string utf8 = mbcs_to_utf8(text, static_cast<int32_t>(length));
    return encode_bytes(utf8.data(), utf8.size(), reserved, extra, flags);
}

std::string url_encode_path(const char* path, const char* extra) {
    if (path == nullptr || *path == '\0') return "/";
    std::string out = path[0] == '/' ? "" : "/";
    const char* segment = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p != '/') continue;
        // An empty segment must be skipped: its length of 0 would make url_encode measure to the
        // terminator and encode the rest of the path here.
        if (p > segment)
            out += url_encode(segment, static_cast<int32_t>(p - segment), kUrlPathSegmentSet,
                              extra, 0, true);
        out.push_back('/');
        segment = p + 1;
    }
    if (*segment != '\0') {
        out += url_encode(segment, 0, kUrlPathSegmentSet, extra, 0, true);
        out.push_back('/');
    }
    // The last segment was given a slash that the input may lack, so it is taken off again: "a
    // b/c" grows to "/a%20b/c/" and ends as "/a%20b/c".
    const bool ends_with_slash = path[std::strlen(path) - 1] == '/';
    if (out != "/" && !ends_with_slash) out.pop_back();
    return out;
}

std::string url_encode_component(const char* text, int32_t n, const char* extra) {
    return url_encode(text, n, kUrlComponentSet, extra, 0, true);
}

std::string url_encode_uri(const char* text, int32_t n, const char* extra) {
    return url_encode(text, n, kUrlUriSet, extra, 0, true);
}

std::string url_encode_strict(const char* text, int32_t n, const char* extra, bool convert) {
    return url_encode(text, n, kUrlStrictSet, extra, kUrlFormMode | kUrlEncodePercent, convert);
}

std::string form_encode(const char* text, int32_t n) {
    const std::string utf8 = mbcs_to_utf8(text, n);
    std::string out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0) break;
        if (b == ' ')
            out.push_back('+');
        else if (is_form_safe(b))
            out.push_back(c);
        else
            append_escape(out, b);
    }
    return out;
}

}  // namespace vyx
