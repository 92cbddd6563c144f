// The front end shared by the products of two arrays, and element-type helpers for them.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "compute_common.h"

namespace vyx::array::compute {

// The element type of an xt::xarray (reference) type.
template <class A>
using value_of_t = typename std::decay_t<A>::value_type;

// The type a pair of arrays is computed in: int with int64 gives int64, anything with double
// gives double.
template <class A, class B>
using common_element_t = std::common_type_t<value_of_t<A>, value_of_t<B>>;

// An array converted to element type C that owns its elements.
template <class C>
struct ConvertedArray {
    xt::xarray<C> array;
    const xt::xarray<C>& get() const { return array; }
};

// The array itself when it already has element type C, otherwise a converted copy; either way
// read through get().
template <class C, class T>
auto as_type(const xt::xarray<T>& a) {
    if constexpr (std::is_same_v<C, T>) {
        return std::cref(a);
    } else {
        return ConvertedArray<C>{convert_array<C>(a)};
    }
}

// Two arguments, each an int, int64 or double array; otherwise 0 (bad arguments).
// fn(first_tag, a, b) computes and stores the product.
template <class Fn>
int product_front_end(VYX_State* L, TObject* args, int argc, Fn&& fn) {
    return script_call(L, [&] {
        if (argc < 2) return 0;
        const AnyBox* first = object_arg(args, argc, 0);
        const AnyBox* second = object_arg(args, argc, 1);
        if (!first || !second) return 0;
        int status = 0;
        with_array(first, [&](auto first_tag, const auto& a) {
            with_array(second, [&](auto, const auto& b) {
                fn(first_tag, a, b);
                status = 1;
            });
        });
        return status;
    });
}

}  // namespace vyx::array::compute
