// Functions whose full implementation is still being written.
#include <cstring>
#include <initializer_list>

#include "kernel/value_ops.h"
#include "vyx/hostctl.h"

extern "C" {

VYX_API VYX_Stream* VYX_ObjToStrm(VYX_State*, const TObject*, int32_t, int32_t) { return nullptr; }
VYX_API void VYX_StrmInfo(const VYX_Stream*, const void** bytes, int32_t* length) {
    if (bytes) *bytes = nullptr;
    if (length) *length = 0;
}
VYX_API void VYX_DelStrm(VYX_Stream*) {}
VYX_API int VYX_MemToObj(VYX_State* L, TObject* v, const void*, int32_t) {
    VYX_SetNil(L, v);
    return 0;
}
VYX_API char* VYX_ObjToStr(VYX_State*, const TObject*, int32_t) { return VYX_Strdup(""); }

VYX_API double VYX_RoundTo(double x, int32_t) { return x; }
VYX_API double VYX_SimpleRoundTo(double x, int32_t) { return x; }
VYX_API int FloatToTextA(char* buf, double, int, int, int, int, void*) {
    if (buf) buf[0] = '\0';
    return 0;
}

VYX_API double KQ_EncodeDate(uint16_t, uint16_t, uint16_t) { return 0; }
VYX_API double KQ_EncodeTime(uint16_t, uint16_t, uint16_t, uint16_t) { return 0; }
VYX_API double KQ_EncodeDateTime(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                 uint16_t) {
    return 0;
}
VYX_API void KQ_DecodeDateTime(double, uint16_t* y, uint16_t* m, uint16_t* d, uint16_t* h,
                               uint16_t* mi, uint16_t* s, uint16_t* ms) {
    for (uint16_t* p : {y, m, d, h, mi, s, ms})
        if (p) *p = 0;
}

VYX_API void VyxCgiWrite(const char*, int) {}
VYX_API int ConvertDataEx(int, const void*, int, void**, int*, VyxReleaseFn*) { return 0; }
VYX_API int VYX_FileSandBox(char**, void**, int, intptr_t, intptr_t, intptr_t, int) { return 0; }
VYX_API void vyx_set_sandbox_root(const char*) {}
VYX_API void vyx_set_output_sink(VyxOutputSink, void*) {}

}  // extern "C"

namespace vyx::kernel {
void graph_free(VYX_State*, GraphData* g) { VYX_Free(g); }
void graph_group_free(VYX_State*, GraphGroupData* g) { VYX_Free(g); }
GraphData* graph_clone(VYX_State*, const GraphData*) { return nullptr; }
GraphGroupData* graph_group_clone(VYX_State*, const GraphGroupData*) { return nullptr; }
}  // namespace vyx::kernel
