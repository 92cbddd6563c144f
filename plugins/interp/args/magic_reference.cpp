#include "args/magic_reference.h"

#include "value/expr_evaluator.h"

namespace vyx::interp::args {

// The base fills the low word as an unsigned 32-bit number, so that a negative base cannot
// spill into (and overwrite) the slot word.
int64_t make_variable_ref(int32_t slot, int32_t base) {
    const uint64_t high = static_cast<uint64_t>(static_cast<uint32_t>(slot)) << 32;
    return static_cast<int64_t>(high | static_cast<uint32_t>(base));
}

VariableRef split_variable_ref(int64_t ref) {
    const auto word = static_cast<uint64_t>(ref);
    return VariableRef{static_cast<int32_t>(static_cast<uint32_t>(word >> 32)),
                       static_cast<int32_t>(static_cast<uint32_t>(word))};
}

TObject* variable_cell(VYX_State* L, const VariableRef& ref) {
    // The host's slot accessor checks the index against the cells that exist.
    return vyx::slot_cell(L, ref.slot, ref.base);
}

}  // namespace vyx::interp::args
