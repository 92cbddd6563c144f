// A strict weak ordering for element values that sorts NaN after every number.
//
// The plain less-than is no ordering once NaN values are present, and the standard sorting
// algorithms may then misbehave; with this one, NaN elements gather at the end.
#pragma once

#include <cmath>
#include <type_traits>

namespace vyx::array::compute {

template <class T>
struct nan_last_less {
    bool operator()(const T& a, const T& b) const {
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(a)) return false;
            if (std::isnan(b)) return true;
        }
        return a < b;
    }
};

}  // namespace vyx::array::compute
