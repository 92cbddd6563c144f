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

#include "../hot_loop.h"

namespace vyx::array::compute {

inline constexpr std::size_t kLanes = 8;
// Running minima and maxima: in cache, a vector comparison takes several cycles before its
// result can be compared again, so 32 independent lanes keep several vectors in flight (twice
// as fast as one vector of doubles). Over data far larger than the caches those lanes request
// memory faster than the hardware prefetcher streams it in, and the lanes of one 64-byte vector
// finish sooner (measured over 80 MB of doubles: 10-18%).
inline constexpr std::size_t kExtremeLanes = 32;
inline constexpr std::size_t kStreamingBytes = std::size_t{16} << 20;
template <class T>
inline constexpr std::size_t kStreamingExtremeLanes = 64 / sizeof(T);

// True when a scan over n elements of T reads memory far beyond the caches.
template <class T>
bool streams_from_memory(std::size_t n) {
    return n > kStreamingBytes / sizeof(T);
}

// Smallest (Largest: largest) of start and the elements, NaN elements never replacing the
// running value (so the value equals that of one running extreme from start). Kept in Lanes
// running values so the compiler can vectorise the scan.
template <class T, bool Largest, std::size_t Lanes>
NDARRAY_HOT_LOOP T lanes_extreme(const T* p, std::size_t n, T start) {
    auto better = [](T a, T b) { return Largest ? a > b : a < b; };
    T lane[Lanes];
    for (auto& l : lane) l = start;
    std::size_t i = 0;
    for (; i + Lanes <= n; i += Lanes)
        for (std::size_t k = 0; k < Lanes; ++k) lane[k] = better(p[i + k], lane[k]) ? p[i + k] : lane[k];
    T m = start;
    for (std::size_t k = 0; k < Lanes; ++k) m = better(lane[k], m) ? lane[k] : m;
    for (; i < n; ++i) m = better(p[i], m) ? p[i] : m;
    return m;
}

// lanes_extreme with the lanes for data in cache or, when `from_memory`, streamed from memory.
template <class T, bool Largest>
T scan_extreme_from(const T* p, std::size_t n, T start, bool from_memory) {
    return from_memory ? lanes_extreme<T, Largest, kStreamingExtremeLanes<T>>(p, n, start)
                       : lanes_extreme<T, Largest, kExtremeLanes>(p, n, start);
}

// Smallest and largest of integer elements in one pass (n > 0).
template <class T>
NDARRAY_HOT_LOOP void scan_min_max(const T* p, std::size_t n, T& lo, T& hi) {
    static_assert(std::is_integral_v<T>);
    T low[kLanes], high[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) low[k] = high[k] = p[0];
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k) {
            low[k] = p[i + k] < low[k] ? p[i + k] : low[k];
            high[k] = p[i + k] > high[k] ? p[i + k] : high[k];
        }
    }
    lo = hi = p[0];
    for (std::size_t k = 0; k < kLanes; ++k) {
        lo = low[k] < lo ? low[k] : lo;
        hi = high[k] > hi ? high[k] : hi;
    }
    for (; i < n; ++i) {
        lo = p[i] < lo ? p[i] : lo;
        hi = p[i] > hi ? p[i] : hi;
    }
}

// Flat position of the first element equal to v (v is known to occur). Chunks of 256 are
// counted whole (vectorised, no early exit inside), then the chunk that holds v is searched.
template <class T>
NDARRAY_HOT_LOOP std::size_t first_equal(const T* p, std::size_t n, T v) {
    constexpr std::size_t kChunk = 256;
    std::size_t i = 0;
    for (; i + kChunk <= n; i += kChunk) {
        std::size_t hits = 0;
        for (std::size_t k = 0; k < kChunk; ++k) hits += p[i + k] == v;
        if (hits != 0) break;
    }
    for (; i < n; ++i)
        if (p[i] == v) return i;
    return 0;
}

// The element a single running scan would keep for extreme value v: the first element equal to
// it. Only zeros need the look-up, since 0.0 and -0.0 compare equal.
template <class T>
T first_of_value(const T* p, std::size_t n, T v) {
    if constexpr (std::is_floating_point_v<T>) {
        if (v == T(0)) return p[first_equal(p, n, v)];
    }
    return v;
}

// The extreme a scan from `start` found, made the array's own value for floating types: an
// array whose elements are all +inf (for the smallest; -inf for the largest) leaves the scan at
// its finite start, and one of only NaN as well. n > 0.
template <class T, bool Largest>
T own_extreme(const T* p, std::size_t n, T m, T start) {
    if constexpr (std::is_floating_point_v<T>) {
        if (m == start) {
            constexpr T inf = std::numeric_limits<T>::infinity();
            const T edge = Largest ? -inf : inf;
            bool has_start = false, has_edge = false;
            for (std::size_t i = 0; i < n; ++i) {
                has_start = has_start || p[i] == start;
                has_edge = has_edge || p[i] == edge;
            }
            if (has_start) return start;
            return has_edge ? edge : std::numeric_limits<T>::quiet_NaN();
        }
    }
    return first_of_value(p, n, m);
}

// Smallest element; NaN elements never replace the running value, so NaN is the answer only when
// every element is NaN. Of equal smallest elements (0.0 and -0.0) the first is returned. An
// empty array gives the largest finite value of T, the start of the scan.
template <class T>
T scan_min(const T* p, std::size_t n) {
    const T start = std::numeric_limits<T>::max();
    if (n == 0) return start;
    const T m = scan_extreme_from<T, false>(p, n, start, streams_from_memory<T>(n));
    return own_extreme<T, false>(p, n, m, start);
}

// Largest element; an empty array gives the lowest value of T.
template <class T>
T scan_max(const T* p, std::size_t n) {
    const T start = std::numeric_limits<T>::lowest();
    if (n == 0) return start;
    const T m = scan_extreme_from<T, true>(p, n, start, streams_from_memory<T>(n));
    return own_extreme<T, true>(p, n, m, start);
}

// Sum in the element type (integers wrap).
template <class T>
NDARRAY_HOT_LOOP T scan_sum(const T* p, std::size_t n) {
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

// A signed integer of 128 bits: wide enough for the exact sum of any integer array in memory.
__extension__ using ExactSum = __int128;

// Exact sum of integer elements, whatever their values: partial sums of at most 2^31 elements
// fit in 64 bits (an int64 element split into its high half, taken with its sign, and its
// unsigned low half), so the loop runs on 64-bit lanes and only the block totals are added in
// 128 bits.
template <class T>
NDARRAY_HOT_LOOP ExactSum scan_exact_sum(const T* p, std::size_t n) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
    constexpr std::size_t kBlock = std::size_t{1} << 31;
    ExactSum total = 0;
    for (std::size_t b = 0; b < n; b += kBlock) {
        const std::size_t end = n - b < kBlock ? n : b + kBlock;
        if constexpr (sizeof(T) <= 4) {
            std::int64_t s = 0;
            for (std::size_t i = b; i < end; ++i) s += p[i];
            total += s;
        } else {
            std::int64_t high = 0;
            std::uint64_t low = 0;
            for (std::size_t i = b; i < end; ++i) {
                high += p[i] >> 32;
                low += static_cast<std::uint32_t>(p[i]);
            }
            total += static_cast<ExactSum>(high) * (ExactSum{1} << 32) + low;
        }
    }
    return total;
}

// Product in the element type (integers wrap); an empty array gives 1.
template <class T>
NDARRAY_HOT_LOOP T scan_prod(const T* p, std::size_t n) {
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
NDARRAY_HOT_LOOP std::size_t scan_count_nonzero(const T* p, std::size_t n) {
    std::size_t c = 0;
    for (std::size_t i = 0; i < n; ++i) c += p[i] != T(0) ? 1 : 0;
    return c;
}

// Flat position of the first smallest (Largest: largest) element in one pass over memory: the
// extreme of each block of kArgBlock elements is found by the vectorised scan, the first block
// that holds a strictly better one is kept, and only that block is searched again for the
// position. NaN elements never win, wherever they stand: the blocks start from an infinity, and
// the first element that is not NaN is the answer when no block beats it (0 when every element
// is NaN). n > 0.
template <class T, bool Largest>
std::size_t blocked_arg_extreme(const T* p, std::size_t n) {
    constexpr std::size_t kArgBlock = 2048;
    using limits = std::numeric_limits<T>;
    T start;
    if constexpr (std::is_floating_point_v<T>) start = Largest ? -limits::infinity() : limits::infinity();
    else start = Largest ? limits::lowest() : limits::max();
    std::size_t first = 0;
    if constexpr (std::is_floating_point_v<T>) {
        while (first < n && p[first] != p[first]) ++first;
        if (first == n) return 0;
    }
    T best = p[first];
    std::size_t best_block = 0;
    bool beaten = false;
    const bool from_memory = streams_from_memory<T>(n);
    for (std::size_t b = 0; b < n; b += kArgBlock) {
        const std::size_t length = n - b < kArgBlock ? n - b : kArgBlock;
        const T m = scan_extreme_from<T, Largest>(p + b, length, start, from_memory);
        if (Largest ? m > best : m < best) {
            best = m;
            best_block = b;
            beaten = true;
        }
    }
    if (!beaten) return first;
    const std::size_t length = n - best_block < kArgBlock ? n - best_block : kArgBlock;
    return best_block + first_equal(p + best_block, length, best);
}

// Flat position of the first smallest element (ties keep the first); 0 for an empty array. NaN
// elements never win; 0 when every element is NaN.
template <class T>
std::size_t scan_argmin(const T* p, std::size_t n) {
    return n == 0 ? 0 : blocked_arg_extreme<T, false>(p, n);
}

// Flat position of the first largest element; 0 for an empty array.
template <class T>
std::size_t scan_argmax(const T* p, std::size_t n) {
    return n == 0 ? 0 : blocked_arg_extreme<T, true>(p, n);
}

}  // namespace vyx::array::compute
