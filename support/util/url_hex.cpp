/*
 * Holds the reserved character sets and the hex helpers that URL encoding and decoding share.
 */
#include <cstring>

#include "util/url_coding.h"

namespace vyx {

// None of the four sets lists '%': the percent argument of url_char_is_reserved or a caller's
// extra set decides about it.
const char* const kUrlPathSegmentSet = "\"<>^`{}|/\\?#+";
const char* const kUrlComponentSet = "\"':;<=>@[]^`{}|/\\?#";
const char* const kUrlUriSet = "\"'<>#";
const char* const kUrlStrictSet = "\"':;<=>@[]^`{}|/\\?#&!$(),~";

bool char_is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A non-hex character gives 0, just as '0' does, so callers must test with char_is_hex first.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

char hex_digit_char(int v) { return "0123456789ABCDEF"[v & 15]; }

// For example, '4' and '1' give 4 * 16 + 1 = 65.
unsigned char hex_pair_value(char high, char low) {
    return static_cast<unsigned char>(hex_digit_value(high) * 16 + hex_digit_value(low));
}

bool url_char_is_reserved(char c, const char* set, bool form, bool percent) {
    if (form && c == '+') return true;
    if (percent && c == '%') return true;
    // memchr, not strchr: the set's terminator is not a member.
    return set != nullptr && c != '\0' && std::memchr(set, c, std::strlen(set)) != nullptr;
}

}  // namespace vyx
