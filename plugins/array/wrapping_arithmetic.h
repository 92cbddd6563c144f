// Integer arithmetic that wraps in the element type instead of overflowing (which would be
// undefined): the operation runs in the unsigned type of the same width.
#pragma once

#include <type_traits>

namespace vyx::array {

template <class T>
using wrap_t = std::make_unsigned_t<T>;

template <class T>
T wrapping_add(T a, T b) {
    return static_cast<T>(static_cast<wrap_t<T>>(a) + static_cast<wrap_t<T>>(b));
}
template <class T>
T wrapping_sub(T a, T b) {
    return static_cast<T>(static_cast<wrap_t<T>>(a) - static_cast<wrap_t<T>>(b));
}
template <class T>
T wrapping_mul(T a, T b) {
    return static_cast<T>(static_cast<wrap_t<T>>(a) * static_cast<wrap_t<T>>(b));
}

}  // namespace vyx::array
