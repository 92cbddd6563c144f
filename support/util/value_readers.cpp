#include "util/value_readers.h"

#include <cstring>

#include "util/codepage.h"
#include "util/strings.h"
#include "vyx/host.h"
#include "vyx/value.h"

namespace vyx {
namespace {

// Where a text value's characters are and how many there are.
struct TextSpan {
    const void* data = nullptr;
    int32_t length = 0;  // bytes (narrow) or units (wide)
};

int32_t clamp_length(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

size_t wide_length(const char16_t* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// Type 2: stored length - 1, or up to the terminator when the stored length is 0 or below.
TextSpan narrow_span(const TObject* v) {
    const auto* p = static_cast<const char*>(vyx_payload_ptr(v));
    if (p == nullptr) return {};
    const int32_t stored = v->length;
    return {p, stored > 0 ? stored - 1 : clamp_length(std::strlen(p))};
}

TextSpan wide_span(const TObject* v) {
    const auto* p = static_cast<const char16_t*>(vyx_payload_ptr(v));
    if (p == nullptr) return {};
    const int32_t stored = v->length;
    return {p, stored > 0 ? stored - 1 : clamp_length(wide_length(p))};
}

TextSpan block_span(const TObject* v) {
    const auto* block = static_cast<const StringBlock*>(vyx_payload_ptr(v));
    if (block == nullptr || block->count < 0) return {};
    return {block->text, block->count};
}

TextSpan binary_span(const TObject* v) {
    const void* p = vyx_payload_ptr(v);
    if (p == nullptr || v->length <= 0) return {};
    return {p, v->length};
}

// The narrow bytes of types 2, 6 and 11; other types have none.
bool narrow_bytes(const TObject* v, TextSpan& span) {
    switch (vyx_type(v)) {
        case VT_STRING: span = narrow_span(v); return true;
        case VT_STRBLOCK: span = block_span(v); return true;
        case VT_BINARY: span = binary_span(v); return true;
        default: return false;
    }
}

// Converts a multibyte span to UTF-16. An empty span stays empty: the converter would otherwise
// read a length of 0 as "measure up to the terminator", which a binary need not have.
std::u16string widen(const TextSpan& span) {
    if (span.data == nullptr || span.length <= 0) return {};
    return mbcs_to_wide(static_cast<const char*>(span.data), span.length);
}

std::string narrow(const TextSpan& span) {
    if (span.data == nullptr || span.length <= 0) return {};
    return wide_to_mbcs(static_cast<const char16_t*>(span.data), span.length);
}

}  // namespace

std::optional<int64_t> value_to_optional_int64(const TObject* v) {
    if (!VYX_NumberCheck(v)) return std::nullopt;
    return VYX_AsInt64(v);
}

std::optional<bool> value_to_optional_bool(const TObject* v) {
    if (!VYX_NumberCheck(v)) return std::nullopt;
    return VYX_AsBool(v) != 0;
}

std::string value_to_bytes(const TObject* v) {
    if (vyx_type(v) == VT_WSTRING) return wide_value_to_mbcs(v);
    TextSpan span;
    if (!narrow_bytes(v, span)) return {};
    return string_from_bytes(static_cast<const char*>(span.data), span.length);
}

std::u16string value_to_wide(const TObject* v) {
    if (vyx_type(v) == VT_WSTRING) {
        const TextSpan span = wide_span(v);
        if (span.data == nullptr || span.length <= 0) return {};
        return std::u16string(static_cast<const char16_t*>(span.data),
                              static_cast<size_t>(span.length));
    }
    TextSpan span;
    if (!narrow_bytes(v, span)) return {};
    return widen(span);
}

std::string wide_value_to_mbcs(const TObject* v) {
    if (vyx_type(v) != VT_WSTRING) return {};
    return narrow(wide_span(v));
}

std::u16string string_value_to_wide(const TObject* v) {
    switch (vyx_type(v)) {
        case VT_STRING: return widen(narrow_span(v));
        case VT_BINARY: return widen(binary_span(v));
        default: return {};
    }
}

}  // namespace vyx
