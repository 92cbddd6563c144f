#include "array_shape.h"

namespace ndarray {

std::optional<std::size_t> checked_element_count(const std::vector<std::int64_t>& dims,
                                                 std::size_t element_size) {
    const std::uint64_t max_elements = kMaxArrayBytes / (element_size ? element_size : 1);
    std::uint64_t count = 1;
    for (std::int64_t d : dims) {
        if (d < 0) return std::nullopt;
        const auto u = static_cast<std::uint64_t>(d);
        if (u != 0 && count > max_elements / u) return std::nullopt;
        count *= u;
    }
    if (count > max_elements) return std::nullopt;
    return static_cast<std::size_t>(count);
}

std::optional<Shape> checked_shape(const std::vector<std::int64_t>& dims,
                                   std::size_t element_size) {
    if (!checked_element_count(dims, element_size)) return std::nullopt;
    return Shape(dims.begin(), dims.end());
}

}  // namespace ndarray
