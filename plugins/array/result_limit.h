// Results whose shape comes from their operands (broadcasting, products): held to the array
// size limit of the constructors before anything is allocated, so that small operands cannot
// make an array of many gigabytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "array_shape.h"

namespace vyx::array {

// The extents of a shape (any container of sizes) as signed numbers.
template <class S>
std::vector<std::int64_t> dims_of(const S& shape) {
    return std::vector<std::int64_t>(shape.begin(), shape.end());
}

// The shape that `shapes` broadcast to: aligned at their last axes, each extent equal to the
// others or 1 (an axis of extent 1 takes the other's, 0 included). Nothing when they do not
// broadcast.
template <class... S>
std::optional<std::vector<std::int64_t>> broadcast_dims(const S&... shapes) {
    const std::size_t rank = std::max({std::size_t{0}, std::size_t(shapes.size())...});
    std::vector<std::int64_t> dims(rank, 1);
    bool compatible = true;
    const auto merge = [&](const auto& shape) {
        const std::size_t offset = rank - shape.size();
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const auto extent = static_cast<std::int64_t>(shape[i]);
            std::int64_t& d = dims[offset + i];
            if (d == 1) d = extent;
            else if (extent != 1 && extent != d) compatible = false;
        }
    };
    (merge(shapes), ...);
    if (!compatible) return std::nullopt;
    return dims;
}

// Refuses (see require_result_within_limit) a result of `element_size` bytes per element whose
// shape is the broadcast of `shapes`. Shapes that do not broadcast are left to the evaluation,
// which reports them.
template <class... S>
void limit_broadcast_result(const char* function, std::size_t element_size, const S&... shapes) {
    if (auto dims = broadcast_dims(shapes...)) {
        require_result_within_limit(*dims, element_size, function);
    }
}

}  // namespace vyx::array
