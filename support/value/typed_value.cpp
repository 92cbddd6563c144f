/*
 * Translates host value records into C++ values and back. The optional readers check the type
 * first and return copies, while value_to_typed picks a variant alternative by the type and hands
 * out views into the record. typed_to_value makes the reverse trip through the host setters, with
 * narrow text going through set_narrow_text.
 */
#include "value/typed_value.h"

#include <cmath>
#include <cstring>

#include "util/codepage.h"

namespace vyx {

bool real_is_nan(double d) { return d != d; }
bool real_is_inf(double d) { return std::isinf(d); }

std::optional<int32_t> value_to_optional_int(const TObject* v) {
    if (!VYX_NumberCheck(v)) return std::nullopt;
    return VYX_AsInt(v);
}

std::optional<double> value_to_optional_double(const TObject* v) {
    if (!VYX_NumberCheck(v)) return std::nullopt;
    return VYX_AsDouble(v);
}

std::optional<std::string> value_to_optional_string(const TObject* v) {
    if (!VYX_StringCheckAll(v)) return std::nullopt;
    if (vyx_type(v) == VT_WSTRING) {
        const char16_t* units = VYX_AsWString(v);
        const int32_t count = VYX_WStringLen(v);
        // A null or empty buffer still counts as text and gives an empty string; nullopt is kept
        // for values that are not strings.
        if (!units || count <= 0) return std::string();
        return wide_to_mbcs(units, count);
    }
    const char* text = VYX_AsString(v);
    const int32_t length = VYX_StringLen(v);
    if (!text || length <= 0) return std::string();
    return std::string(text, static_cast<std::size_t>(length));
}

namespace {

// A negative length cast straight to size_t would become a huge count, so -1 gives 0 here.
std::size_t count_or_zero(int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

}  // namespace

TypedValue value_to_typed(const TObject* v) {
    if (!v) return TypedValue{};
    switch (vyx_type(v)) {
        case VT_INT:
            return vyx_payload_int(v);
        case VT_REAL:
            return vyx_payload_real(v);
        case VT_STRING: {
            const char* text = static_cast<const char*>(vyx_payload_ptr(v));
            if (!text) return std::string_view();
            return std::string_view(text, count_or_zero(VYX_StringLen(v)));
        }
        case VT_STRBLOCK: {
            // A string block keeps its count beside its text, so the payload must be non-null
            // before either is read.
            if (!vyx_payload_ptr(v)) return std::string_view();
            const auto* block = static_cast<const StringBlock*>(vyx_payload_ptr(v));
            return std::string_view(string_block_text(v), count_or_zero(block->count));
        }
        case VT_BINARY:
            return std::string_view(VYX_AsString(v), count_or_zero(VYX_StringLen(v)));
        case VT_INT64:
            return vyx_payload_int64(v);
        case VT_WSTRING: {
            const char16_t* units = static_cast<const char16_t*>(vyx_payload_ptr(v));
            if (!units) return std::u16string_view();
            return std::u16string_view(units, count_or_zero(VYX_StringLen(v)));
        }
        default:
            // Types without a case above, nil included, travel as the record pointer itself; only
            // a null v gives the empty alternative.
            return const_cast<TObject*>(v);
    }
}

TObject* set_narrow_text(VYX_State* L, TObject* dst, std::string_view text) {
    if (!text.data()) return VYX_SetStringEx(L, dst, "", 0);
    // A view with a zero byte inside is written whole; otherwise the text runs to its
    // terminator, which may lie beyond a shorter view.
    if (!text.empty() && std::memchr(text.data(), 0, text.size()))
        return VYX_SetStringEx(L, dst, text.data(), static_cast<int32_t>(text.size()));
    // No length is passed, so the text needs a terminator. A 4-byte view of "ab", a zero byte and
    // "c" took the branch above and kept all 4 bytes; here it would end after "ab".
    return VYX_SetString(L, dst, text.data());
}

void typed_to_value(VYX_State* L, const TypedValue* t, TObject* dst) {
    if (!t || !dst) return;
    switch (t->index()) {
        case kTypedInt32:
            VYX_SetInt(L, dst, std::get<int32_t>(*t));
            break;
        case kTypedInt64:
            VYX_SetInt64(L, dst, std::get<int64_t>(*t));
            break;
        case kTypedDouble:
            VYX_SetReal(L, dst, std::get<double>(*t));
            break;
        case kTypedHostValue:
            VYX_DupObject(L, dst, std::get<TObject*>(*t), 1);
            break;
        case kTypedWide: {
            const std::u16string_view w = std::get<std::u16string_view>(*t);
            // A default-constructed view has null data and size 0; the literal gives the setter a
            // real pointer for it.
            VYX_SetWStringEx(L, dst, w.data() ? w.data() : u"", static_cast<int32_t>(w.size()));
            break;
        }
        case kTypedNarrow:
            set_narrow_text(L, dst, std::get<std::string_view>(*t));
            break;
        default:
            break;
    }
}

}  // namespace vyx
