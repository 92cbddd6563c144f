// Characters of the host's narrow text (GB18030): one byte below 0x80, two bytes (a lead byte
// 0x81-0xFE and a second byte 0x40-0x7E or 0x80-0xFE) or four bytes (lead, digit, lead, digit).
// A byte that starts no complete character counts as a character of its own, so broken text is
// never read past its end and never cut inside a valid character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vyx::text {

inline bool is_lead_byte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
inline bool is_trail_byte(unsigned char b) {
    return (b >= 0x30 && b <= 0x39) || (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// Bytes of the character that starts at text[at] (1, 2 or 4); at must be inside the text.
inline size_t narrow_char_size(std::string_view text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (!is_lead_byte(byte(at)) || at + 1 >= text.size()) return 1;
    unsigned char second = byte(at + 1);
    if (second >= 0x30 && second <= 0x39) {
        if (at + 3 < text.size() && is_lead_byte(byte(at + 2)) && byte(at + 3) >= 0x30 && byte(at + 3) <= 0x39)
            return 4;
        return 1;
    }
    return is_trail_byte(second) ? 2 : 1;
}

// The first `count` characters of the text.
inline std::string_view narrow_prefix(std::string_view text, size_t count) {
    size_t at = 0;
    for (; count > 0 && at < text.size(); --count) at += narrow_char_size(text, at);
    return text.substr(0, at);
}

// Columns the text takes on a double-byte console: one per single-byte character, two per
// character of two or four bytes.
inline size_t narrow_columns(std::string_view text) {
    size_t columns = 0;
    for (size_t at = 0; at < text.size();) {
        size_t n = narrow_char_size(text, at);
        columns += n == 1 ? 1 : 2;
        at += n;
    }
    return columns;
}

// Whether every byte is below 0x80; eight bytes are looked at a time.
inline bool is_ascii(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    uint64_t high = 0;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        high |= word;
    }
    for (; n > 0; ++p, --n) high |= static_cast<unsigned char>(*p);
    return (high & 0x8080808080808080ull) == 0;
}

}  // namespace vyx::text
