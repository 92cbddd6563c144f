// Readers: numbers and texts out of a value. A null value reads as nil.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kernel/codepage.h"
#include "kernel/thread_arena.h"
#include "kernel/value_ops.h"

namespace {

// Converts by cutting off the fraction and clamping to the range of Int; NaN gives 0. For int32,
// -2.7 gives -2 and 3e9 gives 2147483647. The range tests must come before the cast, which is
// undefined for a value that doesn't fit.
template <typename Int>
Int real_to_int(double d) {
    if (std::isnan(d)) return 0;
    d = std::trunc(d);
    // Compare in double: the limits of int64 are not all representable, so test the bounds.
    if (d <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    // The int64 maximum rounds up to 2^63 as a double, so equality must clamp too: 2^63 itself
    // would not fit the cast.
    if (d >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(d);
}

size_t u16_length(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Text and unit count of a wide value.
const char16_t* wide_units(const TObject* v, size_t* units) {
    // A positive length counts the terminator, so 4 means three units. Zero or less means the
    // length is unknown, and the text is scanned up to its terminator.
    auto* p = static_cast<const char16_t*>(vyx_payload_ptr(v));
    if (!p) {
        *units = 0;
        return u"";
    }
    *units = v->length > 0 ? static_cast<size_t>(v->length - 1) : u16_length(p);
    return p;
}

}  // namespace

namespace vyx::kernel {

// Returns the value's own bytes without copying, so the pointer lasts only as long as that
// content. A null result means the type has no narrow bytes; an empty text gives a pointer with
// length 0. Wide strings land in the default case and must be converted by the caller.
const char* narrow_bytes(const TObject* v, size_t* length) {
    switch (vyx_type(v)) {
    case VT_STRING: {
        auto* p = static_cast<const char*>(vyx_payload_ptr(v));
        if (!p) {
            *length = 0;
            return "";
        }
        *length = v->length > 0 ? static_cast<size_t>(v->length - 1) : std::strlen(p);
        return p;
    }
    case VT_STRBLOCK: {
        // The count sits in the block and leaves out the terminator, so the record's length plays
        // no part.
        auto* b = static_cast<const StringBlock*>(vyx_payload_ptr(v));
        if (!b) {
            *length = 0;
            return "";
        }
        *length = static_cast<size_t>(b->count);
        return b->text;
    }
    case VT_BINARY: {
        auto* p = static_cast<const char*>(vyx_payload_ptr(v));
        // A binary's length is the plain byte count. Zero is taken as empty and not measured,
        // since a binary may hold NUL bytes anywhere.
        if (!p || v->length <= 0) {
            *length = 0;
            return p ? p : "";
        }
        *length = static_cast<size_t>(v->length);
        return p;
    }
    default:
        *length = 0;
        return nullptr;
    }
}

}  // namespace vyx::kernel

extern "C" {

// Values out of range are clamped, not wrapped: the int64 5000000000 reads as 2147483647. Texts
// are not parsed and read as 0.
VYX_API int32_t VYX_AsInt(const TObject* v) {
    switch (vyx_type(v)) {
    case VT_INT: return vyx_payload_int(v);
    case VT_REAL: return real_to_int<int32_t>(vyx_payload_real(v));
    case VT_INT64: {
        int64_t i = vyx_payload_int64(v);
        if (i < INT32_MIN) return INT32_MIN;
        if (i > INT32_MAX) return INT32_MAX;
        return static_cast<int32_t>(i);
    }
    default: return 0;
    }
}

VYX_API int64_t VYX_AsInt64(const TObject* v) {
    switch (vyx_type(v)) {
    case VT_INT: return vyx_payload_int(v);
    case VT_REAL: return real_to_int<int64_t>(vyx_payload_real(v));
    case VT_INT64: return vyx_payload_int64(v);
    default: return 0;
    }
}

VYX_API double VYX_AsDouble(const TObject* v) {
    switch (vyx_type(v)) {
    case VT_INT: return vyx_payload_int(v);
    case VT_REAL: return vyx_payload_real(v);
    // A double holds integers exactly only up to 2^53; 9007199254740993 reads as 9007199254740992.
    case VT_INT64: return static_cast<double>(vyx_payload_int64(v));
    default: return 0.0;
    }
}

// Tests the stored number, not its integer part: 0.5 is true here although VYX_AsInt gives 0. NaN
// is true as well, since it differs from 0.0.
VYX_API int VYX_AsBool(const TObject* v) {
    switch (vyx_type(v)) {
    case VT_INT: return vyx_payload_int(v) != 0;
    case VT_REAL: return vyx_payload_real(v) != 0.0;
    case VT_INT64: return vyx_payload_int64(v) != 0;
    default: return 0;
    }
}

// A narrow value gives back its own bytes, valid until the value changes. A wide one is converted
// and kept in the thread's arena, so each call adds another text until the arena is released.
VYX_API const char* VYX_AsString(const TObject* v) {
    if (vyx_type(v) == VT_WSTRING) {
        size_t units = 0;
        const char16_t* w = wide_units(v, &units);
        // An exception must not leave a C function, so a failed conversion or allocation reads as
        // an empty text.
        try {
            return vyx::kernel::arena_keep(vyx::kernel::utf16_to_mbcs_lenient(w, units));
        } catch (...) {
            return "";
        }
    }
    size_t n = 0;
    const char* p = vyx::kernel::narrow_bytes(v, &n);
    return p ? p : "";
}

// For a wide value this counts UTF-16 units, which can differ from the byte length of the text
// VYX_AsString returns for it.
VYX_API int32_t VYX_StringLen(const TObject* v) {
    if (vyx_type(v) == VT_WSTRING) {
        size_t units = 0;
        wide_units(v, &units);
        return static_cast<int32_t>(units);
    }
    size_t n = 0;
    vyx::kernel::narrow_bytes(v, &n);
    return static_cast<int32_t>(n);
}

VYX_API const char16_t* VYX_AsWString(const TObject* v) {
    if (vyx_type(v) == VT_WSTRING) {
        size_t units = 0;
        return wide_units(v, &units);
    }
    size_t n = 0;
    const char* p = vyx::kernel::narrow_bytes(v, &n);
    // An empty text gets a static literal, which spares the conversion and an arena entry.
    if (!p || n == 0) return u"";
    try {
        return vyx::kernel::arena_keep(vyx::kernel::mbcs_to_utf16_lenient(p, n));
    } catch (...) {
        return u"";
    }
}

VYX_API int32_t VYX_WStringLen(const TObject* v) {
    if (vyx_type(v) == VT_WSTRING) {
        size_t units = 0;
        wide_units(v, &units);
        return static_cast<int32_t>(units);
    }
    size_t n = 0;
    const char* p = vyx::kernel::narrow_bytes(v, &n);
    if (!p || n == 0) return 0;
    try {
        // Converts just to count and keeps nothing, so asking for both text and length of a narrow
        // value converts it twice.
        return static_cast<int32_t>(vyx::kernel::mbcs_to_utf16_lenient(p, n).size());
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
