// The working record of xarray's literal and table readers: the extent seen at every nesting
// depth and the elements in reading order, converted to the element type.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "element_types.h"
#include "number_conversion.h"
#include "vyx/host.h"

namespace ndarray {

// Nesting deeper than this is refused (it would only exhaust the stack).
inline constexpr std::size_t kMaxArrayNesting = 256;

template <class T>
struct ArrayBuffer {
    // Entry d: element count of the last list or table read at depth d.
    std::vector<std::int32_t> dims;
    std::vector<T> elements;
};

// The script error for an element that is not a number (host text, GB18030).
template <class T>
[[noreturn]] void throw_bad_element();

// The script error for nesting deeper than kMaxArrayNesting.
[[noreturn]] void throw_too_deep();

}  // namespace ndarray
