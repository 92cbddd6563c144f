// The test service: a loopback peer that speaks the client's framed protocol, runs script text
// with the host's own interpreter and answers with configurable behaviour.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vyx/host.h"

namespace remote_test {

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
    int delay_ms = 0;
    uint32_t kind = 0;
    std::string key_name;
    std::string echo_first;
};

// Runs a run request's program text; fills the result value (state L) or the plan's error.
void run_program(VYX_State* L, const std::string& body, const TObject* sysparam, TObject* result,
                 ReplyPlan& plan);
void register_service_functions();

struct Stats {
    std::mutex mutex;
    std::string last_body, last_sysparam, last_service, last_login, proxy_request;
    double last_handle = 0;
    int cancels = 0, dones = 0, heartbeats = 0, runs = 0;
    int in_flight = 0, peak = 0;
    int violations = 0;
    int bgmode = 0;
    int connections_open = 0;
    std::set<int32_t> cancelled;
};
Stats& stats();

// The text "stats KEY" answers with.
std::string service_stat(const std::string& key);

// Listens on 127.0.0.1 and serves every connection on its own thread. Answers the port.
int start_service(const std::string& key_dir);
// An HTTP CONNECT proxy with the given reply mode (see proxy.cpp). Answers the port.
int start_proxy(int mode);

// Encodes a body with the host converter (kinds 7 and 10 with a key file of key_dir).
std::string encode_body(uint32_t kind, const std::string& key_name, const std::string& body);

}  // namespace remote_test
