// Set operations and differences: xunique, xsetdiff1d, xdiff.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "../script_functions.h"
#include "compute_common.h"
#include "integer_sort.h"
#include "nan_order.h"

namespace vyx::array {

using namespace compute;

namespace {

// The distinct elements of `a`, ascending (NaN last; NaN never equals itself, so each stays).
// Real elements: the numbers are moved ahead of the NaN elements and only they are sorted, with
// the plain less-than that needs no NaN test per comparison. Of the equal zeros 0.0 and -0.0,
// the one that comes first in `a` is kept.
template <class T>
std::vector<T> sorted_distinct(const xt::xarray<T>& a) {
    std::vector<T> v(a.data(), a.data() + a.size());
    if constexpr (std::is_integral_v<T>) {
        sort_integers(v.data(), v.size());
    } else {
        const auto numbers_end =
            std::stable_partition(v.begin(), v.end(), [](T x) { return !std::isnan(x); });
        std::sort(v.begin(), numbers_end);
    }
    v.erase(std::unique(v.begin(), v.end(), [](const T& x, const T& y) { return x == y; }),
            v.end());
    if constexpr (std::is_floating_point_v<T>) {
        const auto zero = std::lower_bound(v.begin(), v.end(), T(0), nan_last_less<T>{});
        if (zero != v.end() && *zero == 0)
            *zero = *std::find(a.data(), a.data() + a.size(), T(0));
    }
    return v;
}

template <class T>
xt::xarray<T> as_vector_array(const std::vector<T>& v) {
    xt::xarray<T> r = xt::xarray<T>::from_shape({v.size()});
    std::copy(v.begin(), v.end(), r.data());
    return r;
}

}  // namespace

int xunique(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        with_array(box, [&](auto tag, const auto& a) {
            store_array_value<decltype(tag)>(L, result, as_vector_array(sorted_distinct(a)));
        });
        return 1;
    });
}

// The distinct elements of the first array that do not occur in the second, ascending, as a
// 1-dimensional array. Both arrays must have one element type.
int xsetdiff1d(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const AnyBox* first = object_arg(args, argc, 0);
        const AnyBox* second = object_arg(args, argc, 1);
        if (!first || !second) return 0;
        int status = 0;
        with_array(first, [&](auto tag, const auto& a) {
            using T = typename std::decay_t<decltype(a)>::value_type;
            const auto* b = any_as_array<decltype(tag)>(second);
            if (!b) {
                if (with_array(second, [](auto, const auto&) {}))
                    fail("xsetdiff1d: both arrays must have the same element type.");
                return;  // a bool array or a foreign object: bad arguments
            }
            const std::vector<T> left = sorted_distinct(a);
            const std::vector<T> right = sorted_distinct(*b->data);
            // Only numbers are looked for in b: a NaN equals nothing, not even a NaN of b, so
            // each NaN of a (they stand last) is kept.
            const auto numbers_end = [](const std::vector<T>& v) {
                return std::partition_point(v.begin(), v.end(),
                                            [](const T& x) { return x == x; });
            };
            const auto left_numbers = numbers_end(left);
            std::vector<T> kept;
            std::set_difference(left.begin(), left_numbers, right.begin(), numbers_end(right),
                                std::back_inserter(kept));
            kept.insert(kept.end(), left_numbers, left.end());
            store_array_value<decltype(tag)>(L, result, as_vector_array(kept));
            status = 1;
        });
        return status;
    });
}

int xdiff(VYX_State* L, TObject* args, int argc, TObject* result) {
    return script_call(L, [&] {
        const AnyBox* box = object_arg(args, argc, 0);
        if (!box) return 0;
        with_array(box, [&](auto tag, const auto& a) {
            using T = typename std::decay_t<decltype(a)>::value_type;
            if (a.dimension() == 0) fail("xdiff: a 0-dimensional array has no axis.");
            auto shape = a.shape();
            const std::size_t length = shape.back();
            if (a.size() == 0) {
                shape.back() = 0;
                store_array_value<decltype(tag)>(L, result, xt::xarray<T>::from_shape(shape));
                return;
            }
            shape.back() = length - 1;
            xt::xarray<T> r = xt::xarray<T>::from_shape(shape);
            const T* src = a.data();
            T* dst = r.data();
            for (std::size_t start = 0, out = 0; start < a.size(); start += length) {
                for (std::size_t i = 0; i + 1 < length; ++i, ++out) {
                    if constexpr (std::is_integral_v<T>) {
                        dst[out] = wrapping_sub(src[start + i + 1], src[start + i]);
                    } else {
                        dst[out] = src[start + i + 1] - src[start + i];
                    }
                }
            }
            store_array_value<decltype(tag)>(L, result, std::move(r));
        });
        return 1;
    });
}

}  // namespace vyx::array
