/*
 * Converts text between UTF-16, UTF-8 and GB18030, going through UTF-16 between the two byte
 * encodings. A length of 0 has two meanings: functions that read or produce GB18030 measure up to
 * the terminator, while wide_to_utf8 and utf8_to_wide return an empty result. Null or a negative
 * length gives an empty result everywhere, so callers cannot tell it from empty text.
 */
#include "util/codepage.h"

#include <climits>
#include <cstring>

#include "codepage/text_conversion.h"

namespace vyx {
namespace {

using codepage::Encoding;

size_t wide_length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Resolves (text, n) for the functions where 0 means "up to the terminator"; false for bad input.
bool measured_length(const char* text, int32_t n, size_t& out) {
    if (text == nullptr || n < 0) return false;
    out = n == 0 ? std::strlen(text) : static_cast<size_t>(n);
    return true;
}

// Here n counts char16_t units, not bytes or characters: a surrogate pair counts as two.
bool measured_length(const char16_t* text, int32_t n, size_t& out) {
    if (text == nullptr || n < 0) return false;
    out = n == 0 ? wide_length(text) : static_cast<size_t>(n);
    return true;
}

// (text, n) for the functions where 0 means an empty result.
bool counted_length(const void* text, int32_t n) { return text != nullptr && n > 0; }

// The -1 for a size beyond int32_t is turned away by both length checks, so an oversized string
// converts to an empty one instead of being cut at a wrapped length.
int32_t to_length(size_t n) { return n > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int32_t>(n); }

}  // namespace

std::string wide_to_mbcs(const char16_t* text, int32_t n) {
    size_t units;
    if (!measured_length(text, n, units) || units == 0) return {};
    // GB18030 serves as both the preferred code page and the ANSI fallback, so the second
    // attempt with "?" replacements is the only one that matters: one pass with replacement.
    std::string out;
    codepage::convert_from_utf16(Encoding::gb18030, text, units, out, codepage::kQuestionMarkForBadInput);
    return out;
}

std::u16string mbcs_to_wide(const char* text, int32_t n) {
    size_t bytes;
    if (!measured_length(text, n, bytes) || bytes == 0) return {};
    std::u16string out;
    codepage::convert_to_utf16(Encoding::gb18030, text, bytes, out, codepage::kReplacementCharacterForBadInput);
    return out;
}

std::string wide_to_utf8(const char16_t* text, int32_t n) {
    if (!counted_length(text, n)) return {};
    std::string out;
    codepage::convert_from_utf16(Encoding::utf8, text, static_cast<size_t>(n), out,
                                 codepage::kReplacementCharacterForBadInput);
    return out;
}

std::string wide_string_to_utf8(const std::u16string& s) {
    // The size is passed along, so a zero unit inside s does not end the text.
    return wide_to_utf8(s.data(), to_length(s.size()));
}

std::u16string utf8_to_wide(const char* text, int32_t n) {
    if (!counted_length(text, n)) return {};
    std::u16string out;
    codepage::convert_to_utf16(Encoding::utf8, text, static_cast<size_t>(n), out,
                               codepage::kReplacementCharacterForBadInput);
    return out;
}

std::u16string utf8_string_to_wide(const std::string& s) {
    return utf8_to_wide(s.data(), to_length(s.size()));
}

std::string utf8_to_mbcs(const char* text, int32_t n) {
    size_t bytes;
    // The length is settled before the call because utf8_to_wide takes 0 as empty: "abc" with n =
    // 0 goes on as 3 bytes. The upper bound keeps the cast below from changing the value.
    if (!measured_length(text, n, bytes) || bytes > static_cast<size_t>(INT32_MAX)) return {};
    const std::u16string wide = utf8_to_wide(text, static_cast<int32_t>(bytes));
    if (wide.empty()) return {};
    return wide_to_mbcs(wide.data(), to_length(wide.size()));
}

std::string mbcs_to_utf8(const char* text, int32_t n) {
    const std::u16string wide = mbcs_to_wide(text, n);
    // An empty wide needs no check of its own, since wide_to_utf8 answers length 0 with an empty
    // string.
    return wide_to_utf8(wide.data(), to_length(wide.size()));
}

std::string utf8_string_to_mbcs(const std::string& s) {
    if (s.empty()) return {};
    const std::u16string wide = utf8_string_to_wide(s);
    if (wide.empty()) return {};
    return wide_to_mbcs(wide.data(), to_length(wide.size()));
}

std::string mbcs_string_to_utf8(const std::string& s) {
    if (s.empty()) return {};
    const std::u16string wide = mbcs_to_wide(s.data(), to_length(s.size()));
    return wide_to_utf8(wide.data(), to_length(wide.size()));
}

// With the same encoding on both sides the bytes are copied unchecked, so malformed sequences stay
// as they are, with no replacement characters put in.
std::string mbcs_string_to_mbcs(const std::string& s) { return s; }
std::string utf8_string_to_utf8(const std::string& s) { return s; }

}  // namespace vyx
