// Setters: each releases what the value owned, then writes the new content with ownership 1.
// New content is built before the old is released, so a value may be set from its own text.
#include <cstring>

#include "kernel/any_box.h"
#include "kernel/string_block.h"
#include "kernel/value_ops.h"
#include "vyx/hostctl.h"

using vyx::kernel::pointer_word;
using vyx::kernel::release_content;
using vyx::kernel::write_record;

namespace {

size_t u16_length(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// The last step of the setters: it releases the old content and writes a record with ownership 1.
// Callers that allocate a payload must test v for null first, because a null v returns here
// without freeing that payload.
TObject* set_plain(VYX_State* L, TObject* v, int type, uint64_t payload, int32_t length) {
    if (!v) return v;
    release_content(L, v);
    write_record(v, type, payload, length);
    return v;
}

}  // namespace

namespace vyx::kernel {

// The block always ends in a NUL, and n = 0 still allocates one byte, so a null result can only
// mean that the allocation failed.
char* copy_bytes(const void* p, size_t n) {
    char* block = static_cast<char*>(VYX_Malloc(n + 1));
    if (!block) return nullptr;
    if (n) {
        if (p) std::memcpy(block, p, n);
        else std::memset(block, 0, n);
    }
    block[n] = '\0';
    return block;
}

}  // namespace vyx::kernel

extern "C" {

VYX_API TObject* VYX_SetNil(VYX_State* L, TObject* v) { return set_plain(L, v, VT_NIL, 0, 0); }

VYX_API TObject* VYX_SetInt(VYX_State* L, TObject* v, int32_t i) {
    // The cast through uint32_t leaves the upper half of the payload zero: -1 is stored as
    // 0x00000000FFFFFFFF. The stream decoder builds the same word.
    return set_plain(L, v, VT_INT, static_cast<uint32_t>(i), 0);
}

VYX_API TObject* VYX_SetInt64(VYX_State* L, TObject* v, int64_t i) {
    return set_plain(L, v, VT_INT64, static_cast<uint64_t>(i), 0);
}

VYX_API TObject* VYX_SetReal(VYX_State* L, TObject* v, double d) {
    uint64_t w;
    std::memcpy(&w, &d, 8);
    return set_plain(L, v, VT_REAL, w, 0);
}

// A boolean is the real 1.0 or 0.0 with VYX_BOOL_MARK as its length. VYX_GetType therefore answers
// VT_REAL, and only the mark tells it from a number.
VYX_API TObject* VYX_SetBool(VYX_State* L, TObject* v, int b) {
    double d = b ? 1.0 : 0.0;
    uint64_t w;
    std::memcpy(&w, &d, 8);
    return set_plain(L, v, VT_REAL, w, VYX_BOOL_MARK);
}

VYX_API TObject* VYX_SetString(VYX_State* L, TObject* v, const char* s) {
    return VYX_SetStringEx(L, v, s ? s : "", s ? static_cast<int32_t>(std::strlen(s)) : 0);
}

VYX_API TObject* VYX_SetStringEx(VYX_State* L, TObject* v, const char* s, int32_t n) {
    if (!v) return v;
    // A negative n asks for measuring; an explicit n may take in NUL bytes.
    if (n < 0) n = s ? static_cast<int32_t>(std::strlen(s)) : 0;
    if (!s) n = 0;
    // A text over the limit makes the value nil instead of being cut short.
    if (n > VYX_MAX_NARROW_TEXT) return VYX_SetNil(L, v);
    char* copy = vyx::kernel::copy_bytes(s, static_cast<size_t>(n));
    if (!copy) return VYX_SetNil(L, v);
    // The stored length counts the terminator: "abc" gets 4 and an empty text gets 1. A 0 would
    // make the readers measure the text again.
    return set_plain(L, v, VT_STRING, pointer_word(copy), n + 1);
}

VYX_API TObject* VYX_SetWString(VYX_State* L, TObject* v, const char16_t* s) {
    return VYX_SetWStringEx(L, v, s, s ? static_cast<int32_t>(u16_length(s)) : 0);
}

VYX_API TObject* VYX_SetWStringEx(VYX_State* L, TObject* v, const char16_t* s, int32_t n) {
    if (!v) return v;
    if (n < 0) n = s ? static_cast<int32_t>(u16_length(s)) : 0;
    if (!s) n = 0;
    if (n > VYX_MAX_WIDE_TEXT) return VYX_SetNil(L, v);
    // Room for the units and their terminator at two bytes each, so three units take 8 bytes.
    auto* copy = static_cast<char16_t*>(VYX_Malloc((static_cast<size_t>(n) + 1) * 2));
    if (!copy) return VYX_SetNil(L, v);
    if (n) std::memcpy(copy, s, static_cast<size_t>(n) * 2);
    copy[n] = u'\0';
    return set_plain(L, v, VT_WSTRING, pointer_word(copy), n + 1);
}

// Unlike a text, a binary stores its length without the terminator. A null p with a positive n
// gives an empty binary, not n zero bytes.
VYX_API TObject* VYX_SetBin(VYX_State* L, TObject* v, const void* p, int32_t n) {
    if (!v) return v;
    if (n < 0 || (!p && n > 0)) n = 0;
    char* copy = vyx::kernel::copy_bytes(p, static_cast<size_t>(n));
    if (!copy) return VYX_SetNil(L, v);
    return set_plain(L, v, VT_BINARY, pointer_word(copy), n);
}

// With `adopt` set, p changes hands even when v is null, in which case it is freed here. The
// caller must not use or free it afterwards, and it must come from the host allocator, since
// VYX_Free will release it.
VYX_API TObject* VYX_SetBin2(VYX_State* L, TObject* v, void* p, int32_t n, int adopt) {
    if (!adopt) return VYX_SetBin(L, v, p, n);
    if (!v) {
        VYX_Free(p);
        return v;
    }
    if (n < 0 || !p) n = 0;
    // The adopted block gets room for the hidden terminator every binary carries.
    char* block = static_cast<char*>(VYX_ReallocNoLeak(p, static_cast<size_t>(n) + 1));
    if (!block) {
        VYX_Free(p);
        return VYX_SetNil(L, v);
    }
    // Written after the resize, because the block had no promised room for it before; the stored
    // length leaves this byte out.
    block[n] = '\0';
    return set_plain(L, v, VT_BINARY, pointer_word(block), n);
}

// Stores the pointer itself, so s must outlive the value and each record that still refers to it.
// It must not point into what v owns, because set_plain releases that before the pointer is
// stored. VYX_AsString returns s as it is, so with an n shorter than the text the reader still
// sees all of it up to the NUL.
VYX_API TObject* VYX_SetConstStringEx(VYX_State* L, TObject* v, const char* s, int32_t n) {
    if (!v) return v;
    if (!s) {
        s = "";
        n = 0;
    }
    if (n < 0) n = static_cast<int32_t>(std::strlen(s));
    set_plain(L, v, VT_STRING, pointer_word(s), n + 1);
    // set_plain has marked the record as owned; without this change the next release would pass
    // the caller's text to VYX_Free.
    v->ownership = VYX_BORROWED;
    return v;
}

VYX_API TObject* VYX_SetConstWStringEx(VYX_State* L, TObject* v, const char16_t* s, int32_t n) {
    if (!v) return v;
    if (!s) {
        s = u"";
        n = 0;
    }
    if (n < 0) n = static_cast<int32_t>(u16_length(s));
    set_plain(L, v, VT_WSTRING, pointer_word(s), n + 1);
    // As for narrow text: the caller keeps the units, and a release only forgets them.
    v->ownership = VYX_BORROWED;
    return v;
}

VYX_API TObject* VYX_SetTypeAny(VYX_State* L, TObject* v, AnyBox* box) {
    if (!v) return v;
    if (!box) return VYX_SetNil(L, v);
    vyx::kernel::box_retain(box);  // before the release: v may hold this very box
    return set_plain(L, v, VT_OBJECT, pointer_word(box), 0);
}

VYX_API TObject* VYX_SetStringBlock(VYX_State* L, TObject* v, const char* s, int32_t n) {
    if (!v) return v;
    // Must come before the measuring, so that a null s with a negative n never reaches strlen.
    if (!s) n = 0;
    if (n < 0) n = static_cast<int32_t>(std::strlen(s));
    StringBlock* block = vyx::kernel::string_block_new(s, static_cast<size_t>(n));
    if (!block) return VYX_SetNil(L, v);
    // The length stays 0 because the block carries its own count.
    return set_plain(L, v, VT_STRBLOCK, pointer_word(block), 0);
}

}  // extern "C"
