// The script functions of the formatting plug-in.
#pragma once

#include "vyx/abi.h"

namespace vyx::text {

// The handlers share one signature because the registration table stores pointers to them.
int fn_fmt(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_fmt_locale(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_fmt_join(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_fmt_join_locale(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_fmt_str(VYX_State* L, TObject* args, int argc, TObject* result);
// The four printing functions leave result unset: their outcome is the text written and the
// returned status.
int fn_print(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_println(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_vprint(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_vprintln(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_hex(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_unhex(VYX_State* L, TObject* args, int argc, TObject* result);
// Needs exactly two strings, text then format. On success result is a real date serial; on a
// mismatch it is left unset and 0 comes back.
int fn_strptime(VYX_State* L, TObject* args, int argc, TObject* result);

}  // namespace vyx::text
