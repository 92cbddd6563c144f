/*
 * Converts between UTF-8 and UTF-16 by way of single code points: each loop decodes one, then
 * appends it in the other form. The decoding side does the checking, so the append helpers expect
 * code points up to U+10FFFF that are not surrogates and test nothing. Ill-formed input becomes
 * U+FFFD or, in strict mode, ends the conversion with false, leaving in out what was converted so
 * far.
 */
#include "util/utf_conversion.h"

#include <cstdint>

namespace vyx::detail {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The first byte carries the length and each later byte six bits: U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // The 20 bits left after the subtraction split into two halves of ten: U+1F600 leaves
        // 0xF600, giving D83D and DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one code point at in[i]. Returns the number of bytes taken; `cp` is the code point or
// U+FFFD with `bad` set when in[i] starts a maximal ill-formed subsequence of that length.
size_t decode_utf8(const unsigned char* in, size_t n, size_t i, char32_t& cp, bool& bad) {
    bad = false;
    const unsigned char b0 = in[i];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t need;
    char32_t value;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are refused as first bytes, since they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        // A lower second byte would be an overlong form of a code point below U+0800.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        // Keeps the result at or below U+10FFFF.
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        cp = kReplacement;
        bad = true;
        return 1;
    }
    size_t taken = 1;
    for (size_t k = 0; k < need; ++k) {
        if (i + taken >= n) break;
        const unsigned char b = in[i + taken];
        const bool ok = k == 0 ? (b >= lo && b <= hi) : is_continuation(b);
        // The offending byte is not consumed, so the next call decodes it anew: E2 82 41 gives one
        // U+FFFD for two bytes, then 'A'.
        if (!ok) break;
        value = (value << 6) | (b & 0x3F);
        ++taken;
    }
    if (taken != need + 1) {
        cp = kReplacement;
        bad = true;
        return taken;
    }
    cp = value;
    return taken;
}

}  // namespace

bool utf16_to_utf8(const char16_t* in, size_t n, std::string& out, bool strict) {
    out.clear();
    // Three bytes per unit is the upper bound: a surrogate pair takes two units and gives only
    // four bytes.
    out.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict) return false;
            cp = kReplacement;
        }
        append_utf8(out, cp);
    }
    return true;
}

bool utf8_to_utf16(const char* in, size_t n, std::u16string& out, bool strict) {
    out.clear();
    out.reserve(n);
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    size_t i = 0;
    while (i < n) {
        char32_t cp;
        bool bad;
        i += decode_utf8(bytes, n, i, cp, bad);
        if (bad && strict) return false;
        append_utf16(out, cp);
    }
    return true;
}

}  // namespace vyx::detail
