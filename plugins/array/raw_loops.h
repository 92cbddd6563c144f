// Plain loops over contiguous row-major storage for the hot element-wise paths: a whole array
// against a number, and an array against a second array that spans its trailing axes (so the
// second array repeats once per "row" of the first). Written as simple counted loops so the
// compiler vectorises them (see hot_loop.h).
#pragma once

#include <cstddef>
#include <type_traits>

#include "hot_loop.h"

namespace vyx::array {
namespace raw {

// out[i] = f(a[i]) for i < n.
template <class T, class R, class F>
NDARRAY_HOT_LOOP void each(const T* a, R* out, std::size_t n, F f) {
    for (std::size_t i = 0; i < n; ++i) out[i] = f(a[i]);
}

// out[i] = f(a[i], s) for i < n.
template <class T, class R, class F>
NDARRAY_HOT_LOOP void array_scalar(const T* a, T s, R* out, std::size_t n, F f) {
    for (std::size_t i = 0; i < n; ++i) out[i] = f(a[i], s);
}

// True when every a[i] (i < n) lies within [-bound, bound] (bound >= 0): a[i] + bound, taken
// unsigned, is at most 2 bound exactly then; the largest of them is found in vectors.
template <class T>
NDARRAY_HOT_LOOP bool all_within(const T* a, std::size_t n, T bound) {
    using U = std::make_unsigned_t<T>;
    U largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const U shifted = static_cast<U>(a[i]) + static_cast<U>(bound);
        largest = shifted > largest ? shifted : largest;
    }
    return largest <= static_cast<U>(bound) + static_cast<U>(bound);
}

// out[i] = f(s, a[i]) for i < n.
template <class T, class R, class F>
NDARRAY_HOT_LOOP void scalar_array(T s, const T* a, R* out, std::size_t n, F f) {
    for (std::size_t i = 0; i < n; ++i) out[i] = f(s, a[i]);
}

// out[r + j] = f(a[r + j], b[j]) for every row start r = 0, m, 2m, ... below n, j < m.
// n is a multiple of m (m > 0).
template <class T, class R, class F>
NDARRAY_HOT_LOOP void rows_by_vector(const T* a, const T* b, R* out, std::size_t n,
                                     std::size_t m, F f) {
    for (std::size_t r = 0; r < n; r += m) {
        const T* ar = a + r;
        R* o = out + r;
        for (std::size_t j = 0; j < m; ++j) o[j] = f(ar[j], b[j]);
    }
}

// out[r + j] = f(b[j], a[r + j]): the repeating operand on the left.
template <class T, class R, class F>
NDARRAY_HOT_LOOP void vector_by_rows(const T* b, const T* a, R* out, std::size_t n,
                                     std::size_t m, F f) {
    for (std::size_t r = 0; r < n; r += m) {
        const T* ar = a + r;
        R* o = out + r;
        for (std::size_t j = 0; j < m; ++j) o[j] = f(b[j], ar[j]);
    }
}

}  // namespace raw
}  // namespace vyx::array
