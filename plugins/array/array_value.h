// What lives behind an array value: the holder XTArray with its xtensor array, the payload object
// XTObject the host keeps in the value's AnyBox, and the readers that find the array behind an
// argument (any_as_array, any_to_array_variant).
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <xtensor/xarray.hpp>

#include "element_types.h"
#include "vyx/abi.h"

namespace vyx::array {

// The array holder. `values` is the staging buffer in which xarray gathers the script's
// elements before the array is made from them; nothing reads it afterwards. `data` is the array
// itself (row-major) that every reader and operation works on.
template <class T, class Tag>
class XTArray {
public:
    using value_type = T;
    using tag_type = Tag;
    using array_type = xt::xarray<T>;

    std::vector<typename ElementTraits<Tag>::buffer_type> values;
    std::shared_ptr<array_type> data;

    XTArray() = default;
    XTArray(const XTArray&) = delete;
    XTArray& operator=(const XTArray&) = delete;
    // Releases the array first, then the staging buffer.
    ~XTArray() {
        data.reset();
        values.clear();
        values.shrink_to_fit();
    }
};

using BoolArray = XTArray<bool, XTBool>;
using IntArray = XTArray<std::int32_t, XTInt>;
using Int64Array = XTArray<std::int64_t, XTInt64>;
using FloatArray = XTArray<float, XTFloat>;
using DoubleArray = XTArray<double, XTDouble>;

template <class Tag>
using HolderOf = XTArray<element_t<Tag>, Tag>;

// The payload object of an array value. `array` is null from creation until a builder moves a
// holder in.
template <class Holder>
class XTObject {
public:
    std::unique_ptr<Holder> array;

    XTObject() = default;
    XTObject(const XTObject&) = delete;
    XTObject& operator=(const XTObject&) = delete;
    virtual ~XTObject() = default;
};

template <class Tag>
using ObjectOf = XTObject<HolderOf<Tag>>;

// A new, empty holder: no staging elements, no array yet.
template <class Tag>
std::unique_ptr<HolderOf<Tag>> new_array_holder() {
    return std::make_unique<HolderOf<Tag>>();
}

// True when the box's object type is the one named `name`: the very pointer of the plug-in's
// constant, or a copy with exactly the same characters and length.
inline bool box_has_type_name(const AnyBox* box, const char* name) {
    if (!box || !box->manager) return false;
    const char* actual = box->manager->type_name;
    if (actual == name) return true;
    return actual && std::strcmp(actual, name) == 0;
}

// The holder behind an object box of the tag's object type; null for any other type, for a box
// without object and for an object that holds no array.
template <class Tag>
HolderOf<Tag>* any_as_array(const AnyBox* box) {
    if (!box_has_type_name(box, ElementTraits<Tag>::type_name)) return nullptr;
    auto* object = static_cast<ObjectOf<Tag>*>(box->data);
    if (!object || !object->array || !object->array->data) return nullptr;
    return object->array.get();
}

// The holder behind a host value: null unless the value is an array of the tag's type.
template <class Tag>
HolderOf<Tag>* value_as_array(const TObject* value);

// Non-owning reference to an int, int64, float or double array (in this alternative order).
// Bool arrays are not represented.
using ArrayVariant =
    std::optional<std::variant<IntArray*, Int64Array*, FloatArray*, DoubleArray*>>;

// Tries int, int64, float and double in this order; empty when the box holds none of them.
ArrayVariant any_to_array_variant(const AnyBox* box);

// The same for a host value; empty when it is no object value.
ArrayVariant value_to_array_variant(const TObject* value);

}  // namespace vyx::array
