// The argument-expression script functions, in registration order.
#pragma once

#include "vyx/abi.h"

namespace vyx::interp::args {

int magic_arg(VYX_State* L, TObject* args, int argc, TObject* result);
int magic_set(VYX_State* L, TObject* args, int argc, TObject* result);
int magic_get(VYX_State* L, TObject* args, int argc, TObject* result);
int magic_defer(VYX_State* L, TObject* args, int argc, TObject* result);

}  // namespace vyx::interp::args
