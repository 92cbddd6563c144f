/*
 * Translates between C++ records and the serialised host tables carried as payloads: status,
 * login, date, run and background-run messages. Encoders fill a table and serialise it; decoders
 * rebuild the value from the payload and copy its members out by name. The member names tie each
 * encoder to its decoder, so they must change together. Functions that take no state work in the
 * calling thread's host state. Several decoders build on status_reply_read, which treats errorno
 * as the outcome of the whole reply.
 */
#include "records.h"

#include "called_function.h"
#include "record_tables.h"

namespace vyx::remote {

namespace {

// A fresh table record in the thread's state, serialised and released.
template <class Fill>
Stream encode_record(Fill&& fill) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    // Without an object the fill step is skipped and the caller gets an empty stream.
    if (!v.get()) return Stream();
    fill(L, VYX_ForceTable(L, v.get(), 4));
    return serialise(L, v.get());
}

}  // namespace

bool decode_payload(VYX_State* L, std::string_view payload, HostValue& out) {
    if (!out.get()) return false;
    // The size is passed as an int32, so a payload has to be smaller than 2 GiB.
    return VYX_MemToObj(L, out.get(), payload.data(), static_cast<int32_t>(payload.size())) != 0;
}

Stream serialise(VYX_State* L, const TObject* value) { return Stream(VYX_ObjToStrm(L, value, 0, -1)); }

// ---- status ----------------------------------------------------------------------------------

bool status_reply_read(VYX_State* L, const TObject* value, StatusRecord& out) {
    out = {};
    // A value that is not a table is the one case that answers false, and out has been cleared by
    // then.
    if (!table_of(value)) return false;
    if (auto code = member_int(L, value, "errorno")) out.code = *code;
    // The message is read just for a non-zero code, so an errormsg sent along with code 0 is
    // ignored.
    if (out.code != 0) out.message = member_string(L, value, "errormsg");
    return true;
}

bool status_reply_decode(std::string_view payload, StatusRecord& out) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    // A payload that cannot be decoded leaves out as the caller had it; past this point out is
    // overwritten.
    if (!decode_payload(L, payload, v)) return false;
    out = {};
    return status_reply_read(L, v.get(), out);
}

bool status_reply_decode_stream(std::string_view payload, StatusRecord& out) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    // The result is not tested here: status_reply_read decides by whether v holds a table. Unlike
    // in status_reply_decode, out is therefore cleared even when decoding fails.
    decode_payload(L, payload, v);
    return status_reply_read(L, v.get(), out);
}

bool status_reply_fill(VYX_State* L, TObject* value, int32_t code, const char* message) {
    if (!value) return false;
    Hash* t = VYX_ForceTable(L, value, 4);
    if (!t) return false;
    VYX_SetInt(L, VYX_HashSetSZString(L, t, "errorno"), code);
    // A null message leaves errormsg out of the table instead of writing an empty text.
    if (message) VYX_SetString(L, VYX_HashSetSZString(L, t, "errormsg"), message);
    return true;
}

Stream status_reply_encode(int32_t code, const char* message) {
    VYX_State* L = thread_host_state();
    TObject* v = VYX_NewObject(L);
    if (!v) return Stream();
    status_reply_fill(L, v, code, message);
    // The object must be serialised before it is released, as the record exists nowhere else.
    Stream s = serialise(L, v);
    value_release(L, v);
    return s;
}

// ---- login -----------------------------------------------------------------------------------

Stream login_request_encode_version(const std::string& user, const std::string& password, double ver) {
    return encode_record([&](VYX_State* L, Hash* t) {
        put_text(L, t, "username", user);
        put_text(L, t, "password", password);
        VYX_SetReal(L, VYX_HashSetSZString(L, t, "ver"), ver);
    });
}

Stream login_request_encode(const std::string& user, const std::string& password) {
    return login_request_encode_version(user, password, 0.0);
}

namespace {

bool read_login(VYX_State* L, const TObject* v, std::string& user, std::string& password, double& ver) {
    auto u = member_string(L, v, "username");
    auto p = member_string(L, v, "password");
    // Both fields are required. When one is missing, both strings are cleared so that no half-read
    // pair remains, and ver keeps its old value.
    if (!u || !p) {
        user.clear();
        password.clear();
        return false;
    }
    user = std::move(*u);
    password = std::move(*p);
    ver = record_number(member(L, v, "ver"));
    return true;
}

}  // namespace

bool login_request_decode(std::string_view payload, std::string& user, std::string& password, double& ver) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    // Failing here leaves the outputs untouched, whereas a table lacking a name or password clears
    // both strings in read_login.
    if (!decode_payload(L, payload, v) || !table_of(v.get())) return false;
    return read_login(L, v.get(), user, password, ver);
}

bool login_request_decode_full(std::string_view payload, LoginRequest& out) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_payload(L, payload, v) || !table_of(v.get())) return false;
    if (!read_login(L, v.get(), out.user, out.password, out.ver)) return false;
    auto captcha = member_string(L, v.get(), "captcha");
    // Presence and content are kept apart: no captcha member gives false and no text, an empty one
    // gives true and no text, and "ab12" gives true and "ab12".
    out.has_captcha = captcha.has_value();
    out.captcha.reset();
    if (captcha && !captcha->empty()) out.captcha = std::move(captcha);
    // These two are optional; a missing one does not fail the decode, and it replaces whatever out
    // held before.
    out.hinf = member_string(L, v.get(), "hinf");
    out.sinfo = member_string(L, v.get(), "sinfo");
    return true;
}

bool login_reply_decode(std::string_view payload, LoginReply& out) {
    out = {};
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_payload(L, payload, v) || !table_of(v.get())) return false;
    // The result can be ignored because v was just shown to hold a table.
    status_reply_read(L, v.get(), out.status);
    TObject* cfg = member(L, v.get(), "usercfg");
    if (vyx_type(cfg) == VT_STRING || vyx_type(cfg) == VT_BINARY) {
        std::string_view bytes = value_bytes(cfg);
        // The text ends at the first NUL, so the bytes "a=1" followed by two NULs give "a=1";
        // without a NUL, find returns npos and the whole value is taken.
        out.user_config = std::string(bytes.substr(0, bytes.find('\0')));
    }
    return true;
}

Stream login_reply_encode(int32_t code, const char* message, const std::string& user_config) {
    return encode_record([&](VYX_State* L, Hash* t) {
        VYX_SetInt(L, VYX_HashSetSZString(L, t, "errorno"), code);
        if (message) VYX_SetString(L, VYX_HashSetSZString(L, t, "errormsg"), message);
        put_text(L, t, "usercfg", user_config);
    });
}

// ---- date reply ------------------------------------------------------------------------------

Stream datetime_reply_encode(int32_t code, const char* message, const char* datetime) {
    return encode_record([&](VYX_State* L, Hash* t) {
        VYX_SetInt(L, VYX_HashSetSZString(L, t, "errorno"), code);
        if (message) VYX_SetString(L, VYX_HashSetSZString(L, t, "errormsg"), message);
        // A reply written without a date makes datetime_reply_decode answer false, though it still
        // fills in the status.
        if (datetime) VYX_SetString(L, VYX_HashSetSZString(L, t, "datetime"), datetime);
    });
}

bool datetime_reply_decode(std::string_view payload, StatusRecord& status, std::string& datetime) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_payload(L, payload, v)) return false;
    status = {};
    if (!status_reply_read(L, v.get(), status)) return false;
    auto text = member_string(L, v.get(), "datetime");
    // The status is already set at this point, so after a false answer caused by a missing date
    // the caller can still read the error code.
    if (!text) return false;
    datetime = std::move(*text);
    return true;
}

// ---- runs ------------------------------------------------------------------------------------

TObject* run_request_new(VYX_State* L, std::string_view body) {
    // The caller owns the returned object and has to release it in the same state.
    TObject* v = VYX_NewObject(L);
    if (!v) return nullptr;
    Hash* t = VYX_ForceTable(L, v, 4);
    put_text(L, t, "body", body);
    Hash* sys = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "sysparam"), 4);
    VYX_SetInt(L, VYX_HashSetSZString(L, sys, "@FindRule@"), 0);
    return v;
}

Hash* run_request_sysparam(VYX_State* L, TObject* request) {
    // The request itself must already be a table; it is not converted here, and the setters below
    // silently do nothing when it is not one. The sysparam member, by contrast, is created or
    // forced on demand.
    Hash* t = table_of(request);
    if (!t) return nullptr;
    return VYX_ForceTable(L, VYX_HashSetSZString(L, t, "sysparam"), 4);
}

void run_request_set_int(VYX_State* L, TObject* request, const char* name, int32_t value) {
    // Assigning in place lets a name be set twice, even with another type, since the old content
    // is released first.
    if (Hash* sys = run_request_sysparam(L, request)) value_assign_int(L, VYX_HashSetSZString(L, sys, name), value);
}

void run_request_set_real(VYX_State* L, TObject* request, const char* name, double value) {
    if (Hash* sys = run_request_sysparam(L, request)) value_assign_real(L, VYX_HashSetSZString(L, sys, name), value);
}

void run_request_set_text(VYX_State* L, TObject* request, const char* name, const char* value) {
    if (Hash* sys = run_request_sysparam(L, request)) value_set_text(L, VYX_HashSetSZString(L, sys, name), value);
}

bool run_request_read(const TObject* value, RunRequestText& out) {
    VYX_State* L = thread_host_state();
    auto body = member_string(L, value, "body");
    if (!body) return false;
    // The name has to be worked out before the body is moved into out on the next line.
    out.name = called_function_name(*body);
    out.body = std::move(*body);
    // Without this, a reused out would keep the parameters of an earlier request when this one has
    // no sysparam.
    out.parameters.clear();
    if (TObject* sysparam = member(L, value, "sysparam")) {
        if (char* text = VYX_ObjToStr(L, sysparam, 1)) {
            out.parameters = text;
            // The host allocated this text, so it is copied into the string and then given back
            // with VYX_Free.
            VYX_Free(text);
        }
    }
    return true;
}

bool run_request_decode(std::string_view payload, RunRequestText& out) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_payload(L, payload, v)) return false;
    return run_request_read(v.get(), out);
}

bool run_request_decode_name(std::string_view payload, std::string& name, std::string& body) {
    // Decoding into a local record leaves name and body unchanged on failure.
    RunRequestText text;
    if (!run_request_decode(payload, text)) return false;
    name = std::move(text.name);
    body = std::move(text.body);
    return true;
}

Stream run_reply_encode(VYX_State* L, const TObject* result, const TObject* env, int32_t a, int32_t b) {
    // The arguments a and b apply to the inner streams of result and env; the outer record is
    // serialised with the fixed values in serialise.
    Stream data(VYX_ObjToStrm(L, result, a, b));
    // A result that cannot be serialised fails the whole reply, while an env that cannot be is
    // merely left out further down.
    if (!data) return Stream();
    Stream env_stream;
    if (env) env_stream = Stream(VYX_ObjToStrm(L, env, a, b));
    // The record refers to the inner streams' bytes without copying them.
    TObject record;
    // The record lives on the stack, so it needs a defined type before VYX_ForceTable looks at it.
    vyx_init_nil(&record);
    Hash* t = VYX_ForceTable(L, &record, 4);
    put_borrowed_binary(L, t, "data", data.view());
    if (env && env_stream) put_borrowed_binary(L, t, "env", env_stream.view());
    Stream out = serialise(L, &record);
    // Just the content is freed, because the object itself is a local variable. data and
    // env_stream must outlive this call and the serialising above it, as the record borrows their
    // bytes.
    VYX_FreeObjectContent(L, &record);
    return out;
}

bool run_reply_read_value(VYX_State* L, const TObject* record, RunReplyValues& out) {
    if (!status_reply_read(L, record, out.status)) return false;
    // An error reply counts as read: the answer is true, but out.data and out.env are not written.
    // Callers have to look at the status code and at the data before using them.
    if (out.status.code != 0) return true;
    TObject* data = member(L, record, "data");
    TObject* env = member(L, record, "env");
    // A data member that is missing or not binary, or an env of another type, also answers true
    // with just the status filled in.
    if (vyx_type(data) != VT_BINARY || (env && vyx_type(env) != VT_BINARY)) return true;
    std::string_view bytes = value_bytes(data);
    HostValue decoded(L);
    HostValue empty_env(L);
    if (!decoded.get() || !empty_env.get()) return false;
    if (!VYX_MemToObj(L, decoded.get(), bytes.data(), static_cast<int32_t>(bytes.size()))) return false;
    // The env member is checked for its type but not decoded; the caller receives a new empty
    // table in its place.
    VYX_ForceTable(L, empty_env.get(), 4);
    // Both values are handed over after the last step that can fail, so until then the HostValue
    // holders still own them. From here on they belong to the caller, in state L.
    out.data = decoded.release();
    out.env = empty_env.release();
    return true;
}

bool run_reply_read(VYX_State* L, std::string_view payload, RunReplyValues& out) {
    HostValue v(L);
    if (!decode_payload(L, payload, v)) return false;
    return run_reply_read_value(L, v.get(), out);
}

bool run_reply_decode(std::string_view payload, RunReplyValues& out) {
    return run_reply_read(thread_host_state(), payload, out);
}

// ---- background runs -------------------------------------------------------------------------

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
    // All four lists must be present as tables, even for a reply with no runs.
    if (!table_of(handles) || !table_of(names) || !table_of(submits) || !table_of(elapsed))
        return false;
    for (int32_t i = 0;; ++i) {
        TObject* h = list_element(handles, i);
        TObject* n = list_element(names, i);
        TObject* s = list_element(submits, i);
        TObject* e = list_element(elapsed, i);
        // The lists run in parallel, and the first index where one lacks an element of the
        // expected type ends the reading. Three handles beside two names give two runs.
        if (vyx_type(h) != VT_REAL || vyx_type(n) != VT_STRING || vyx_type(s) != VT_INT ||
            vyx_type(e) != VT_INT)
            break;
        out.runs.push_back({vyx_payload_real(h), std::string(value_bytes(n)), vyx_payload_int(s),
                            vyx_payload_int(e)});
    }
    return true;
}

Stream bgrun_list_encode(const std::vector<BackgroundRun>& runs) {
    return encode_record([&](VYX_State* L, Hash* t) {
        // The four tables are made before the loop, so an empty list still encodes into something
        // bgrun_list_decode accepts.
        Hash* h = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "FuncHandle"), 4);
        Hash* n = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "FuncName"), 4);
        Hash* s = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "SubmitTime"), 4);
        Hash* e = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "ElapsedTime"), 4);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            // Keys count up from 0 without gaps, because the decoder stops at the first missing
            // index.
            const auto k = static_cast<int32_t>(i);
            VYX_SetReal(L, VYX_HashSetInt(L, h, k), runs[i].handle);
            // Passing the length keeps a name whole even if it contains a NUL.
            VYX_SetStringEx(L, VYX_HashSetInt(L, n, k), runs[i].name.data(),
                            static_cast<int32_t>(runs[i].name.size()));
            VYX_SetInt(L, VYX_HashSetInt(L, s, k), runs[i].submit_time);
            VYX_SetInt(L, VYX_HashSetInt(L, e, k), runs[i].elapsed_time);
        }
    });
}

Stream bgrun_handle_encode(double handle) {
    return encode_record(
        [&](VYX_State* L, Hash* t) { VYX_SetReal(L, VYX_HashSetSZString(L, t, "FuncHandle"), handle); });
}

bool bgrun_handle_decode(std::string_view payload, double& handle) {
    VYX_State* L = thread_host_state();
    HostValue v(L);
    if (!decode_payload(L, payload, v)) return false;
    TObject* h = member(L, v.get(), "FuncHandle");
    // The handle must be stored as a real, as bgrun_handle_encode does; an integer is refused, not
    // converted, and handle keeps its old value.
    if (vyx_type(h) != VT_REAL) return false;
    handle = vyx_payload_real(h);
    return true;
}

}  // namespace vyx::remote
