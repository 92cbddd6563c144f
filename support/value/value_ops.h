// Copying, moving and releasing host value records by the host's ownership rules, and the thin
// setters every plug-in uses on its results.
#ifndef VYX_SUPPORT_VALUE_VALUE_OPS_H
#define VYX_SUPPORT_VALUE_VALUE_OPS_H

#include <cstdint>
#include <string>

#include "vyx/host.h"

namespace vyx {

// Types whose content is never released by these operations: 0, 1, 4, 10, 18, 20, 80, 81.
bool is_contentless_type(int type);

enum class CopyCategory { int32, real, two_word, shared_reference, raw };
// How value_assign copies a source of the given type.
CopyCategory copy_category(int type);

// Type 10, ownership 1, length 0; the payload is left as it was.
TObject* value_set_nil(TObject* v);

// Releases the buffer of an owned narrow string, wide string or binary and nulls the payload.
// The ownership byte is never changed.
void value_release_buffer(TObject* v);

// Releases owned content of a type that has content.
void value_free_content(VYX_State* L, TObject* v);

// Copies src into dst by src's copy category, releasing dst's owned content first. Without dup a
// shared reference moves: dst takes all 18 bytes and src becomes borrowed (ownership 0). With dup
// the host duplicates it deeply. A raw-copy source (ownership 2) is copied byte for byte.
// Assigning a value to itself changes nothing. Returns dup.
bool value_assign(VYX_State* L, const TObject* src, TObject* dst, bool dup);

// Moves an owned src, duplicates anything else; answers src's ownership byte afterwards.
uint8_t value_move_or_dup(VYX_State* L, TObject* src, TObject* dst);

// dst becomes a narrow string holding all bytes of s (zero bytes included).
void value_set_std_string(VYX_State* L, TObject* dst, std::string s);

// ---- thin setters: forward to the host and answer what it answers -------------------------
inline TObject* set_int(VYX_State* L, TObject* v, bool b) { return VYX_SetInt(L, v, b ? 1 : 0); }
inline TObject* set_int(VYX_State* L, TObject* v, int32_t i) { return VYX_SetInt(L, v, i); }
inline TObject* set_int64(VYX_State* L, TObject* v, int64_t i) { return VYX_SetInt64(L, v, i); }
inline TObject* set_real(VYX_State* L, TObject* v, double d) { return VYX_SetReal(L, v, d); }
inline TObject* set_real(VYX_State* L, TObject* v, float f) {
    return VYX_SetReal(L, v, static_cast<double>(f));
}
inline TObject* set_string(VYX_State* L, TObject* v, const char* s) {
    return VYX_SetString(L, v, s);
}
inline TObject* set_type_any(VYX_State* L, TObject* v, AnyBox* box) {
    return VYX_SetTypeAny(L, v, box);
}

// Host request 25 (the user name): passes arg through, answers the host's answer unread.
// A state without a request callback answers 0.
intptr_t host_request_25(VYX_State* L, intptr_t arg);

}  // namespace vyx

#endif
