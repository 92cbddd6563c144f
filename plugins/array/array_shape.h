// Checked shapes: dimensions from script numbers that are never negative and whose element count
// neither overflows nor exceeds what the plug-in is willing to allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vyx::array {

using Shape = std::vector<std::size_t>;

// Largest number of bytes one array may occupy (4 GiB).
inline constexpr std::uint64_t kMaxArrayBytes = std::uint64_t{1} << 32;

// Element count of `dims`, or nothing when a dimension is negative, or the product of the
// extents other than 0 would exceed kMaxArrayBytes with elements of `element_size` bytes (so a
// zero extent never lets the others grow until the array's strides overflow).
std::optional<std::size_t> checked_element_count(const std::vector<std::int64_t>& dims,
                                                 std::size_t element_size);

// The shape of `dims` when checked_element_count accepts it.
std::optional<Shape> checked_shape(const std::vector<std::int64_t>& dims,
                                   std::size_t element_size);

// Throws the script error "<function>: the result array of shape (...) would be larger than
// 4 GiB" (without the function's name when `function` is null) unless checked_element_count
// accepts `dims` with elements of `element_size` bytes. For results whose shape comes from
// their operands, checked before anything is allocated.
void require_result_within_limit(const std::vector<std::int64_t>& dims, std::size_t element_size,
                                 const char* function);

}  // namespace vyx::array
