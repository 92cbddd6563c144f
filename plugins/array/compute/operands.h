// Operands of the element-wise functions that take more than one value: a number, or an array
// of the first argument's element type.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "compute_common.h"

namespace vyx::array::compute {

// A number read in the element type T.
template <class T>
T number_as(const TObject* v) {
    if constexpr (std::is_same_v<T, double>) {
        return VYX_AsDouble(v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return VYX_AsInt64(v);
    } else {
        return VYX_AsInt(v);
    }
}

// Argument i as an array of element type T: a number becomes a 0-dimensional array (which
// broadcasts against any shape), an array of the tag's type is copied. Nothing for any other
// argument (a missing one, a string, an array of another element type).
template <class Tag>
std::optional<xt::xarray<element_t<Tag>>> operand_of(TObject* args, int argc, int i) {
    using T = element_t<Tag>;
    if (argc <= i) return std::nullopt;
    if (VYX_NumberCheck(&args[i])) {
        xt::xarray<T> scalar = xt::xarray<T>::from_shape({});
        scalar() = number_as<T>(&args[i]);
        return scalar;
    }
    const AnyBox* box = object_arg(args, argc, i);
    if (!box) return std::nullopt;
    const auto* holder = any_as_array<Tag>(box);
    if (!holder) return std::nullopt;
    return *holder->data;
}

}  // namespace vyx::array::compute
