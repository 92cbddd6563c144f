// The plug-in's table of script functions.
#pragma once

#include "vyx/abi.h"

namespace vyx::array {

inline constexpr int kFunctionCount = 93;
extern const FunctionEntry kFunctionTable[kFunctionCount];

}  // namespace vyx::array
