// The four script functions of shell_addon, in the order of its registration table.
#ifndef VYX_OS_SHELL_SCRIPT_FUNCTIONS_H
#define VYX_OS_SHELL_SCRIPT_FUNCTIONS_H

#include "vyx/abi.h"

namespace vyx::os::shell {

int sys_getenv(VYX_State* L, TObject* args, int argc, TObject* result);
int sys_exec(VYX_State* L, TObject* args, int argc, TObject* result);
int sys_search_path(VYX_State* L, TObject* args, int argc, TObject* result);
int sys_os(VYX_State* L, TObject* args, int argc, TObject* result);

}  // namespace vyx::os::shell

#endif
