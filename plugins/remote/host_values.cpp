#include "host_values.h"

namespace client_plugin {

VYX_State* thread_host_state() {
    struct ThreadHostState {
        bool initialised = false;
        VYX_State state{};
    };
    thread_local ThreadHostState s;
    if (!s.initialised) {
        VYX_SInit(&s.state);
        s.initialised = true;
    }
    return &s.state;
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
    if (vyx_type(v) != VT_INT) return std::nullopt;
    return vyx_payload_int(v);
}

std::optional<std::string> member_string(VYX_State* L, const TObject* table_value,
                                         const char* key) {
    TObject* v = member(L, table_value, key);
    if (vyx_type(v) != VT_STRING) return std::nullopt;
    return std::string(VYX_AsString(v), static_cast<std::size_t>(VYX_StringLen(v)));
}

std::string_view value_bytes(const TObject* v) {
    const int t = vyx_type(v);
    if (t != VT_BINARY && t != VT_STRING) return {};
    const char* p = t == VT_STRING ? VYX_AsString(v) : static_cast<const char*>(vyx_payload_ptr(v));
    const int32_t n = VYX_StringLen(v);
    if (!p || n <= 0) return {};
    return {p, static_cast<std::size_t>(n)};
}

double record_number(const TObject* v) {
    switch (vyx_type(v)) {
    case VT_INT: return vyx_payload_int(v);
    case VT_INT64: return static_cast<double>(vyx_payload_int64(v));
    case VT_REAL: return vyx_payload_real(v);
    default: return 0;
    }
}

}  // namespace client_plugin
