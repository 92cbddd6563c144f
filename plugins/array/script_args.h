// Reading numeric script arguments shared by the array constructors.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "array_shape.h"
#include "vyx/host.h"

namespace ndarray {

// VYX_AsInt of args[first..argc), each of which must be a number; nothing otherwise.
inline std::optional<std::vector<std::int64_t>> read_int_arguments(TObject* args, int argc,
                                                                   int first = 0) {
    std::vector<std::int64_t> values;
    for (int i = first; i < argc; ++i) {
        if (!VYX_NumberCheck(&args[i])) return std::nullopt;
        values.push_back(VYX_AsInt(&args[i]));
    }
    return values;
}

// The shape of `dims` for elements of `element_size` bytes; a negative dimension or an array
// beyond the size limit is a script error.
inline Shape shape_or_throw(const std::vector<std::int64_t>& dims, std::size_t element_size) {
    auto shape = checked_shape(dims, element_size);
    if (!shape) throw std::invalid_argument("array dimensions must be non-negative and the array "
                                            "no larger than 4 GiB");
    return *shape;
}

// Converts a double to an integer type, truncating toward zero and clamping to the type's
// range (NaN gives 0), so that no conversion is undefined.
template <class T>
T saturating_cast(double x) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(x);
    } else {
        if (std::isnan(x)) return 0;
        constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
        constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
        if (x <= lo) return std::numeric_limits<T>::min();
        if (x >= hi) return std::numeric_limits<T>::max();
        return static_cast<T>(x);
    }
}

}  // namespace ndarray
