// Format strings are host multibyte text, where the second byte of a double-byte character may
// be a brace. Doubling such a byte makes fmt write it as a plain character instead of reading it
// as the start or end of a replacement field.
#pragma once

#include <string>
#include <string_view>

#include "format/narrow_chars.h"

namespace vyx::text {

// The format with every brace that is the second byte of a double-byte character doubled. A
// format that holds none is answered as it is; otherwise the changed text is built in storage.
inline std::string_view protect_double_byte_braces(std::string_view format, std::string& storage) {
    if (is_ascii(format)) return format;
    bool changed = false;
    for (size_t i = 0; i < format.size();) {
        size_t n = narrow_char_size(format, i);
        bool brace_inside = n == 2 && (format[i + 1] == '{' || format[i + 1] == '}');
        if (brace_inside && !changed) {
            storage.assign(format.substr(0, i));
            changed = true;
        }
        if (changed) {
            storage.append(format.substr(i, n));
            if (brace_inside) storage.push_back(format[i + 1]);
        }
        i += n;
    }
    return changed ? std::string_view(storage) : format;
}

}  // namespace vyx::text
