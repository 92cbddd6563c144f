// Functions whose full implementation is still being written.
#include <cstring>
#include <initializer_list>

#include "kernel/value_ops.h"
#include "vyx/hostctl.h"

extern "C" {

VYX_API VYX_Stream* VYX_ObjToStrm(VYX_State*, const TObject*, int32_t, int32_t) { return nullptr; }
// Both outputs are set, so a caller never reads leftover values.
VYX_API void VYX_StrmInfo(const VYX_Stream*, const void** bytes, int32_t* length) {
    if (bytes) *bytes = nullptr;
    if (length) *length = 0;
}
VYX_API void VYX_DelStrm(VYX_Stream*) {}
// Leaves v nil and returns 0, the same outcome a caller sees when decoding fails.
VYX_API int VYX_MemToObj(VYX_State* L, TObject* v, const void*, int32_t) {
    VYX_SetNil(L, v);
    return 0;
}
// The result is a heap block that the caller frees with VYX_Free.
VYX_API char* VYX_ObjToStr(VYX_State*, const TObject*, int32_t) { return VYX_Strdup(""); }

}  // extern "C"

