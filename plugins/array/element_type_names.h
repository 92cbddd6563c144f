// The table of element type names used by xarray: "bool" 1, "int" 2, "int64" 3, "float" 4,
// "double" 5.
#pragma once

#include <optional>
#include <string>

namespace vyx::array {

// The code of an element type name, compared exactly and case-sensitively; nothing otherwise.
std::optional<int> element_type_code(const std::string& name);

}  // namespace vyx::array
