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

// The bytes of a narrow string where they lie, or the host's narrow text of any other value
// (a narrow string, the usual argument, is read without a call into the host).
inline const char* narrow_chars(const TObject* v) {
    if (v && v->type == VT_STRING) {
        auto* s = static_cast<const char*>(vyx_payload_ptr(v));
        return s ? s : "";
    }
    return VYX_AsString(v);
}

// The text up to its first NUL (how C-string consumers read it).
inline std::string_view c_text(const TObject* v) {
    const char* s = narrow_chars(v);
    return {s, std::strlen(s)};
}

// Whether the value reads as narrow text (VYX_StringCheckCompatible, a narrow string answered
// without a call).
inline bool is_host_text(const TObject* v) { return (v && v->type == VT_STRING) || VYX_StringCheckCompatible(v); }

}  // namespace vyx::text

#include <limits>
#include <stdexcept>
#include <string>

namespace vyx::text {

// Stores text into a host string; text beyond the host's 32-bit length is an error, not a
// silently cut or negative length.
inline void set_result_text(VYX_State* L, TObject* result, std::string_view text) {
    if (text.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("text too long for a host string");
    VYX_SetStringEx(L, result, text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace vyx::text
