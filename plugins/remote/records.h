// Payload records of the remote protocol: host tables carried as host value streams.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_values.h"

namespace client_plugin {

struct StatusRecord {
    int32_t code = 0;
    std::optional<std::string> message;  // only for a non-zero code
};

// "errorno" (int32 only; missing, nil or another type read as 0) and, for a non-zero code, a
// string "errormsg". False when the value is not a table.
bool status_reply_read(VYX_State* L, const TObject* value, StatusRecord& out);

// Login request {"username", "password", "ver": real 0} as a stream.
Stream login_request_encode(const std::string& user, const std::string& password);

struct LoginReply {
    StatusRecord status;
    std::optional<std::string> user_config;  // "usercfg" as string or binary, up to its first NUL
};
// False when the payload does not decode to a table.
bool login_reply_decode(std::string_view payload, LoginReply& out);

// A new request value {"body": text, "sysparam": {"@FindRule@": 0}} made in state L.
TObject* run_request_new(VYX_State* L, std::string_view body);
// The "sysparam" table of a request value.
Hash* run_request_sysparam(VYX_State* L, TObject* request);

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
// False when the payload is no table or any of the four lists is missing.
bool bgrun_list_decode(std::string_view payload, BackgroundRunList& out);
// {"FuncHandle": handle} as a stream, built in the calling thread's host state.
Stream bgrun_handle_encode(double handle);

// Decoders of unsolicited key replies; their results are not used further.
bool key_name_reply_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                           std::string& key_name);
bool key_stamp_reply_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                            int32_t& last_modified, std::string& key_name, double& datetime);
struct KeyListEntry {
    int32_t last_modified = 0;
    std::string name;
};
bool key_list_decode(std::string_view payload, StatusRecord& status, int32_t& type,
                     std::vector<KeyListEntry>& entries);

}  // namespace client_plugin
