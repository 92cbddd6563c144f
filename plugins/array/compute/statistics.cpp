// Statistics of a whole array: xmean, xvariance, xstddev, xmedian, xtrapz.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "../script_functions.h"
#include "compute_common.h"
#include "scans.h"

namespace vyx::array {

using namespace compute;

namespace {

// Front end shared with the reductions: 0 without an object argument, 1 for an object that is
// no int, int64 or double array (result untouched).
template <class Fn>
int statistic_front_end(VYX_State* L, TObject* args, int argc, Fn&& fn) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        with_array(box, fn);
        return 1;
    });
}

// The exact mean of integers, S / n for their exact sum S, as floor(S / n) and the fraction
// (S mod n) / n in [0, 1).
struct IntegerMean {
    ExactSum floor;
    double fraction;
};

template <class T>
IntegerMean integer_mean(const T* p, std::size_t n) {
    const ExactSum s = scan_exact_sum(p, n);
    const ExactSum count = static_cast<ExactSum>(n);
    ExactSum q = s / count, r = s % count;
    if (r < 0) {
        q -= 1;
        r += count;
    }
    return {q, static_cast<double>(r) / static_cast<double>(n)};
}

// S / n rounded once to the nearest double: the quotient is taken with far more than 53
// significant bits and its remainder kept as a sticky bit, so converting it rounds as the exact
// value would round.
double rounded_quotient(ExactSum s, std::size_t n) {
    if (s == 0) return 0.0;
    __extension__ using Unsigned = unsigned __int128;
    const Unsigned m = s < 0 ? -static_cast<Unsigned>(s) : static_cast<Unsigned>(s);
    const auto high = static_cast<std::uint64_t>(m >> 64);
    const int bits = high ? 128 - __builtin_clzll(high) : 64 - __builtin_clzll(static_cast<std::uint64_t>(m));
    const int shift = 127 - bits;  // m << shift stays below 2^127
    const Unsigned scaled = m << shift;
    Unsigned q = scaled / n;
    if (scaled % n != 0) q |= 1;  // n < 2^40, so q has more than 80 significant bits
    const double magnitude = std::ldexp(static_cast<double>(q), -shift);
    return s < 0 ? -magnitude : magnitude;
}

// The mean: integer elements are summed exactly (no wrapping) and the exact mean is rounded once;
// doubles are summed in double.
template <class T>
double mean_of(const xt::xarray<T>& a) {
    if constexpr (std::is_integral_v<T>) {
        if (a.size() == 0) return std::numeric_limits<double>::quiet_NaN();
        return rounded_quotient(scan_exact_sum(a.data(), a.size()), a.size());
    } else {
        return static_cast<double>(scan_sum(a.data(), a.size())) / static_cast<double>(a.size());
    }
}

// The middle of two integers truncated toward zero, computed without overflow.
template <class T>
T integer_midpoint(T a, T b) {
    using Wide = std::conditional_t<(sizeof(T) < 8), std::int64_t, ExactSum>;
    return static_cast<T>((static_cast<Wide>(a) + static_cast<Wide>(b)) / 2);
}

// Sum of squared deviations over kLanes independent partial sums; deviation(i) gives element i's
// distance from the mean.
template <class Deviation>
double sum_of_squares(std::size_t n, Deviation&& deviation) {
    double lane[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k) {
            const double d = deviation(i + k);
            lane[k] += d * d;
        }
    double s = 0;
    for (; i < n; ++i) {
        const double d = deviation(i);
        s += d * d;
    }
    for (double l : lane) s += l;
    return s;
}

// Population variance (divisor n). Integer elements are measured from the exact mean: their
// distance from floor(mean) is exact (in 64 bits, or 128 where that overflows), so equal
// elements have no spread whatever their size.
template <class T>
double variance_of(const xt::xarray<T>& a) {
    const T* p = a.data();
    const std::size_t n = a.size();
    if constexpr (std::is_integral_v<T>) {
        if (n == 0) return std::numeric_limits<double>::quiet_NaN();
        const IntegerMean mean = integer_mean(p, n);
        if constexpr (sizeof(T) <= 4) {
            // Elements and floor(mean) are exact doubles, and so is their difference.
            const double floor = static_cast<double>(mean.floor);
            return sum_of_squares(n, [&](std::size_t i) {
                return (static_cast<double>(p[i]) - floor) - mean.fraction;
            }) / static_cast<double>(n);
        } else {
            const auto floor = static_cast<std::int64_t>(mean.floor);  // within the elements' range
            return sum_of_squares(n, [&](std::size_t i) {
                std::int64_t d;
                const double whole = __builtin_sub_overflow(static_cast<std::int64_t>(p[i]), floor, &d)
                                         ? static_cast<double>(static_cast<ExactSum>(p[i]) - mean.floor)
                                         : static_cast<double>(d);
                return whole - mean.fraction;
            }) / static_cast<double>(n);
        }
    } else {
        const double m = mean_of(a);
        return sum_of_squares(n, [&](std::size_t i) { return static_cast<double>(p[i]) - m; }) /
               static_cast<double>(n);
    }
}

}  // namespace

int xmean(VYX_State* L, TObject* args, int argc, TObject* result) {
    return statistic_front_end(L, args, argc, [&](auto, const auto& a) {
        VYX_SetReal(L, result, mean_of(a));
    });
}

int xvariance(VYX_State* L, TObject* args, int argc, TObject* result) {
    return statistic_front_end(L, args, argc, [&](auto, const auto& a) {
        VYX_SetReal(L, result, variance_of(a));
    });
}

int xstddev(VYX_State* L, TObject* args, int argc, TObject* result) {
    return statistic_front_end(L, args, argc, [&](auto, const auto& a) {
        VYX_SetReal(L, result, std::sqrt(variance_of(a)));
    });
}

int xmedian(VYX_State* L, TObject* args, int argc, TObject* result) {
    return statistic_front_end(L, args, argc, [&](auto tag, const auto& a) {
        using Tag = decltype(tag);
        using T = typename std::decay_t<decltype(a)>::value_type;
        const std::size_t n = a.size();
        if (n == 0) fail("xmedian: the array is empty.");
        // A median of data holding NaN is NaN, as the mean is.
        if constexpr (std::is_floating_point_v<T>) {
            if (std::any_of(a.data(), a.data() + n, [](T x) { return std::isnan(x); })) {
                VYX_SetReal(L, result, std::numeric_limits<double>::quiet_NaN());
                return;
            }
        }
        std::vector<T> copy(a.data(), a.data() + n);
        const std::size_t upper = n / 2;
        std::nth_element(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(upper),
                         copy.end());
        T value = copy[upper];
        if (n % 2 == 0) {
            // The lower middle is the largest element of the lower half.
            const T lower = *std::max_element(copy.begin(), copy.begin() + upper);
            if constexpr (std::is_integral_v<T>) {
                value = integer_midpoint(lower, value);
            } else {
                value = (lower + value) * T(0.5);
            }
        }
        if constexpr (std::is_same_v<Tag, XTDouble>) {
            VYX_SetReal(L, result, value);
        } else if constexpr (std::is_same_v<Tag, XTInt>) {
            VYX_SetInt(L, result, value);
        } else {
            VYX_SetInt64(L, result, value);
        }
    });
}

int xtrapz(VYX_State* L, TObject* args, int argc, TObject* result) {
    return statistic_front_end(L, args, argc, [&](auto, const auto& a) {
        if (a.dimension() == 0) fail("xtrapz: the array has no axis to integrate along.");
        const std::size_t length = a.shape().back();
        std::size_t lines = 1;
        for (std::size_t d = 0; d + 1 < a.dimension(); ++d) lines *= a.shape()[d];
        if (lines == 0) fail("xtrapz: the integral has no element.");
        // Only the first line along the last axis is needed: its elements are the first
        // `length` elements of the row-major storage. An empty line integrates to 0.
        const auto* p = a.data();
        double sum = 0.0;
        for (std::size_t i = 0; i + 1 < length; ++i)
            sum += (static_cast<double>(p[i]) + static_cast<double>(p[i + 1])) * 0.5 * 1.0;
        VYX_SetReal(L, result, sum);
    });
}

}  // namespace vyx::array
