// An interpreter library that exports every entry point but VYX_InterpAddGroup, for the test of
// jobs_addon's binding order.
#include "vyx/embed.h"

extern "C" {

VYX_API int raw_call(const char* fname, VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx_interp_raw_call(fname, L, args, argc, result);
}
VYX_API void VYX_setState(VYX_State* L) { vyx_interp_set_state(L); }
VYX_API void* VYX_InterpNewGroup(VYX_State* L) { return vyx_interp_new_group(L); }
VYX_API void VYX_InterpDeleteGroup(void* group) { vyx_interp_delete_group(group); }
VYX_API const char* VYX_GetOrigUserID(VYX_State* L) { return vyx_interp_orig_user_id(L); }
VYX_API void* VYX_NewInterp(const char* user, void* group, void* reserved) {
    return vyx_interp_new_interp(user, group, reserved);
}

}  // extern "C"
