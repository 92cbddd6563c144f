// Reference-counted object boxes (type 16 payload).
#pragma once

#include "vyx/abi.h"

namespace vyx::kernel {

constexpr uint32_t kBoxTag = 0x56594258u;  // marks a live box

void box_retain(AnyBox* box);
// Drops one holder; the last one runs the type's destroy callback and frees the box.
void box_release(VYX_State* L, AnyBox* box);

}  // namespace vyx::kernel
