// Type tests. A null value reads as nil.
#include "vyx/host.h"

extern "C" {

// Booleans pass too, because VYX_SetBool stores them as marked reals.
VYX_API int VYX_NumberCheck(const TObject* v) {
    int t = vyx_type(v);
    return t == VT_INT || t == VT_REAL || t == VT_INT64;
}

VYX_API int VYX_StringCheckAll(const TObject* v) {
    int t = vyx_type(v);
    return t == VT_STRING || t == VT_STRBLOCK || t == VT_WSTRING;
}

// Narrow texts only: a wide string fails here but passes VYX_StringCheckAll, and a binary fails
// both although narrow_bytes can read it.
VYX_API int VYX_StringCheck(const TObject* v) {
    int t = vyx_type(v);
    return t == VT_STRING || t == VT_STRBLOCK;
}

VYX_API int VYX_StringCheck2(const TObject* v) { return VYX_StringCheck(v); }

VYX_API int VYX_StringCheckCompatible(const TObject* v) { return VYX_StringCheckAll(v); }

// True for VT_OBJECT alone, not for every type.
VYX_API int VYX_AnyCheck(const TObject* v) { return vyx_type(v) == VT_OBJECT; }

VYX_API int VYX_NilCheck(const TObject* v) { return vyx_type(v) == VT_NIL; }

VYX_API int VYX_GetType(const TObject* v) { return vyx_type(v); }

}  // extern "C"
