/*
 * Finds the array holder behind a host value by checking that it is an object value, then handing
 * its box to the typed readers of the header. The pointers returned do not own the holder, so they
 * are valid only while the value's object keeps it.
 */
#include "array_value.h"

#include "vyx/host.h"

namespace vyx::array {

template <class Tag>
HolderOf<Tag>* value_as_array(const TObject* value) {
    if (!value || !VYX_AnyCheck(value)) return nullptr;
    return any_as_array<Tag>(VYX_GetAny(value));
}

// The template body is visible only here, so a tag without an instantiation in this list would
// fail at link time in other files.
template BoolArray* value_as_array<XTBool>(const TObject*);
template IntArray* value_as_array<XTInt>(const TObject*);
template Int64Array* value_as_array<XTInt64>(const TObject*);
template FloatArray* value_as_array<XTFloat>(const TObject*);
template DoubleArray* value_as_array<XTDouble>(const TObject*);

ArrayVariant any_to_array_variant(const AnyBox* box) {
    if (auto* a = any_as_array<XTInt>(box)) return a;
    if (auto* a = any_as_array<XTInt64>(box)) return a;
    if (auto* a = any_as_array<XTFloat>(box)) return a;
    if (auto* a = any_as_array<XTDouble>(box)) return a;
    return std::nullopt;
}

ArrayVariant value_to_array_variant(const TObject* value) {
    if (!value || !VYX_AnyCheck(value)) return std::nullopt;
    return any_to_array_variant(VYX_GetAny(value));
}

}  // namespace vyx::array
