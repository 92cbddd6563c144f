// Reading and writing single elements: OP_INDEX (one index given by a number), OP_SUBSCRIPT_GET
// and OP_SUBSCRIPT_SET (one to eight indices in an IndexList).
//
// Indices address the trailing axes: with fewer indices than dimensions the leading axes take
// index 0; with more, the leading surplus indices are ignored. Every index is checked against
// the extent of its axis before anything is read or written; a NaN index is outside every axis.
#include <stdexcept>
#include <vector>

#include "number_conversion.h"
#include "operators.h"
#include "vyx/host.h"
#include "vyx/value.h"

namespace vyx::array {
namespace {

constexpr std::size_t kMaxSubscriptIndices = 8;

// Storage position of the element that `indices` select, under the trailing-axes rule.
template <class Array>
std::size_t element_position(const Array& array, const std::vector<std::int64_t>& indices) {
    const std::size_t rank = array.dimension();
    const std::size_t n = indices.size();
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    std::size_t position = 0;
    for (std::size_t axis = 0; axis < rank; ++axis) {
        std::int64_t index = 0;
        if (axis + n >= rank) index = indices[axis + n - rank];
        if (index < 0 || static_cast<std::uint64_t>(index) >= shape[axis]) {
            throw std::out_of_range("array index out of range");
        }
        position += static_cast<std::size_t>(index) * static_cast<std::size_t>(strides[axis]);
    }
    return position;
}

// An index number as VYX_AsInt reads it, except NaN, which addresses no element (VYX_AsInt would
// read it as 0): it becomes -1, which no axis holds.
std::int64_t index_value(const TObject* v) {
    const double d = VYX_AsDouble(v);
    if (d != d) return -1;
    return VYX_AsInt(v);
}

template <class T>
void read_element(VYX_State* L, TObject* result, T value) {
    if constexpr (std::is_same_v<T, bool>) {
        VYX_SetInt(L, result, value ? 1 : 0);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        VYX_SetInt(L, result, value);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        VYX_SetInt64(L, result, value);
    } else {
        VYX_SetReal(L, result, static_cast<double>(value));
    }
}

// The indices of a subscript, or nothing when there are none, more than eight, or an item
// without a value.
std::optional<std::vector<std::int64_t>> read_indices(const TObject* right) {
    if (!right) return std::nullopt;
    const auto* list = reinterpret_cast<const IndexList*>(right);
    const std::uint64_t count = vyx_index_count(list);
    if (count == 0 || count > kMaxSubscriptIndices) return std::nullopt;
    const IndexItem* items = vyx_index_items(list);
    if (!items) return std::nullopt;
    std::vector<std::int64_t> indices;
    indices.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!items[i].value) return std::nullopt;
        indices.push_back(index_value(items[i].value));
    }
    return indices;
}

}  // namespace

template <class Tag>
int element_access(int op, HolderOf<Tag>& holder, VYX_State* L, TObject* right,
                   TObject* result) {
    using T = element_t<Tag>;
    auto& array = *holder.data;
    switch (op) {
        case OP_INDEX: {
            if (!right || !VYX_NumberCheck(right)) return 0;
            const std::size_t position = element_position(array, {index_value(right)});
            read_element<T>(L, result, array.data()[position]);
            return 1;
        }
        case OP_SUBSCRIPT_GET: {
            auto indices = read_indices(right);
            if (!indices) return 0;
            read_element<T>(L, result, array.data()[element_position(array, *indices)]);
            return 1;
        }
        case OP_SUBSCRIPT_SET: {
            if (!result || !VYX_NumberCheck(result)) return 0;
            const T value = convert_number<T>(result);
            auto indices = read_indices(right);
            if (!indices) return 0;
            array.data()[element_position(array, *indices)] = value;
            return 1;
        }
        default: return 0;
    }
}

template int element_access<XTBool>(int, BoolArray&, VYX_State*, TObject*, TObject*);
template int element_access<XTInt>(int, IntArray&, VYX_State*, TObject*, TObject*);
template int element_access<XTInt64>(int, Int64Array&, VYX_State*, TObject*, TObject*);
template int element_access<XTDouble>(int, DoubleArray&, VYX_State*, TObject*, TObject*);

}  // namespace vyx::array
