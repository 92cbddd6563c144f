// Conversion of a number host value to an element type, the same for every reader and store.
#pragma once

#include <cstdint>
#include <type_traits>

#include "vyx/host.h"

namespace vyx::array {

// bool: non-zero; int and int64: the host's integer conversion; floating point: the double.
template <class T>
T convert_number(const TObject* value) {
    if constexpr (std::is_same_v<T, bool>) {
        return VYX_AsBool(value) != 0;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return VYX_AsInt(value);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return VYX_AsInt64(value);
    } else {
        return static_cast<T>(VYX_AsDouble(value));
    }
}

}  // namespace vyx::array
