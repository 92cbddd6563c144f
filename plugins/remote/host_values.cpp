/*
 * Gives each thread its own host state and offers small helpers to write and read members of host
 * tables. The readers share one convention: a missing or nil member comes back as null, and the
 * typed readers turn null or a value of another type into an empty result or 0. They therefore
 * rely on vyx_type accepting null.
 */
#include "host_values.h"

namespace vyx::remote {

VYX_State* thread_host_state() {
    struct ThreadHostState {
        bool initialised = false;
        VYX_State state{};
    };
    // One state per thread, so users on different threads need no lock; the flag makes VYX_SInit
    // run once for each of them.
    thread_local ThreadHostState s;
    if (!s.initialised) {
        VYX_SInit(&s.state);
        s.initialised = true;
    }
    return &s.state;
}

Hash* table_of(const TObject* v) {
    return vyx_type(v) == VT_TABLE ? static_cast<Hash*>(vyx_payload_ptr(v)) : nullptr;
}

TObject* list_element(const TObject* list, int32_t i) {
    Hash* t = table_of(list);
    if (!t) return nullptr;
    TObject* v = VYX_HashGetInt(t, i);
    return (v && vyx_type(v) != VT_NIL) ? v : nullptr;
}

void put_text(VYX_State* L, Hash* t, const char* key, std::string_view text) {
    VYX_SetStringEx(L, VYX_HashSetSZString(L, t, key), text.data(), static_cast<int32_t>(text.size()));
}

void put_borrowed_binary(VYX_State* L, Hash* t, const char* key, std::string_view bytes) {
    TObject* slot = VYX_HashSetSZString(L, t, key);
    // Releases whatever the key held before, since the lines below overwrite the slot directly.
    VYX_FreeObjectContent(L, slot);
    slot->type = VT_BINARY;
    vyx_set_payload_ptr(slot, bytes.data());
    slot->length = static_cast<int32_t>(bytes.size());
    // Marks the bytes as not owned, so freeing the table leaves the caller's buffer alone.
    slot->ownership = 0;
}

TObject* member(VYX_State* L, const TObject* table_value, const char* key) {
    if (vyx_type(table_value) != VT_TABLE) return nullptr;
    auto* t = static_cast<Hash*>(vyx_payload_ptr(table_value));
    TObject* v = VYX_HashGetSZString(L, t, key);
    if (!v || vyx_type(v) == VT_NIL) return nullptr;
    return v;
}

std::optional<int32_t> member_int(VYX_State* L, const TObject* table_value, const char* key) {
    TObject* v = member(L, table_value, key);
    // There is no conversion: an int64 or a real also gives nullopt.
    if (vyx_type(v) != VT_INT) return std::nullopt;
    return vyx_payload_int(v);
}

std::optional<std::string> member_string(VYX_State* L, const TObject* table_value,
                                         const char* key) {
    TObject* v = member(L, table_value, key);
    if (vyx_type(v) != VT_STRING) return std::nullopt;
    // Copies by length, so zero bytes inside the text survive.
    return std::string(VYX_AsString(v), static_cast<std::size_t>(VYX_StringLen(v)));
}

std::string_view value_bytes(const TObject* v) {
    const int t = vyx_type(v);
    if (t != VT_BINARY && t != VT_STRING) return {};
    const char* p = t == VT_STRING ? VYX_AsString(v) : static_cast<const char*>(vyx_payload_ptr(v));
    const int32_t n = VYX_StringLen(v);
    // The view points into the value and lasts no longer than it does; a null pointer or a length
    // of 0 or less gives an empty view.
    if (!p || n <= 0) return {};
    return {p, static_cast<std::size_t>(n)};
}

double record_number(const TObject* v) {
    switch (vyx_type(v)) {
    case VT_INT: return vyx_payload_int(v);
    // Above 2^53 the double is rounded: 9007199254740993 becomes 9007199254740992.
    case VT_INT64: return static_cast<double>(vyx_payload_int64(v));
    case VT_REAL: return vyx_payload_real(v);
    default: return 0;
    }
}

}  // namespace vyx::remote
