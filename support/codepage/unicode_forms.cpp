#include "codepage/unicode_forms.h"

#include <cstring>

namespace vyx::codepage::detail {
namespace {

// One step of decoding: a code point, or a piece of bad input; `taken` bytes either way.
struct Decoded {
    char32_t cp;
    std::size_t taken;
    bool bad;
};

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The decoders are forced inline: passed to the loop below by pointer, GCC would otherwise call
// them once per character (a third more instructions per UTF-8 text).

// The code point at in[i], or the maximal ill-formed subsequence that starts there.
[[gnu::always_inline]] inline Decoded decode_utf8(const unsigned char* in, std::size_t n, std::size_t i) {
    const unsigned char b0 = in[i];
    if (b0 < 0x80) return {b0, 1, false};
    std::size_t need;
    char32_t value;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0, 1, true};
    }
    std::size_t taken = 1;
    for (std::size_t k = 0; k < need && i + taken < n; ++k) {
        const unsigned char b = in[i + taken];
        if (k == 0 ? (b < lo || b > hi) : !is_continuation(b)) break;
        value = (value << 6) | (b & 0x3F);
        ++taken;
    }
    if (taken != need + 1) return {0, taken, true};
    return {value, taken, false};
}

char32_t utf16_unit(const unsigned char* at) {
    char16_t u;
    std::memcpy(&u, at, 2);
    return u;
}

// The code point at byte i: one unit, a surrogate pair, or a lone surrogate or odd last byte.
[[gnu::always_inline]] inline Decoded decode_utf16(const unsigned char* in, std::size_t n, std::size_t i) {
    if (n - i < 2) return {0, n - i, true};
    const char32_t u = utf16_unit(in + i);
    if (is_high_surrogate(u) && n - i >= 4) {
        const char32_t low = utf16_unit(in + i + 2);
        if (is_low_surrogate(low)) return {0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), 4, false};
    }
    if (is_high_surrogate(u) || is_low_surrogate(u)) return {0, 2, true};
    return {u, 2, false};
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        const char b[] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 2);
    } else if (cp < 0x10000) {
        const char b[] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 3);
    } else {
        const char b[] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 4);
    }
}

void append_unit(std::u16string& out, char32_t u) { out.push_back(static_cast<char16_t>(u)); }

void append_unit(std::string& out, char32_t u) {
    const char16_t unit = static_cast<char16_t>(u);
    char b[2];
    std::memcpy(b, &unit, 2);
    out.append(b, 2);
}

template <class Out>
void append_utf16(Out& out, char32_t cp) {
    if (cp < 0x10000) {
        append_unit(out, cp);
    } else {
        cp -= 0x10000;
        append_unit(out, 0xD800 | (cp >> 10));
        append_unit(out, 0xDC00 | (cp & 0x3FF));
    }
}

// Decodes all of `in` and hands each code point, or the policy's replacement, to `put`.
template <class Decode, class Put>
bool run(const unsigned char* in, std::size_t n, BadInputPolicy policy, Decode decode, Put put) {
    for (std::size_t i = 0; i < n;) {
        const Decoded d = decode(in, n, i);
        i += d.taken;
        if (!d.bad) {
            put(d.cp);
        } else {
            if (policy.fail) return false;
            put(policy.replacement);
        }
    }
    return true;
}

template <class Put>
bool decode_and_put(Encoding from, const unsigned char* in, std::size_t n, BadInputPolicy policy, Put put) {
    return from == Encoding::utf8 ? run(in, n, policy, decode_utf8, put) : run(in, n, policy, decode_utf16, put);
}

}  // namespace

bool transcode_unicode(Encoding from, Encoding to, const unsigned char* in, std::size_t bytes,
                       std::string& out, BadInputPolicy policy) {
    out.clear();
    if (to == Encoding::utf8) {
        out.reserve(from == Encoding::utf8 ? bytes : bytes / 2 * 3);
        return decode_and_put(from, in, bytes, policy, [&out](char32_t cp) { append_utf8(out, cp); });
    }
    out.reserve(from == Encoding::utf8 ? bytes * 2 : bytes);
    return decode_and_put(from, in, bytes, policy, [&out](char32_t cp) { append_utf16(out, cp); });
}

bool transcode_unicode(Encoding from, const unsigned char* in, std::size_t bytes, std::u16string& out,
                       BadInputPolicy policy) {
    out.clear();
    out.reserve(from == Encoding::utf8 ? bytes : bytes / 2);
    return decode_and_put(from, in, bytes, policy, [&out](char32_t cp) { append_utf16(out, cp); });
}

void append_code_point(Encoding to, char32_t c, std::string& out) {
    if (to == Encoding::utf8) append_utf8(out, c);
    else append_utf16(out, c);
}

}  // namespace vyx::codepage::detail
