// Plain loops over contiguous row-major storage for the hot element-wise paths: a whole array
// against a number, and an array against a second array that spans its trailing axes (so the
// second array repeats once per "row" of the first). Written as simple counted loops so the
// compiler vectorises them (see hot_loop.h).
#pragma once

#include <cstddef>

#include "hot_loop.h"

namespace ndarray {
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
}  // namespace ndarray
