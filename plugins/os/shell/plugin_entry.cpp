// shell_addon: environment variables, the program search path and child processes.
#include "shell/script_functions.h"
#include "vyx/host.h"

namespace vyx::os::shell {
namespace {

constexpr FunctionEntry kFunctions[] = {
    {"sys_getenv", sys_getenv},
    {"sys_exec", sys_exec},
    {"sys_search_path", sys_search_path},
    {"sys_os", sys_os},
};

}  // namespace
}  // namespace vyx::os::shell

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void* /*user*/) {
    reg(ctx, 4, vyx::os::shell::kFunctions);
    return 1;
}
