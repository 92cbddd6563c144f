/*
 * Checks, while array data is being read, that its lists form a regular grid, and raises the
 * script errors when they don't. A reader calls enter before a list and finish after it. The first
 * list finished at a depth fixes the count and kind that later lists there must match.
 */
#include "array_buffer.h"

#include "util/codepage.h"

namespace vyx::array {
namespace {

[[noreturn]] void throw_host_text(const char* utf8) {
    throw std::invalid_argument(vyx::utf8_string_to_mbcs(utf8));
}

}  // namespace

// Only these specializations are defined, so using another element type fails to link.
template <>
void throw_bad_element<bool>() {
    throw_host_text("初始化数组类型不对，必须是bool类型");
}
template <>
void throw_bad_element<std::int32_t>() {
    throw_host_text("初始化数据数组不对，必须是int类型");
}
template <>
void throw_bad_element<std::int64_t>() {
    throw_host_text("初始化数据数组不对，必须是int64类型");
}
template <>
void throw_bad_element<double>() {
    throw_host_text("初始化数据数组不对，必须是double类型");
}

void throw_mixed_rows(std::size_t depth) {
    throw std::invalid_argument("xarray: ragged data: a list at depth " + std::to_string(depth) +
                                " mixes numbers and rows");
}

void NestedShape::enter(std::size_t depth) {
    if (depth >= kMaxArrayNesting) throw std::invalid_argument("array data nested too deeply");
    if (dims_.size() <= depth) {
        // finish indexes these vectors unchecked, so enter must have run for that depth.
        dims_.resize(depth + 1, 0);
        kinds_.resize(depth + 1, ListKind::empty);
        seen_.resize(depth + 1, false);
    }
}

void NestedShape::finish(std::size_t depth, std::int32_t count, ListKind kind) {
    // A separate flag is needed because 0 is a valid extent. In [[], [1, 2]] depth 1 records 0,
    // then 2 differs and throws.
    if (!seen_[depth]) {
        seen_[depth] = true;
        dims_[depth] = count;
        kinds_[depth] = kind;
        return;
    }
    if (count != dims_[depth]) {
        throw std::invalid_argument("xarray: ragged data: lists at depth " +
                                    std::to_string(depth) + " hold " +
                                    std::to_string(dims_[depth]) + " and " +
                                    std::to_string(count) + " elements");
    }
    if (kind != kinds_[depth]) {
        throw std::invalid_argument("xarray: ragged data: lists at depth " +
                                    std::to_string(depth) + " hold numbers and rows");
    }
}

}  // namespace vyx::array
