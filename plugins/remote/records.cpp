#include "records.h"

namespace client_plugin {

namespace {

Hash* table_of(const TObject* v) {
    return vyx_type(v) == VT_TABLE ? static_cast<Hash*>(vyx_payload_ptr(v)) : nullptr;
}

// Decodes a payload into a fresh value of the thread's state; null when it does not decode.
bool decode_payload(VYX_State* L, std::string_view payload, HostValue& out) {
    if (!out.get()) return false;
    return VYX_MemToObj(L, out.get(), payload.data(), static_cast<int32_t>(payload.size())) != 0;
}

Stream serialise(VYX_State* L, TObject* value) {
    return Stream(VYX_ObjToStrm(L, value, 0, -1));
}

TObject* list_element(const TObject* list, int32_t i) {
    Hash* t = table_of(list);
    if (!t) return nullptr;
    TObject* v = VYX_HashGetInt(t, i);
    return (v && vyx_type(v) != VT_NIL) ? v : nullptr;
}

}  // namespace

bool status_reply_read(VYX_State* L, const TObject* value, StatusRecord& out) {
    out = {};
    if (!table_of(value)) return false;
    if (auto code = member_int(L, value, "errorno")) out.code = *code;
    if (out.code != 0) out.message = member_string(L, value, "errormsg");
    return true;
}

Stream login_request_encode(const std::string& user, const std::string& password) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    Hash* t = VYX_ForceTable(L, v.get(), 4);
    VYX_SetStringEx(L, VYX_HashSetSZString(L, t, "username"), user.data(),
                    static_cast<int32_t>(user.size()));
    VYX_SetStringEx(L, VYX_HashSetSZString(L, t, "password"), password.data(),
                    static_cast<int32_t>(password.size()));
    VYX_SetReal(L, VYX_HashSetSZString(L, t, "ver"), 0.0);
    return serialise(L, v.get());
}

bool login_reply_decode(std::string_view payload, LoginReply& out) {
    out = {};
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_payload(L, payload, v) || !table_of(v.get())) return false;
    status_reply_read(L, v.get(), out.status);
    TObject* cfg = member(L, v.get(), "usercfg");
    if (vyx_type(cfg) == VT_STRING || vyx_type(cfg) == VT_BINARY) {
        std::string_view bytes = value_bytes(cfg);
        out.user_config = std::string(bytes.substr(0, bytes.find('\0')));
    }
    return true;
}

TObject* run_request_new(VYX_State* L, std::string_view body) {
    TObject* v = VYX_NewObject(L);
    if (!v) return nullptr;
    Hash* t = VYX_ForceTable(L, v, 4);
    VYX_SetStringEx(L, VYX_HashSetSZString(L, t, "body"), body.data(),
                    static_cast<int32_t>(body.size()));
    Hash* sys = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "sysparam"), 4);
    VYX_SetInt(L, VYX_HashSetSZString(L, sys, "@FindRule@"), 0);
    return v;
}

Hash* run_request_sysparam(VYX_State* L, TObject* request) {
    Hash* t = table_of(request);
    if (!t) return nullptr;
    return VYX_ForceTable(L, VYX_HashSetSZString(L, t, "sysparam"), 4);
}

bool bgrun_list_decode(std::string_view payload, BackgroundRunList& out) {
    out = {};
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_payload(L, payload, v)) return false;
    if (!status_reply_read(L, v.get(), out.status)) return false;
    TObject* handles = member(L, v.get(), "FuncHandle");
    TObject* names = member(L, v.get(), "FuncName");
    TObject* submits = member(L, v.get(), "SubmitTime");
    TObject* elapsed = member(L, v.get(), "ElapsedTime");
    if (!table_of(handles) || !table_of(names) || !table_of(submits) || !table_of(elapsed))
        return false;
    for (int32_t i = 0;; ++i) {
        TObject* h = list_element(handles, i);
        TObject* n = list_element(names, i);
        TObject* s = list_element(submits, i);
        TObject* e = list_element(elapsed, i);
        if (vyx_type(h) != VT_REAL || vyx_type(n) != VT_STRING || vyx_type(s) != VT_INT ||
            vyx_type(e) != VT_INT)
            break;
        std::string_view name = value_bytes(n);
        out.runs.push_back({vyx_payload_real(h), std::string(name), vyx_payload_int(s),
                            vyx_payload_int(e)});
    }
    return true;
}

Stream bgrun_handle_encode(double handle) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    Hash* t = VYX_ForceTable(L, v.get(), 4);
    VYX_SetReal(L, VYX_HashSetSZString(L, t, "FuncHandle"), handle);
    return serialise(L, v.get());
}

bool key_name_reply_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                           std::string& key_name) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_payload(L, payload, v) || !status_reply_read(L, v.get(), status)) return false;
    if (status.code != 0) return false;
    auto t = member_int(L, v.get(), "type");
    auto name = member_string(L, v.get(), "keyname");
    if (!t || !name) return false;
    type = *t;
    key_name = *name;
    return true;
}

bool key_stamp_reply_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                            int32_t& last_modified, std::string& key_name, double& datetime) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_payload(L, payload, v) || !status_reply_read(L, v.get(), status)) return false;
    if (status.code != 0) return false;
    auto t = member_int(L, v.get(), "type");
    auto stamp = member_int(L, v.get(), "lastmodified");
    auto name = member_string(L, v.get(), "keyname");
    if (!t || !stamp || !name) return false;
    type = *t;
    last_modified = *stamp;
    key_name = *name;
    datetime = record_number(member(L, v.get(), "datetime"));
    return true;
}

bool key_list_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                     std::vector<KeyListEntry>& entries) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_payload(L, payload, v) || !status_reply_read(L, v.get(), status)) return false;
    auto t = member_int(L, v.get(), "type");
    TObject* stamps = member(L, v.get(), "lastmodified");
    TObject* names = member(L, v.get(), "key");
    if (!t || !table_of(stamps) || !table_of(names)) return false;
    type = *t;
    for (int32_t i = 0;; ++i) {
        TObject* s = list_element(stamps, i);
        TObject* n = list_element(names, i);
        if (vyx_type(s) != VT_INT || vyx_type(n) != VT_STRING) break;
        entries.push_back({vyx_payload_int(s), std::string(value_bytes(n))});
    }
    return true;
}

}  // namespace client_plugin
