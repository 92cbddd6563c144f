// Shared pieces of the array computations: argument readers, the exception boundary of a script
// function, and element conversions that never invoke undefined behaviour.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "array_value.h"
#include "result_builders.h"
#include "value/boundary.h"
#include "vyx/host.h"
#include "wrapping_arithmetic.h"

namespace vyx::array::compute {

// Runs the body of a script function; an exception becomes a script error and the call answers 0.
template <class F>
int script_call(VYX_State* L, F&& body) noexcept {
    return vyx::guarded_call(L, std::forward<F>(body));
}

// Raises a script error with `message`.
[[noreturn]] inline void fail(const std::string& message) { throw std::runtime_error(message); }

// The object box of argument i, or null when the argument is missing or no object value.
inline const AnyBox* object_arg(TObject* args, int argc, int i) {
    if (argc <= i || !VYX_AnyCheck(&args[i])) return nullptr;
    return VYX_GetAny(&args[i]);
}

// Calls fn(Tag{}, const xt::xarray<T>&) for an int, int64 or double array behind `box` and
// answers true; false for anything else (bool arrays, objects of other types). No float array
// value can exist, so the float type is not looked for.
template <class Fn>
bool with_array(const AnyBox* box, Fn&& fn) {
    if (!box) return false;
    if (auto* h = any_as_array<XTDouble>(box)) {
        fn(XTDouble{}, static_cast<const xt::xarray<double>&>(*h->data));
        return true;
    }
    if (auto* h = any_as_array<XTInt>(box)) {
        fn(XTInt{}, static_cast<const xt::xarray<std::int32_t>&>(*h->data));
        return true;
    }
    if (auto* h = any_as_array<XTInt64>(box)) {
        fn(XTInt64{}, static_cast<const xt::xarray<std::int64_t>&>(*h->data));
        return true;
    }
    return false;
}

template <class Tag>
inline constexpr bool is_double_tag_v = std::is_same_v<Tag, XTDouble>;

// Plain value conversion of one element: floating point to an integer truncates toward zero
// (NaN gives 0 and values beyond the range saturate, where a bare cast would be undefined);
// a wider integer to a narrower keeps the low bits.
template <class To, class From>
To convert_element(From v) {
    if constexpr (std::is_integral_v<To> && std::is_floating_point_v<From>) {
        if (std::isnan(v)) return 0;
        const From t = std::trunc(v);
        if (t <= static_cast<From>(std::numeric_limits<To>::min()))
            return std::numeric_limits<To>::min();
        if (t >= -static_cast<From>(std::numeric_limits<To>::min()))
            return std::numeric_limits<To>::max();
        return static_cast<To>(t);
    } else {
        return static_cast<To>(v);
    }
}

// Converts a whole array element by element (see convert_element).
template <class To, class From>
xt::xarray<To> convert_array(const xt::xarray<From>& a) {
    if constexpr (std::is_same_v<To, From>) {
        return a;
    } else {
        xt::xarray<To> r = xt::xarray<To>::from_shape(a.shape());
        const From* src = a.data();
        To* dst = r.data();
        const std::size_t n = a.size();
        for (std::size_t i = 0; i < n; ++i) dst[i] = convert_element<To>(src[i]);
        return r;
    }
}

template <class To, class From>
xt::xarray<To> convert_array(xt::xarray<From>&& a) {
    if constexpr (std::is_same_v<To, From>) {
        return std::move(a);
    } else {
        return convert_array<To>(static_cast<const xt::xarray<From>&>(a));
    }
}

// Stores `array` (any element type) as a new array value of the tag's type, converting each
// element with convert_element.
template <class Tag, class From>
void store_converted(VYX_State* L, TObject* result, xt::xarray<From>&& array) {
    store_array_value<Tag>(L, result, convert_array<element_t<Tag>>(std::move(array)));
}

// A zero-dimensional array value of the tag's type holding `value` converted.
template <class Tag, class V>
void store_scalar(VYX_State* L, TObject* result, V value) {
    using T = element_t<Tag>;
    xt::xarray<T> array = xt::xarray<T>::from_shape({});
    array() = convert_element<T>(value);
    store_array_value<Tag>(L, result, std::move(array));
}

// Describes a shape as "(2, 3)" for messages.
template <class S>
std::string shape_text(const S& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + ")";
}

}  // namespace vyx::array::compute
