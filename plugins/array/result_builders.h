// Result builders: every array result becomes a new array value through these.
//
// A builder evaluates the whole result into a fresh row-major xt::xarray owned by a fresh holder,
// asks the host for a new object of the element type's object type, moves the holder in, marks
// the box (200) and stores it in the result record. No result shares storage with an argument.
//
// When the host refuses the object (always for the never-registered float type), the holder is
// freed and std::runtime_error is thrown, so the script sees an error instead of a silent nil.
// An exception while the expression is evaluated leaves before the host is asked for anything.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <xtensor/xarray.hpp>
#include <xtensor/xbuilder.hpp>
#include <xtensor/xmanipulation.hpp>
#include <xtensor/xmath.hpp>

#include "array_value.h"
#include "numeric_cast.h"
#include "vyx/host.h"

namespace vyx::array {

// Marker written into the AnyBox of every new array value.
inline constexpr std::int32_t kArrayBoxMarker = 200;

// Asks the host for a new object of the tag's type and moves `holder` into it. Returns the box,
// or null when the host refuses; then `holder` stays with the caller.
template <class Tag>
AnyBox* new_array_value(VYX_State* L, std::unique_ptr<HolderOf<Tag>>& holder) {
    AnyBox* box = VYX_NewAny(L, ElementTraits<Tag>::type_name, nullptr, 0);
    if (!box || !box->data) return nullptr;
    auto* object = static_cast<ObjectOf<Tag>*>(box->data);
    object->array = std::move(holder);
    box->marker = kArrayBoxMarker;
    return box;
}

// Wraps a filled holder into a new array value stored in `result`. Throws when the host refuses
// the object (the holder is freed).
template <class Tag>
void store_array_value(VYX_State* L, TObject* result, std::unique_ptr<HolderOf<Tag>> holder) {
    AnyBox* box = new_array_value<Tag>(L, holder);
    if (!box) {
        throw std::runtime_error(std::string("cannot create an array of type ") +
                                 ElementTraits<Tag>::type_name);
    }
    VYX_SetTypeAny(L, result, box);
}

// Wraps an evaluated array (moved in) into a new array value stored in `result`.
template <class Tag>
void store_array_value(VYX_State* L, TObject* result, xt::xarray<element_t<Tag>>&& array) {
    auto holder = new_array_holder<Tag>();
    holder->data = std::make_shared<xt::xarray<element_t<Tag>>>(std::move(array));
    store_array_value<Tag>(L, result, std::move(holder));
}

// Evaluates `expression` into a new array of the tag's element type and stores it in `result`.
// An xt::xarray of that element type is copied (or moved when passed as an rvalue); any other
// expression is assigned element by element with a static conversion (floating point to integer
// truncates toward zero and clamps to the integer range, NaN giving 0; int64 to int keeps the low
// 32 bits). A zero-dimensional expression gives a zero-dimensional array of one element.
template <class Tag, class E>
void set_result_array(VYX_State* L, TObject* result, E&& expression) {
    using T = element_t<Tag>;
    using Plain = std::decay_t<E>;
    xt::xarray<T> array;
    if constexpr (std::is_same_v<Plain, xt::xarray<T>>) {
        array = std::forward<E>(expression);
    } else if constexpr (std::is_same_v<typename Plain::value_type, T>) {
        array = std::forward<E>(expression);
    } else if constexpr (std::is_floating_point_v<typename Plain::value_type> &&
                         std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        // Truncation toward zero; values beyond the integer range (and NaN) are clamped.
        array = xt::make_lambda_xfunction(
            [](auto x) { return saturating_cast<T>(static_cast<double>(x)); },
            std::forward<E>(expression));
    } else {
        array = xt::cast<T>(std::forward<E>(expression));
    }
    store_array_value<Tag>(L, result, std::move(array));
}

// Stores a new zero-dimensional array holding `value` converted to the tag's element type.
template <class Tag, class V>
void set_result_scalar_array(VYX_State* L, TObject* result, V value) {
    using T = element_t<Tag>;
    xt::xarray<T> array = xt::xarray<T>::from_shape({});
    array() = static_cast<T>(value);
    store_array_value<Tag>(L, result, std::move(array));
}

}  // namespace vyx::array
