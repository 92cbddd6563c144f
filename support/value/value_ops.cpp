/*
 * Applies the ownership rules for host records: the ownership byte tells whether a record releases
 * its content, and the type tells how it is copied. value_assign joins the two, releasing the
 * destination and then copying by category, and value_move_or_dup only chooses between moving and
 * duplicating. A destination needs valid type and ownership bytes beforehand, because value_assign
 * reads them before writing.
 */
#include "value/value_ops.h"

#include <cstring>
#include <utility>

namespace vyx {

bool is_contentless_type(int type) {
    switch (type) {
        case 0: case 1: case 4: case 10: case 18: case 20: case 80: case 81:
            return true;
        default:
            return false;
    }
}

// Type 81 counts as a shared reference here and as contentless above, so it is moved or
// duplicated, yet value_free_content skips it.
CopyCategory copy_category(int type) {
    switch (type) {
        case 0:
            return CopyCategory::int32;
        case 1:
            return CopyCategory::real;
        case 25:
            return CopyCategory::two_word;
        case 2: case 5: case 7: case 8: case 9: case 11: case 12: case 13: case 14: case 15:
        case 16: case 17: case 19: case 23: case 24: case 81:
            return CopyCategory::shared_reference;
        default:
            return CopyCategory::raw;
    }
}

// Owned content must be released beforehand: once the type is 10, value_free_content skips the
// record.
TObject* value_set_nil(TObject* v) {
    v->type = VT_NIL;
    v->ownership = VYX_OWNED;
    v->length = 0;
    return v;
}

void value_release_buffer(TObject* v) {
    if (!v || v->ownership != VYX_OWNED) return;
    const int type = vyx_type(v);
    if (type != VT_STRING && type != VT_WSTRING && type != VT_BINARY) return;
    // The buffer is freed whatever the length word says: an owned empty string or binary still
    // holds its terminator's block, which would otherwise leak.
    if (void* buffer = vyx_payload_ptr(v)) {
        VYX_Free(buffer);
        // The ownership byte still says owned, so the null payload is what stops a second call
        // from freeing the buffer again.
        vyx_set_payload_ptr(v, nullptr);
    }
}

void value_free_content(VYX_State* L, TObject* v) {
    if (v && v->ownership == VYX_OWNED && !is_contentless_type(vyx_type(v)))
        VYX_FreeObjectContent(L, v);
}

bool value_assign(VYX_State* L, const TObject* src, TObject* dst, bool dup) {
    if (src == dst) return dup;  // releasing dst first would free the source
    value_free_content(L, dst);
    if (src->ownership == VYX_RAWCOPY) {
        std::memcpy(dst, src, sizeof(TObject));
        return dup;
    }
    switch (copy_category(vyx_type(src))) {
        case CopyCategory::int32:
            dst->type = src->type;
            std::memcpy(dst->payload, src->payload, 4);
            break;
        case CopyCategory::real:
            dst->type = src->type;
            std::memcpy(dst->payload, src->payload, 8);
            break;
        case CopyCategory::two_word:
            // type byte and the 16 bytes from the payload on; the ownership byte stays
            std::memcpy(dst, src, offsetof(TObject, ownership));
            break;
        case CopyCategory::shared_reference:
            if (dup) {
                VYX_DupObject(L, dst, src, 1);
            } else {
                std::memcpy(dst, src, sizeof(TObject));
                // Both records now hold the same payload; marking src borrowed leaves its release
                // to dst. The source is therefore written to despite its const.
                const_cast<TObject*>(src)->ownership = VYX_BORROWED;
            }
            break;
        case CopyCategory::raw:
            std::memcpy(dst, src, sizeof(TObject));
            break;
    }
    return dup;
}

uint8_t value_move_or_dup(VYX_State* L, TObject* src, TObject* dst) {
    // An owned source of type 5 moves and the answer is 0; an owned source of type 0 is copied,
    // stays owned and answers 1.
    value_assign(L, src, dst, src->ownership != VYX_OWNED);
    return src->ownership;
}

void value_set_std_string(VYX_State* L, TObject* dst, std::string s) {
    VYX_SetStringEx(L, dst, s.data(), static_cast<int32_t>(s.size()));
}

intptr_t host_request_25(VYX_State* L, intptr_t arg) {
    // An answer of 0 can come from this check or from the host itself.
    if (!L || !L->host_request) return 0;
    return L->host_request(L, VYX_REQUEST_USER_NAME, arg, 0);
}

}  // namespace vyx
