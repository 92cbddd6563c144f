// Reading numeric script arguments shared by the array constructors.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "array_shape.h"
#include "numeric_cast.h"
#include "vyx/host.h"

namespace ndarray {

// VYX_AsInt of args[first..argc), each of which must be a number; nothing otherwise.
inline std::optional<std::vector<std::int64_t>> read_int_arguments(TObject* args, int argc,
                                                                   int first = 0) {
    std::vector<std::int64_t> values;
    for (int i = first; i < argc; ++i) {
        if (!VYX_NumberCheck(&args[i])) return std::nullopt;
        values.push_back(VYX_AsInt(&args[i]));
    }
    return values;
}

// The shape of `dims` for elements of `element_size` bytes; a negative dimension or an array
// beyond the size limit is a script error.
inline Shape shape_or_throw(const std::vector<std::int64_t>& dims, std::size_t element_size) {
    auto shape = checked_shape(dims, element_size);
    if (!shape) throw std::invalid_argument("array dimensions must be non-negative and the array "
                                            "no larger than 4 GiB");
    return *shape;
}

}  // namespace ndarray
