// Printing a value into a NUL-terminated block of host memory.
#pragma once

#include "printer/value_printer.h"
#include "vyx/abi.h"

namespace vyx::text {

// The literal text of v (top level, no rounding) as a NUL-terminated VYX_Malloc block that the
// caller frees with VYX_Free. Throws kOutOfHostMemory (an int) when the host is out of memory.
char* value_to_host_text(VYX_State* L, const TObject* v, WideToNarrowFn wide_to_narrow);

}  // namespace vyx::text
