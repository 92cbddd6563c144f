// journal_addon: logging to the console and to files with {} formatting of host values.
#include "journal/log_functions.h"
#include "journal/logger_registry.h"
#include "vyx/host.h"

namespace {

// Names handed to the host with their handlers. PKG_Init takes the count from the array size, so a
// new function needs just a new row.
const FunctionEntry kFunctions[] = {
    {"log_init", vyx::text::fn_log_init},
    {"log_debug", vyx::text::fn_log_debug},
    {"log_info", vyx::text::fn_log_info},
    {"log_error", vyx::text::fn_log_error},
    {"log_warn", vyx::text::fn_log_warn},
    {"log_trace", vyx::text::fn_log_trace},
    {"log_critical", vyx::text::fn_log_critical},
    {"log_flush", vyx::text::fn_log_flush},
    {"log_set_level", vyx::text::fn_log_set_level},
    {"log_set_pattern", vyx::text::fn_log_set_pattern},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void*) {
    // Comes before registration, so a default logger exists when a log function is first called,
    // even without log_init.
    vyx::text::install_console_logger();
    // With a null reg nothing is registered, yet the load still returns 1.
    if (reg) reg(ctx, static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]), kFunctions);
    return 1;
}
