/*
 * Guards the sizes of arrays whose extents come from scripts as signed 64-bit numbers.
 * checked_element_count does all the arithmetic; the other two functions call it and turn its
 * answer into a shape or an exception. An empty list of extents counts as one element, the
 * zero-dimensional array.
 */
#include "array_shape.h"

#include <stdexcept>

namespace vyx::array {

std::optional<std::size_t> checked_element_count(const std::vector<std::int64_t>& dims,
                                                 std::size_t element_size) {
    const std::uint64_t max_elements = kMaxArrayBytes / (element_size ? element_size : 1);
    // The extents other than 0 are held to the limit as well: the strides of the array are their
    // products, which a zero extent elsewhere does not make small.
    std::uint64_t nonzero = 1;
    bool empty = false;
    for (std::int64_t d : dims) {
        if (d < 0) return std::nullopt;
        const auto u = static_cast<std::uint64_t>(d);
        if (u == 0) {
            empty = true;
            continue;
        }
        // Dividing first keeps the product from wrapping. With 8-byte elements the limit is
        // 536870912: 65536 by 8192 just fits, while for 65536 by 8193 the quotient is 65528, below
        // 65536, and the shape is refused.
        if (nonzero > max_elements / u) return std::nullopt;
        nonzero *= u;
    }
    // Matters when one element alone exceeds the limit, so that max_elements is 0, and the loop
    // met no extent above 0.
    if (nonzero > max_elements) return std::nullopt;
    return empty ? std::size_t{0} : static_cast<std::size_t>(nonzero);
}

std::optional<Shape> checked_shape(const std::vector<std::int64_t>& dims,
                                   std::size_t element_size) {
    if (!checked_element_count(dims, element_size)) return std::nullopt;
    return Shape(dims.begin(), dims.end());
}

void require_result_within_limit(const std::vector<std::int64_t>& dims, std::size_t element_size,
                                 const char* function) {
    if (checked_element_count(dims, element_size)) return;
    std::string message = function ? std::string(function) + ": " : std::string();
    message += "the result array of shape (";
    for (std::size_t i = 0; i < dims.size(); ++i) {
        if (i) message += ", ";
        message += std::to_string(dims[i]);
    }
    message += ") would be larger than 4 GiB";
    throw std::length_error(message);
}

}  // namespace vyx::array
