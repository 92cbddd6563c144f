// The test service: a loopback peer that speaks the client's framed protocol. It reads frames
// with the protocol's own connection in stream mode, decodes every request and encodes every
// reply with the protocol's record routines, runs script text with the host's interpreter and
// answers with configurable behaviour. Everything runs on one service thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vyx/host.h"

namespace vyx::remote::test {

// How the reply to one run request is made; script functions of the service set it.
struct ReplyPlan {
    int32_t errorno = 0;
    std::optional<std::string> errormsg;
    bool errormsg_not_string = false;
    int env_mode = 0;  // 0 none, 1 nil, 2 binary, 3 int
    bool no_data = false;
    bool bad_data = false;
    bool not_table = false;
    bool drop = false;
    bool never = false;
    bool after_cancel = false;  // answered only once the request's cancel has arrived
    bool bomb = false;          // a zlib body inflating beyond the client's largest body
    bool bad_zlib = false;      // a kind-5 body that is no zlib stream
    bool half_frame = false;    // the header and half the body, then silence
    bool paused_frame = false;  // the header and half the body, the rest 1.5 s later
    int delay_ms = 0;
    uint32_t kind = 0;
    std::string key_name;
    std::string echo_first;
};

// Runs a run request's program text in state L; fills the result value or the plan's error.
// Generated calls of a named function are recognised and made directly; any other text is
// compiled once and kept.
void run_program(VYX_State* L, std::string_view body, const TObject* sysparam, TObject* result,
                 ReplyPlan& plan);
void register_service_functions();

struct Stats {
    std::mutex mutex;
    std::string last_run_payload;  // the last run request, decoded when asked for
    std::string last_service, last_login, proxy_request;
    std::string login_extras;      // captcha, hinf and sinfo of the last login
    double last_login_ver = 0;
    double last_handle = 0;
    std::size_t last_request_bytes = 0, last_reply_bytes = 0;  // frames of the last run
    int cancels = 0, dones = 0, heartbeats = 0, runs = 0, type3 = 0;
    int in_flight = 0, peak = 0;
    int violations = 0;
    int bgmode = 0;
    int connections_open = 0;
    std::string peer;              // address and port of the last connection
    std::string events;            // what the event messages carried, in order
    std::string last_key_upload;   // name, bytes and auto-save flag of the last key upload
    std::set<int32_t> cancelled;
};
Stats& stats();
// The text "stats KEY" answers with.
std::string service_stat(const std::string& key);
void violation(const std::string& what);

// Listens on 127.0.0.1 and serves every connection on the service thread. Key files are read
// from the current directory. Answers the port.
int start_service();
// Stops the service thread (a process that ends without it leaves the thread running).
void stop_service();
// An HTTP CONNECT proxy with the given reply mode (see proxy.cpp). Answers the port.
int start_proxy(int mode);

}  // namespace vyx::remote::test
