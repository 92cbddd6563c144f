// The working record of xarray's literal and table readers: the extent seen at every nesting
// depth and the elements in reading order, converted to the element type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "element_types.h"
#include "number_conversion.h"
#include "vyx/host.h"

namespace vyx::array {

// Nesting deeper than this is refused (it would only exhaust the stack).
inline constexpr std::size_t kMaxArrayNesting = 256;

// What a list (or table) of array data holds: nothing, numbers, or rows (nested lists).
enum class ListKind : std::uint8_t { empty, numbers, rows };

// The extent of the lists at every nesting depth. Every list at one depth must hold as many
// elements, and of the same kind, as the first list read at that depth: rows of unequal length
// (at any depth) and rows beside numbers are refused, so data is never cut, padded or shifted
// into another row.
class NestedShape {
public:
    // Before a list at `depth` is read: refuses nesting deeper than kMaxArrayNesting.
    void enter(std::size_t depth);
    // After a list at `depth` was read: `count` elements of `kind`; throws when it differs from
    // the first list read at that depth.
    void finish(std::size_t depth, std::int32_t count, ListKind kind);
    // Entry d: the element count of the lists at depth d.
    const std::vector<std::int32_t>& dims() const { return dims_; }

private:
    std::vector<std::int32_t> dims_;
    std::vector<ListKind> kinds_;
    std::vector<bool> seen_;
};

// The script error for a list whose elements mix numbers and rows.
[[noreturn]] void throw_mixed_rows(std::size_t depth);

template <class T>
struct ArrayBuffer {
    NestedShape shape;
    std::vector<T> elements;
};

// The script error for an element that is not a number (host text, GB18030).
template <class T>
[[noreturn]] void throw_bad_element();

}  // namespace vyx::array
