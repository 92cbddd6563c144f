// Exported value-stream functions.
#include <cstring>
#include <new>
#include <string>

#include "kernel/value_ops.h"
#include "kernel/value_stream.h"

struct VYX_Stream {
    std::string bytes;
};

extern "C" {

// The caller owns the stream and ends it with VYX_DelStrm; a failed encoding gives null.
VYX_API VYX_Stream* VYX_ObjToStrm(VYX_State*, const TObject* v, int32_t, int32_t) {
    try {
        auto* s = new VYX_Stream;
        if (!vyx::kernel::encode_value(v, s->bytes)) {
            delete s;
            return nullptr;
        }
        return s;
    } catch (...) {
        return nullptr;
    }
}

// The bytes are lent, not copied: they stay valid until VYX_DelStrm. A null stream reports null
// and 0.
VYX_API void VYX_StrmInfo(const VYX_Stream* s, const void** bytes, int32_t* length) {
    if (bytes) *bytes = s ? s->bytes.data() : nullptr;
    if (length) *length = s ? static_cast<int32_t>(s->bytes.size()) : 0;
}

VYX_API void VYX_DelStrm(VYX_Stream* s) { delete s; }

VYX_API int VYX_MemToObj(VYX_State* L, TObject* v, const void* bytes, int32_t n) {
    if (!v) return 0;
    TObject decoded;
    bool ok = false;
    try {
        // Testing n first keeps a negative length from turning into a huge size_t.
        ok = n > 0 && vyx::kernel::decode_value(L, bytes, static_cast<size_t>(n), &decoded);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        VYX_SetNil(L, v);
        return 0;
    }
    vyx::kernel::release_content(L, v);
    // The record is moved, not copied: v now owns what decoded refers to, so decoded must not be
    // released.
    std::memcpy(v, &decoded, sizeof decoded);
    return 1;
}

}  // extern "C"
