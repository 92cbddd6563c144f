// Payload records of the remote protocol: host tables carried as host value streams. Both sides
// of each exchange are here: what a client encodes and decodes, and what a service decodes and
// encodes. Routines without a state argument work in the calling thread's own host state.
//
// Rules shared by every record: keys are narrow strings; a list is a table keyed 0, 1, 2...; a
// missing or nil member counts as a member of the wrong type; a number is read from an int32,
// an int64 (as a double) or a real, anything else reading 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_values.h"

namespace vyx::remote {

// ---- status ----------------------------------------------------------------------------------

struct StatusRecord {
    int32_t code = 0;
    std::optional<std::string> message;  // only for a non-zero code
};

// "errorno" (int32 only; missing, nil or another type read as 0) and, for a non-zero code, a
// string "errormsg". False when the value is not a table.
bool status_reply_read(VYX_State* L, const TObject* value, StatusRecord& out);
// False with out untouched when the bytes do not decode; false (code 0) when they are no table.
bool status_reply_decode(std::string_view payload, StatusRecord& out);
// Decodes into a new value and answers the status reading's result.
bool status_reply_decode_stream(std::string_view payload, StatusRecord& out);
// {"errorno": code, "errormsg": message when given}.
Stream status_reply_encode(int32_t code, const char* message);
// Forces value to a table and writes the two keys into it.
bool status_reply_fill(VYX_State* L, TObject* value, int32_t code, const char* message);

// ---- login -----------------------------------------------------------------------------------

// {"username", "password", "ver": real}; the plain form sends version 0.
Stream login_request_encode(const std::string& user, const std::string& password);
Stream login_request_encode_version(const std::string& user, const std::string& password, double ver);

struct LoginRequest {
    std::string user;
    std::string password;
    double ver = 0;
    bool has_captcha = false;
    std::optional<std::string> captcha;  // when a non-empty string
    std::optional<std::string> hinf;
    std::optional<std::string> sinfo;
};
// True when the payload is a table whose "username" and "password" are strings. A payload that
// does not decode or is no table is refused (false) rather than taken for an empty login.
bool login_request_decode(std::string_view payload, std::string& user, std::string& password, double& ver);
// The same, then "captcha", "hinf" and "sinfo".
bool login_request_decode_full(std::string_view payload, LoginRequest& out);

struct LoginReply {
    StatusRecord status;
    std::optional<std::string> user_config;  // "usercfg" as string or binary, up to its first NUL
};
// False when the payload does not decode to a table.
bool login_reply_decode(std::string_view payload, LoginReply& out);
// {"errorno", "errormsg" when given, "usercfg"}.
Stream login_reply_encode(int32_t code, const char* message, const std::string& user_config);

// ---- date reply ------------------------------------------------------------------------------

Stream datetime_reply_encode(int32_t code, const char* message, const char* datetime);
// True only when "datetime" is a string.
bool datetime_reply_decode(std::string_view payload, StatusRecord& status, std::string& datetime);

// ---- runs ------------------------------------------------------------------------------------

// A new request value {"body": text, "sysparam": {"@FindRule@": 0}} made in state L.
TObject* run_request_new(VYX_State* L, std::string_view body);
// The "sysparam" table of a request value.
Hash* run_request_sysparam(VYX_State* L, TObject* request);
// request["sysparam"][name] = int32 / real / string.
void run_request_set_int(VYX_State* L, TObject* request, const char* name, int32_t value);
void run_request_set_real(VYX_State* L, TObject* request, const char* name, double value);
void run_request_set_text(VYX_State* L, TObject* request, const char* name, const char* value);

// What a service reads of a run request: the called function's name (found in the body
// text), the body, and the system parameters as text. False when "body" is not a string.
struct RunRequestText {
    std::string name;
    std::string body;
    std::string parameters;
};
bool run_request_read(const TObject* value, RunRequestText& out);
bool run_request_decode(std::string_view payload, RunRequestText& out);
bool run_request_decode_name(std::string_view payload, std::string& name, std::string& body);

// {"data": stream of result, "env": stream of env when given} as a stream; null when the result
// cannot be serialised. a and b are the serialisation options of the two inner streams.
Stream run_reply_encode(VYX_State* L, const TObject* result, const TObject* env, int32_t a, int32_t b);

// Reads a run reply: the status; for code 0 and a binary "data" with "env" missing, nil or
// binary, data = the decoded value and env = a new empty table (the env bytes are not read).
// False when the record is no table or the data does not decode. data and env are new values
// of state L, owned by the caller.
struct RunReplyValues {
    StatusRecord status;
    TObject* data = nullptr;
    TObject* env = nullptr;
};
bool run_reply_read_value(VYX_State* L, const TObject* record, RunReplyValues& out);
bool run_reply_read(VYX_State* L, std::string_view payload, RunReplyValues& out);
bool run_reply_decode(std::string_view payload, RunReplyValues& out);

// ---- background runs -------------------------------------------------------------------------

struct BackgroundRun {
    double handle = 0;
    std::string name;
    int32_t submit_time = 0;
    int32_t elapsed_time = 0;
};
struct BackgroundRunList {
    StatusRecord status;
    std::vector<BackgroundRun> runs;
};
// Rows run until the first element missing or of the wrong type in any of the four lists.
// False when the payload is no table or any of the four lists is missing.
bool bgrun_list_decode(std::string_view payload, BackgroundRunList& out);
Stream bgrun_list_encode(const std::vector<BackgroundRun>& runs);
// {"FuncHandle": handle}.
Stream bgrun_handle_encode(double handle);
// True only when "FuncHandle" is a real.
bool bgrun_handle_decode(std::string_view payload, double& handle);

// ---- shared decoding -------------------------------------------------------------------------

// Decodes a payload into a value of state L; false when the bytes do not decode.
bool decode_payload(VYX_State* L, std::string_view payload, HostValue& out);
// Serialises a value with options 0, -1.
Stream serialise(VYX_State* L, const TObject* value);

}  // namespace vyx::remote
