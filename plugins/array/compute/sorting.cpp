// Sorting and partitioning along the last axis: xsort, xargsort, xpartition, xargpartition.
//
// A run is one line along the last axis; in row-major storage the runs are consecutive blocks of
// `length` elements. NaN elements order after every number.
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "../script_functions.h"
#include "compute_common.h"
#include "integer_sort.h"
#include "nan_order.h"

namespace vyx::array {

using namespace compute;

namespace {

// Length of the last axis; a zero-dimensional array has none.
template <class A>
std::size_t run_length(const A& a, const char* function) {
    if (a.dimension() == 0) fail(std::string(function) + ": a 0-dimensional array has no axis.");
    return a.shape().back();
}

// Reads kth (argument 1) for xpartition and xargpartition; false when it is no number.
template <class T>
bool read_kth(TObject* args, std::int64_t& kth) {
    if (!VYX_NumberCheck(&args[1])) return false;
    if constexpr (std::is_same_v<T, std::int64_t>) {
        kth = VYX_AsInt64(&args[1]);
    } else {
        kth = VYX_AsInt(&args[1]);
    }
    return true;
}

// The validated position kth within runs of `length` elements.
std::size_t checked_kth(std::int64_t kth, std::size_t length, const char* function) {
    if (kth < 0 || static_cast<std::uint64_t>(kth) >= length) {
        fail(std::string(function) + ": kth " + std::to_string(kth) +
             " is out of range for an axis of length " + std::to_string(length) + ".");
    }
    return static_cast<std::size_t>(kth);
}

// Index array of the shape of `a`: in every run the positions 0..length-1, reordered by
// `arrange(first, last, less_by_value)`.
template <class T, class Arrange>
xt::xarray<std::int32_t> run_positions(const xt::xarray<T>& a, std::size_t length,
                                       Arrange&& arrange) {
    xt::xarray<std::int32_t> r = xt::xarray<std::int32_t>::from_shape(a.shape());
    if (length == 0 || a.size() == 0) return r;
    std::vector<std::size_t> order(length);
    const nan_last_less<T> less;
    for (std::size_t start = 0; start < a.size(); start += length) {
        const T* run = a.data() + start;
        std::iota(order.begin(), order.end(), std::size_t{0});
        arrange(order.begin(), order.end(),
                [&](std::size_t i, std::size_t j) { return less(run[i], run[j]); });
        for (std::size_t i = 0; i < length; ++i)
            r.data()[start + i] = static_cast<std::int32_t>(order[i]);
    }
    return r;
}

// Sorts one run of `src` into `dst`: the numbers first, then the NaN elements in their order,
// so only the numbers sort, with the plain less-than that needs no NaN test per comparison.
// Integer runs sort by their bytes (integer_sort.h).
template <class T>
void sort_run(const T* src, T* dst, std::size_t length) {
    if constexpr (std::is_floating_point_v<T>) {
        std::size_t numbers = 0;
        for (std::size_t i = 0; i < length; ++i)
            if (!std::isnan(src[i])) dst[numbers++] = src[i];
        for (std::size_t i = 0, k = numbers; k < length; ++i)
            if (std::isnan(src[i])) dst[k++] = src[i];
        std::sort(dst, dst + numbers);
    } else {
        std::copy(src, src + length, dst);
        sort_integers(dst, length);
    }
}

// Puts the element that sorting would put at position k of one run there, the smaller ones
// before it and the others after (NaN last). Real runs: the numbers are moved ahead of the NaN
// elements first, so the selection among them uses the plain less-than, with no NaN test per
// comparison; a position among the NaN elements needs nothing more.
template <class T>
void partition_run(T* run, std::size_t k, std::size_t length) {
    if constexpr (std::is_floating_point_v<T>) {
        T* numbers_end = std::partition(run, run + length, [](T x) { return !std::isnan(x); });
        if (run + k < numbers_end) std::nth_element(run, run + k, numbers_end);
    } else {
        std::nth_element(run, run + k, run + length);
    }
}

// Positions 0..length-1 of one run in the order that sorts it stably (NaN last): (value,
// position) pairs with the numbers first and the NaN elements after them in position order, the
// numbers sorted by value and then position.
template <class T>
void argsort_run(const T* run, std::size_t length, std::vector<std::pair<T, std::size_t>>& pairs,
                 std::int32_t* out) {
    std::size_t numbers = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(run[i])) continue;
        }
        pairs[numbers++] = {run[i], i};
    }
    for (std::size_t i = 0, k = numbers; k < length; ++i)
        if (run[i] != run[i]) pairs[k++] = {run[i], i};
    std::sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(numbers),
              [](const auto& x, const auto& y) {
                  return x.first < y.first || (x.first == y.first && x.second < y.second);
              });
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::int32_t>(pairs[i].second);
}

}  // namespace

int xsort(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        with_array(box, [&](auto tag, const auto& a) {
            using T = typename std::decay_t<decltype(a)>::value_type;
            const std::size_t length = run_length(a, "xsort");
            xt::xarray<T> r = xt::xarray<T>::from_shape(a.shape());
            if (length != 0)
                for (std::size_t start = 0; start < r.size(); start += length)
                    sort_run(a.data() + start, r.data() + start, length);
            store_array_value<decltype(tag)>(L, result, std::move(r));
        });
        return 1;
    });
}

int xargsort(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        with_array(box, [&](auto, const auto& a) {
            using T = typename std::decay_t<decltype(a)>::value_type;
            const std::size_t length = run_length(a, "xargsort");
            xt::xarray<std::int32_t> r = xt::xarray<std::int32_t>::from_shape(a.shape());
            if (length != 0) {
                std::vector<std::pair<T, std::size_t>> pairs(length);
                for (std::size_t start = 0; start < a.size(); start += length)
                    argsort_run(a.data() + start, length, pairs, r.data() + start);
            }
            store_array_value<XTInt>(L, result, std::move(r));
        });
        return 1;
    });
}

int xpartition(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        if (argc < 2) return 0;
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        int status = 1;
        with_array(box, [&](auto tag, const auto& a) {
            using T = typename std::decay_t<decltype(a)>::value_type;
            std::int64_t kth = 0;
            if (!read_kth<T>(args, kth)) {
                status = 0;
                return;
            }
            const std::size_t length = run_length(a, "xpartition");
            const std::size_t k = checked_kth(kth, length, "xpartition");
            xt::xarray<T> r = a;
            for (std::size_t start = 0; start < r.size(); start += length)
                partition_run(r.data() + start, k, length);
            store_array_value<decltype(tag)>(L, result, std::move(r));
        });
        return status;
    });
}

int xargpartition(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        if (argc < 2) return 0;
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        int status = 1;
        with_array(box, [&](auto, const auto& a) {
            using T = typename std::decay_t<decltype(a)>::value_type;
            std::int64_t kth = 0;
            if (!read_kth<T>(args, kth)) {
                status = 0;
                return;
            }
            const std::size_t length = run_length(a, "xargpartition");
            const std::size_t k = checked_kth(kth, length, "xargpartition");
            auto r = run_positions(a, length, [k](auto first, auto last, auto less) {
                std::nth_element(first, first + k, last, less);
            });
            store_array_value<XTInt>(L, result, std::move(r));
        });
        return status;
    });
}

}  // namespace vyx::array
