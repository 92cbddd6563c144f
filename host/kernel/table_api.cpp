// Exported table functions: key normalisation over the table store.
#include <cmath>
#include <cstring>
#include <string>

#include "kernel/codepage.h"
#include "kernel/table_store.h"
#include "kernel/value_ops.h"

using namespace vyx::kernel;

namespace {

// A key as the table stores it: an int32 or narrow text.
struct Key {
    enum Kind { None, Int, Text } kind = None;
    int32_t number = 0;
    // Not owned by the key; always read together with length, so the text may contain zero bytes.
    const char* text = nullptr;
    size_t length = 0;
    // Backs text for a wide key, so that pointer holds only while this string stays alive and
    // unmoved.
    std::string converted;  // wide keys, converted to narrow text
};

// Integral reals and int64 keys within int32 range become int32 keys; strings of either width
// and string blocks become text keys; anything else is no key.
Key normalise(const TObject* k) {
    Key key;
    switch (vyx_type(k)) {
    case VT_INT:
        key.kind = Key::Int;
        key.number = vyx_payload_int(k);
        break;
    case VT_REAL: {
        double d = vyx_payload_real(k);
        // The range test comes before the cast because converting an out-of-range double to
        // int32_t is undefined. 3.0 becomes key 3, while 3.5, NaN and 1e10 leave the kind at None.
        if (std::isfinite(d) && d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX) {
            key.kind = Key::Int;
            key.number = static_cast<int32_t>(d);
        }
        break;
    }
    case VT_INT64: {
        int64_t i = vyx_payload_int64(k);
        // Without this test 4294967297 would narrow to 1 and reach another entry.
        if (i >= INT32_MIN && i <= INT32_MAX) {
            key.kind = Key::Int;
            key.number = static_cast<int32_t>(i);
        }
        break;
    }
    case VT_STRING:
    case VT_STRBLOCK:
        key.kind = Key::Text;
        key.text = narrow_bytes(k, &key.length);
        break;
    case VT_WSTRING:
        // A failed conversion ends as "no key", so the exception does not leave through the extern
        // "C" callers.
        try {
            key.converted = utf16_to_mbcs_lenient(VYX_AsWString(k), static_cast<size_t>(VYX_WStringLen(k)));
            key.kind = Key::Text;
            key.text = key.converted.data();
            key.length = key.converted.size();
        } catch (...) {
            key.kind = Key::None;
        }
        break;
    default: break;
    }
    return key;
}

}  // namespace

extern "C" {

VYX_API Hash* VYX_NewHash(VYX_State* L, int32_t hint) { return table_create(L, hint); }

// An existing table is detached first: if other holders share it, v gets its own copy, so writes
// through the result don't reach them. The hint matters only when a new table is made.
VYX_API Hash* VYX_ForceTable(VYX_State* L, TObject* v, int32_t hint) {
    if (!v) return nullptr;
    if (v->type == VT_TABLE && vyx_payload_ptr(v)) return table_detach(L, v);
    Hash* t = table_create(L, hint);
    if (!t) {
        VYX_SetNil(L, v);
        return nullptr;
    }
    // The old content goes before write_record overwrites the record that refers to it.
    release_content(L, v);
    write_record(v, VT_TABLE, pointer_word(t), 0);
    return t;
}

// Returns the existing value or a new nil one. The pointer leads into the node array, which a
// later insertion may move.
VYX_API TObject* VYX_HashSetInt(VYX_State*, Hash* t, int32_t key) { return table_insert_int(t, key); }

VYX_API TObject* VYX_HashSetSZString(VYX_State*, Hash* t, const char* key) {
    if (!key) return nullptr;
    return table_insert_text(t, key, std::strlen(key));
}

VYX_API TObject* VYX_HashSet(VYX_State*, Hash* t, const TObject* key) {
    // A new entry shares this block and its stored hash instead of copying the text.
    if (vyx_type(key) == VT_STRBLOCK && vyx_payload_ptr(key))
        return table_insert_block(t, static_cast<StringBlock*>(vyx_payload_ptr(key)));
    Key k = normalise(key);
    if (k.kind == Key::Int) return table_insert_int(t, k.number);
    if (k.kind == Key::Text) return table_insert_text(t, k.text, k.length);
    return nullptr;
}

VYX_API TObject* VYX_HashGetInt(Hash* t, int32_t key) { return table_find_int(t, key); }

VYX_API TObject* VYX_HashGetSZString(VYX_State*, Hash* t, const char* key) {
    if (!key) return nullptr;
    return table_find_text(t, key, std::strlen(key));
}

VYX_API TObject* VYX_HashGet(VYX_State*, Hash* t, const TObject* key) {
    Key k = normalise(key);
    if (k.kind == Key::Int) return table_find_int(t, k.number);
    if (k.kind == Key::Text) return table_find_text(t, k.text, k.length);
    return nullptr;
}

// Returns 1 only if an entry was removed; an unusable key gives 0.
VYX_API int VYX_HashDelete(VYX_State* L, Hash* t, const TObject* key) {
    Key k = normalise(key);
    if (k.kind == Key::Int) return table_erase_int(L, t, k.number) ? 1 : 0;
    if (k.kind == Key::Text) return table_erase_text(L, t, k.text, k.length) ? 1 : 0;
    return 0;
}

// Keys 2, 5 and 9 give low 2, high 9 and return 3. Without integer keys both bounds are -1, which
// can also be a real key, so test the count.
VYX_API int32_t VYX_HashGetBounds(Hash* t, int32_t* low, int32_t* high) {
    return table_int_bounds(t, low, high);
}

VYX_API int32_t VYX_HashGetIntIndex(Hash* t, int32_t* low, int32_t* high, int32_t) {
    return table_int_bounds(t, low, high);
}

VYX_API int32_t VYX_HashCount(Hash* t) { return t ? t->live_count : 0; }

// Destroys the table without looking at its hold count, unlike table_release.
VYX_API void VYX_GCFreeTable(VYX_State* L, Hash* t) { table_destroy(L, t); }

}  // extern "C"
