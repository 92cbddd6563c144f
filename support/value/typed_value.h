// Host-independent view of a host value, and the small readers plug-ins use on arguments.
#ifndef VYX_SUPPORT_VALUE_TYPED_VALUE_H
#define VYX_SUPPORT_VALUE_TYPED_VALUE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vyx/host.h"

namespace vyx {

// Alternatives, by index: 0 empty, 1 int32, 2 int64, 3 double, 4 host value (the record itself,
// not owned), 5 wide text, 6 narrow text. The text views point into the host value's own buffer
// and stay valid while that value lives unchanged.
using TypedValue = std::variant<std::monostate, int32_t, int64_t, double, TObject*,
                                std::u16string_view, std::string_view>;

enum TypedIndex : std::size_t {
    kTypedEmpty = 0,
    kTypedInt32 = 1,
    kTypedInt64 = 2,
    kTypedDouble = 3,
    kTypedHostValue = 4,
    kTypedWide = 5,
    kTypedNarrow = 6,
};

// ---- raw field readers (no host calls) ----------------------------------------------------
// The type byte, sign-extended; a null value reads as nil.
inline int value_type(const TObject* v) { return vyx_type(v); }
inline uint64_t value_payload(const TObject* v) { return vyx_payload_word(v); }
inline double value_real(const TObject* v) { return vyx_payload_real(v); }
inline int64_t value_int64(const TObject* v) { return vyx_payload_int64(v); }
inline uint8_t value_ownership(const TObject* v) { return v->ownership; }
inline int32_t value_length_word(const TObject* v) { return v->length; }
// Characters of a string block (type 6 payload): the block's text at byte 36.
inline const char* string_block_text(const TObject* v) {
    return static_cast<const StringBlock*>(vyx_payload_ptr(v))->text;
}

bool real_is_nan(double d);
bool real_is_inf(double d);

// ---- optional readers --------------------------------------------------------------------
std::optional<int32_t> value_to_optional_int(const TObject* v);
std::optional<double> value_to_optional_double(const TObject* v);
// Narrow text of a narrow string, string block or wide string. A wide string is converted to
// the multibyte code page, so non-ASCII wide text is neither cut short nor over-read.
std::optional<std::string> value_to_optional_string(const TObject* v);

// The value as a TypedValue; no copy is made. A null value gives an empty result.
TypedValue value_to_typed(const TObject* v);

// Writes t into dst with the host setters; an empty t (or a null t) leaves dst unchanged.
void typed_to_value(VYX_State* L, const TypedValue* t, TObject* dst);
inline void typed_to_value(VYX_State* L, const TypedValue& t, TObject* dst) {
    typed_to_value(L, &t, dst);
}

// Writes narrow text with the host's copying setter: the whole zero-terminated text, or the
// whole view when the view holds zero bytes (so embedded zero bytes are kept).
TObject* set_narrow_text(VYX_State* L, TObject* dst, std::string_view text);

}  // namespace vyx

#endif
