// Reading numeric script arguments shared by the array constructors.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "array_shape.h"
#include "numeric_cast.h"
#include "vyx/host.h"

namespace vyx::array {

// True when VYX_AsInt reads the number `v` as it is, without clamping: an integer, or a real
// truncated toward zero, within the 32-bit range (NaN is not).
inline bool reads_as_int32(const TObject* v) {
    const double d = std::trunc(VYX_AsDouble(v));
    return d >= static_cast<double>(INT32_MIN) && d <= static_cast<double>(INT32_MAX);
}

// VYX_AsInt of args[first..argc), each of which must be a number; nothing otherwise. A number
// beyond the 32-bit range is a script error rather than clamped into it.
inline std::optional<std::vector<std::int64_t>> read_int_arguments(TObject* args, int argc,
                                                                   int first = 0) {
    std::vector<std::int64_t> values;
    for (int i = first; i < argc; ++i) {
        if (!VYX_NumberCheck(&args[i])) return std::nullopt;
        if (!reads_as_int32(&args[i]))
            throw std::invalid_argument("array dimensions and bounds must be 32-bit integers");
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

}  // namespace vyx::array
