// The script functions of the logging plug-in.
#pragma once

#include "vyx/abi.h"

namespace vyx::text {

// Entry points that let scripts set up the logger, write messages at a fixed level, and adjust or
// flush it. Each expects text as its first argument and returns 0 without it; the script's answer
// travels separately through result.
int fn_log_init(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_log_trace(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_log_debug(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_log_info(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_log_warn(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_log_error(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_log_critical(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_log_flush(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_log_set_level(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_log_set_pattern(VYX_State* L, TObject* args, int argc, TObject* result);

}  // namespace vyx::text
