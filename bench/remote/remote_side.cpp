/*
 * Drives the remote client by calling interpreter functions by name. The constructor loads the
 * plug-in, opens a session and keeps its handle, which the later calls pass along until the
 * destructor hands it to client_destroy. Results are read as tables with a status at index 0,
 * where 0 means success, and the payload at index 1. Single calls and batches send one value
 * wrapped in a table and compare what comes back with it.
 */
#include "remote_side.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "vyx/embed.h"

namespace vyx::remote::bench {

namespace {

TObject* element(const TObject* table, int32_t i) {
    if (vyx_type(table) != VT_TABLE) return nullptr;
    return VYX_HashGetInt(static_cast<Hash*>(vyx_payload_ptr(table)), i);
}

// A borrowed byte copy of a record as a call argument (the owner keeps its content).
TObject borrowed(const TObject* v) {
    TObject copy;
    std::memcpy(&copy, v, sizeof copy);
    // Arguments built this way are not freed after the call, so the record they were copied from
    // must outlive every use of them.
    copy.ownership = VYX_RAWCOPY;
    return copy;
}

}  // namespace

Value::~Value() { VYX_FreeObjectContent(vyx::embed::main_state(), &v_); }

// Only integers and strings can compare equal; any other type gives false, even against itself.
// Lengths are compared before memcmp, so it never reads past the shorter string.
bool same_value(const TObject* a, const TObject* b) {
    if (vyx_type(a) != vyx_type(b)) return false;
    if (vyx_type(a) == VT_INT) return vyx_payload_int(a) == vyx_payload_int(b);
    if (vyx_type(a) == VT_STRING)
        return VYX_StringLen(a) == VYX_StringLen(b) &&
               std::memcmp(VYX_AsString(a), VYX_AsString(b), static_cast<std::size_t>(VYX_StringLen(a))) == 0;
    return false;
}

RemoteSide::RemoteSide(const std::string& plugin_path, int port) : L_(vyx::embed::main_state()) {
    std::string error;
    if (!vyx::embed::load_plugin(plugin_path, &error)) throw std::runtime_error(error);
    TObject args[4];
    for (auto& a : args) vyx_init_nil(&a);
    VYX_SetString(L_, &args[0], "127.0.0.1");
    VYX_SetInt(L_, &args[1], port);
    VYX_SetString(L_, &args[2], "bench");
    VYX_SetString(L_, &args[3], "pw");
    Value opened;
    call("client_session", args, 4, opened.get());
    // Unlike the borrowed arguments elsewhere, this array owns its strings and must release them
    // itself.
    for (auto& a : args) VYX_FreeObjectContent(L_, &a);
    TObject* code = element(opened.get(), 0);
    if (!code || vyx_payload_int(code) != 0) throw std::runtime_error("the session did not open");
    // The handle is duplicated because the table it sits in is released when opened goes out of
    // scope.
    VYX_DupObject(L_, session_.get(), element(opened.get(), 1), 1);
    VYX_SetString(L_, function_.get(), "svc_echo_value");
}

RemoteSide::~RemoteSide() {
    TObject args[1] = {borrowed(session_.get())};
    Value ignored;
    call("client_destroy", args, 1, ignored.get());
}

int RemoteSide::call(const char* name, TObject* args, int argc, TObject* result) {
    return L_->call_by_name(name, L_, args, argc, result);
}

// The parameter table is built once, outside the loop. A wrong answer clears ok but does not stop
// the loop, so a timing still covers n calls.
bool RemoteSide::calls(int n, const TObject* value) {
    Value param;
    VYX_DupObject(L_, VYX_HashSetInt(L_, VYX_ForceTable(L_, param.get(), 4), 0), value, 1);
    TObject args[3] = {borrowed(session_.get()), borrowed(function_.get()), borrowed(param.get())};
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        Value result;
        call("client_call", args, 3, result.get());
        TObject* code = element(result.get(), 0);
        ok = ok && code && vyx_payload_int(code) == 0 && same_value(element(result.get(), 1), value);
    }
    return ok;
}

// Sets the bound on parallel jobs, submits all n, then collects them with one client_batch_all.
// Results are looked up at indexes 0 to n - 1, and a failed or different one is not counted: 99
// good results out of 100 give false.
bool RemoteSide::batch(int n, int parallel, const TObject* value) {
    Value bound, previous;
    VYX_SetInt(L_, bound.get(), parallel);
    TObject bound_arg[1] = {borrowed(bound.get())};
    call("client_batch_setparallel", bound_arg, 1, previous.get());
    Value param;
    VYX_DupObject(L_, VYX_HashSetInt(L_, VYX_ForceTable(L_, param.get(), 4), 0), value, 1);
    TObject args[3] = {borrowed(session_.get()), borrowed(function_.get()), borrowed(param.get())};
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        Value submitted;
        call("client_batch_call", args, 3, submitted.get());
        TObject* code = element(submitted.get(), 0);
        ok = ok && code && vyx_payload_int(code) == 0;
    }
    Value all;
    call("client_batch_all", nullptr, 0, all.get());
    int delivered = 0;
    for (int32_t i = 0; i < n; ++i) {
        TObject* job = element(all.get(), i);
        TObject* code = element(job, 0);
        if (code && vyx_payload_int(code) == 0 && same_value(element(job, 1), value)) ++delivered;
    }
    return ok && delivered == n;
}

std::pair<std::size_t, std::size_t> RemoteSide::frame_sizes() {
    VYX_SetString(L_, admin_text_.get(), "stats sizes");
    TObject args[2] = {borrowed(session_.get()), borrowed(admin_text_.get())};
    Value result;
    call("client_admin", args, 2, result.get());
    std::size_t request = 0, reply = 0;
    // The text holds the request size first, so "120 96" gives {120, 96}. Without a text the sizes
    // stay 0.
    if (TObject* text = element(result.get(), 1))
        std::sscanf(VYX_AsString(text), "%zu %zu", &request, &reply);
    return {request, reply};
}

}  // namespace vyx::remote::bench
