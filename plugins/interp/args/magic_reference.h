// Numeric references to a caller's variable: the variable's slot in the high 32 bits and the
// frame base captured with the expression in the low 32 bits.
#pragma once

#include <cstdint>

#include "vyx/abi.h"

namespace vyx::interp::args {

struct VariableRef {
    int32_t slot;
    int32_t base;
};

int64_t make_variable_ref(int32_t slot, int32_t base);
VariableRef split_variable_ref(int64_t ref);
// The variable's cell, reached from the current call's frame; null when there is none.
TObject* variable_cell(VYX_State* L, const VariableRef& ref);

}  // namespace vyx::interp::args
