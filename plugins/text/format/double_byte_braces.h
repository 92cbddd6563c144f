// Format strings are host multibyte text, where the second byte of a double-byte character may
// be a brace. Doubling such a byte makes fmt write it as a plain character instead of reading it
// as the start or end of a replacement field.
#pragma once

#include <string>
#include <string_view>

namespace vyx::text {

inline bool is_lead_byte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
inline bool is_trail_byte(unsigned char b) {
    return (b >= 0x30 && b <= 0x39) || (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// The format with every brace that is the second byte of a double-byte character doubled; the
// format itself when it holds none.
inline std::string protect_double_byte_braces(std::string_view format) {
    std::string out;
    bool changed = false;
    for (size_t i = 0; i < format.size(); ++i) {
        auto b = static_cast<unsigned char>(format[i]);
        if (is_lead_byte(b) && i + 1 < format.size() && is_trail_byte(static_cast<unsigned char>(format[i + 1]))) {
            char trail = format[i + 1];
            if (!changed && (trail == '{' || trail == '}')) {
                out.assign(format.substr(0, i));
                changed = true;
            }
            if (changed) {
                out.push_back(format[i]);
                out.push_back(trail);
                if (trail == '{' || trail == '}') out.push_back(trail);
            }
            ++i;
            continue;
        }
        if (changed) out.push_back(format[i]);
    }
    return changed ? out : std::string(format);
}

}  // namespace vyx::text
