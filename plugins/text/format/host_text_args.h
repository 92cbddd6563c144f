// Narrow text of string arguments, with lengths that match the bytes returned.
#pragma once

#include <cstring>
#include <string_view>

#include "vyx/host.h"

namespace vyx::text {

// The bytes of a narrow string or string block with their length (embedded NULs included); a
// wide string's narrow conversion up to its NUL; anything else is empty.
inline std::string_view narrow_text(const TObject* v) {
    switch (vyx_type(v)) {
    case VT_STRING: {
        int32_t n = VYX_StringLen(v);
        return {VYX_AsString(v), n > 0 ? static_cast<size_t>(n) : 0};
    }
    case VT_STRBLOCK: {
        auto* block = static_cast<const StringBlock*>(vyx_payload_ptr(v));
        if (!block) return {};
        return {block->text, block->count > 0 ? static_cast<size_t>(block->count) : 0};
    }
    case VT_WSTRING: {
        const char* s = VYX_AsString(v);
        return {s, std::strlen(s)};
    }
    default: return {};
    }
}

// The text up to its first NUL (how C-string consumers read it).
inline std::string_view c_text(const TObject* v) {
    const char* s = VYX_AsString(v);
    return {s, std::strlen(s)};
}

}  // namespace vyx::text
