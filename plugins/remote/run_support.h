// Pieces shared by remote execution, background runs and batches: named options, system
// parameters, the generated call program, and the decoded reply of a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "client.h"
#include "host_values.h"
#include "program_text.h"
#include "value/arg_info.h"
#include "vyx/host.h"

namespace vyx::remote {

// Option name -> system parameter name, in byte-wise option name order.
const std::map<std::string, std::string>& sys_param_names();

// Named options (unevaluated arguments) of args[from..argc).
vyx::ArgInfoMap collect_options(VYX_State* L, TObject* args, int argc, int from);
std::optional<std::string> get_string_option(VYX_State* L, const vyx::ArgInfoMap& options,
                                             const char* name);
std::optional<int32_t> get_int_option(VYX_State* L, const vyx::ArgInfoMap& options,
                                      const char* name);
// For every entry of the system parameter table: sysparam[parameter] = the option's value.
void apply_sys_params(VYX_State* L, const vyx::ArgInfoMap& options, Hash* sysparam);


// The decoded reply of a run.
struct CallResult {
    CallResult() = default;
    ~CallResult();
    CallResult(const CallResult&) = delete;
    CallResult& operator=(const CallResult&) = delete;
    // Releases the values through L.
    void release_values(VYX_State* L);

    TObject* data = nullptr;
    TObject* env = nullptr;
    int32_t errorno = 0;
    int32_t job_id = 0;
    std::string errormsg;
    std::string key;
    std::string group;
    int32_t status = 0;
};

// Fills d from a run reply: [errorno, errormsg] for a non-zero status; the data value and an
// empty environment table for a reply with data; nothing when the reply is not a record or its
// data does not decode. The reply's bytes are released once read.
void decode_call_reply(VYX_State* L, CallResult& d, Result& reply);

// How a wait for a reply ended.
enum class WaitEnd { ready, timed_out, stopped };
// Waits until the future is ready, the deadline (when given) has passed, or L is asked to stop
// (its task canceled, or the process ending), looking at the stop request every 20 ms. A reply
// that is there wins over both. A reply that is not there yet is first polled for during the
// session's reply window (SpinWindow), which learns from how long this wait took; request_bytes
// (the size of the request sent) lets the window stretch over the time those bytes take in
// transit. With the request's id (sent without a sink), the waiter also takes its reply itself
// while it polls, when the reply is the next frame on the socket (Client::take_reply_early).
WaitEnd wait_reply(Client& session, ResultFuture& future, VYX_State* L,
                   std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                   std::size_t request_bytes = 0, int32_t request_id = 0);

// Bad-argument result pair.
void write_pair(VYX_State* L, Hash* t, int32_t code, std::string_view text);


}  // namespace vyx::remote
