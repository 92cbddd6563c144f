// The "__magic_defer__" object type: a call whose function name and argument values are taken
// when magic_defer runs, and which is made when the host releases the value.
#pragma once

#include "vyx/abi.h"

namespace vyx::interp::args {

inline constexpr const char* kDeferTypeName = "__magic_defer__";

// Registers the object type with the host; false when the host refuses it.
bool register_deferred_call_type();

}  // namespace vyx::interp::args
