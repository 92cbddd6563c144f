// Tight loops over contiguous element storage, shared by the reductions and statistics.
//
// Floating-point sums and products keep several independent partial results so that the compiler
// can vectorise them; integer ones run in the unsigned twin of the element type, so they wrap
// around on overflow without undefined behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace ndarray::compute {

// Smallest element; the scan starts from the largest finite value of T (so an empty array gives
// it) and NaN elements never replace the running value.
template <class T>
T scan_min(const T* p, std::size_t n) {
    T m = std::numeric_limits<T>::max();
    for (std::size_t i = 0; i < n; ++i) m = p[i] < m ? p[i] : m;
    return m;
}

// Largest element; starts from the lowest value of T.
template <class T>
T scan_max(const T* p, std::size_t n) {
    T m = std::numeric_limits<T>::lowest();
    for (std::size_t i = 0; i < n; ++i) m = p[i] > m ? p[i] : m;
    return m;
}

inline constexpr std::size_t kLanes = 8;

// Sum in the element type (integers wrap).
template <class T>
T scan_sum(const T* p, std::size_t n) {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        U s = 0;
        for (std::size_t i = 0; i < n; ++i) s += static_cast<U>(p[i]);
        return static_cast<T>(s);
    } else {
        T lane[kLanes] = {};
        std::size_t i = 0;
        for (; i + kLanes <= n; i += kLanes)
            for (std::size_t k = 0; k < kLanes; ++k) lane[k] += p[i + k];
        T s = 0;
        for (; i < n; ++i) s += p[i];
        for (std::size_t k = 0; k < kLanes; ++k) s += lane[k];
        return s;
    }
}

// Product in the element type (integers wrap); an empty array gives 1.
template <class T>
T scan_prod(const T* p, std::size_t n) {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        U s = 1;
        for (std::size_t i = 0; i < n; ++i) s *= static_cast<U>(p[i]);
        return static_cast<T>(s);
    } else {
        T lane[kLanes];
        for (auto& l : lane) l = 1;
        std::size_t i = 0;
        for (; i + kLanes <= n; i += kLanes)
            for (std::size_t k = 0; k < kLanes; ++k) lane[k] *= p[i + k];
        T s = 1;
        for (; i < n; ++i) s *= p[i];
        for (std::size_t k = 0; k < kLanes; ++k) s *= lane[k];
        return s;
    }
}

// Elements that compare unequal to zero (NaN counts).
template <class T>
std::size_t scan_count_nonzero(const T* p, std::size_t n) {
    std::size_t c = 0;
    for (std::size_t i = 0; i < n; ++i) c += p[i] != T(0) ? 1 : 0;
    return c;
}

// Flat position of the first smallest element (ties keep the first); 0 for an empty array.
template <class T>
std::size_t scan_argmin(const T* p, std::size_t n) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (p[i] < p[best]) best = i;
    return best;
}

// Flat position of the first largest element; 0 for an empty array.
template <class T>
std::size_t scan_argmax(const T* p, std::size_t n) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (p[i] > p[best]) best = i;
    return best;
}

}  // namespace ndarray::compute
