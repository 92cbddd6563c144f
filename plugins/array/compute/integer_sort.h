// Sorting of integer elements by their bytes (least significant digit radix sort): a few linear
// passes instead of n log n comparisons, with the same result as any comparison sort, since
// equal integers cannot be told apart. Short runs use std::sort.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace vyx::array::compute {

inline constexpr std::size_t kRadixSortMinimum = 1024;

template <class T>
void sort_integers(T* p, std::size_t n) {
    static_assert(std::is_integral_v<T>);
    if (n < kRadixSortMinimum) {
        std::sort(p, p + n);
        return;
    }
    using U = std::make_unsigned_t<T>;
    constexpr std::size_t kPasses = sizeof(T);
    // The sign bit flipped makes the unsigned order of the keys the signed order of the values.
    constexpr U kSign = U(1) << (8 * sizeof(T) - 1);
    std::vector<std::array<std::size_t, 256>> counts(kPasses);
    for (auto& c : counts) c.fill(0);
    for (std::size_t i = 0; i < n; ++i) {
        const U key = static_cast<U>(p[i]) ^ kSign;
        for (std::size_t pass = 0; pass < kPasses; ++pass) ++counts[pass][(key >> (8 * pass)) & 0xff];
    }
    std::vector<T> buffer(n);
    T* src = p;
    T* dst = buffer.data();
    for (std::size_t pass = 0; pass < kPasses; ++pass) {
        auto& c = counts[pass];
        const std::size_t digit0 = (static_cast<U>(src[0]) ^ kSign) >> (8 * pass) & 0xff;
        if (c[digit0] == n) continue;  // every element has the same digit here
        std::size_t offset = 0;
        for (auto& slot : c) {
            const std::size_t k = slot;
            slot = offset;
            offset += k;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const U key = static_cast<U>(src[i]) ^ kSign;
            dst[c[(key >> (8 * pass)) & 0xff]++] = src[i];
        }
        std::swap(src, dst);
    }
    if (src != p) std::copy(src, src + n, p);
}

}  // namespace vyx::array::compute
