// Conversions between element types without undefined behaviour.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace vyx::array {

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

}  // namespace vyx::array
