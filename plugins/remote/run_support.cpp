/*
 * Turns script options into request parameters, waits for the reply and unpacks it for callers
 * such as remote_run. Named options stay unevaluated until a getter or apply_sys_params asks for
 * them, and each lookup evaluates just that option. Once a request is sent, wait_reply says how
 * the wait ended, and decode_call_reply then fills a CallResult from the bytes received. That
 * CallResult owns its two host values until they are released or moved out, while write_pair
 * reports failures to the script.
 */
#include "run_support.h"

#include <algorithm>

#include <fmt/format.h>

#include "host_values.h"
#include "records.h"
#include "value/expr_evaluator.h"
#include "value/typed_value.h"

namespace vyx::remote {

const std::map<std::string, std::string>& sys_param_names() {
    static const std::map<std::string, std::string> names = {
        {"stock", "StockID"},        {"cycle", "Cycle"},
        {"time", "CurrentDate"},     {"rate", "bRate"},
        {"rateday", "RateDay"},      {"precision", "Precision"},
        {"viewpoint", "viewpoint"},  {"reportmode", "ReportMode"},
        {"emptymode", "EmptyMode"},  {"nday", "nDay"},
        {"freecycle", "FreeCycle"},  {"stockarr", "CurrentStockArr"},
        {"cdmode", "ChangedDateMode"}, {"cyclefilter", "cyclefilter"},
        {"profiler", "profiler"},    {"bk", "CurrentBkName"},
        {"fp", "Precision"},         {"cf", "cyclefilter"},
    };
    return names;
}

// With argc 3 and from 1 this collects args[1] and args[2]; with from 3 nothing is left and the
// map is empty.
vyx::ArgInfoMap collect_options(VYX_State* L, TObject* args, int argc, int from) {
    if (argc <= from) return {};
    return vyx::collect_arg_infos(L, args + from, argc - from);
}

namespace {

// Evaluates an option and hands its first value to use; temporaries end with the evaluator.
template <class F>
void with_first_value(VYX_State* L, const vyx::ArgInfoMap& options, const char* name, F&& use) {
    const vyx::ArgInfo* info = vyx::arg_info_map_find(options, name);
    if (!info) return;
    vyx::ExprEvaluator e(L, info->base);
    vyx::evaluate_arguments(e, info->value_ref);
    if (e.values.empty()) return;
    use(e.values[0]);
}

}  // namespace

std::optional<std::string> get_string_option(VYX_State* L, const vyx::ArgInfoMap& options,
                                             const char* name) {
    std::optional<std::string> out;
    with_first_value(L, options, name, [&](const vyx::TypedValue& v) {
        // The value is a view, so it is copied before the evaluator goes. Another type leaves out
        // empty, just like an option that was not given.
        if (v.index() == vyx::kTypedNarrow) out = std::string(std::get<std::string_view>(v));
    });
    return out;
}

std::optional<int32_t> get_int_option(VYX_State* L, const vyx::ArgInfoMap& options,
                                      const char* name) {
    std::optional<int32_t> out;
    with_first_value(L, options, name, [&](const vyx::TypedValue& v) {
        // No conversion is made: an option that evaluates to a real 5.0 yields nullopt, not 5.
        if (v.index() == vyx::kTypedInt32) out = std::get<int32_t>(v);
    });
    return out;
}

void apply_sys_params(VYX_State* L, const vyx::ArgInfoMap& options, Hash* sysparam) {
    // Map order decides when two options share a parameter: "fp" comes before "precision" and "cf"
    // before "cyclefilter", so the longer name is written last and wins.
    for (const auto& [option, parameter] : sys_param_names()) {
        with_first_value(L, options, option.c_str(), [&](const vyx::TypedValue& v) {
            if (v.index() == vyx::kTypedEmpty) return;
            vyx::typed_to_value(L, v, VYX_HashSetSZString(L, sysparam, parameter.c_str()));
        });
    }
}

CallResult::~CallResult() { release_values(thread_host_state()); }

// Clearing both pointers makes a second call harmless, so the destructor does nothing after an
// explicit release.
void CallResult::release_values(VYX_State* L) {
    if (data) VYX_FreeObj(L, data);
    if (env) VYX_FreeObj(L, env);
    data = env = nullptr;
}

// Expects a fresh d: the early returns leave it as it was, and the assignments at the end
// overwrite its pointers without freeing them.
void decode_call_reply(VYX_State* L, CallResult& d, Result& reply) {
    HostValue record(L);
    if (!record.get()) return;
    const bool decoded = VYX_MemToObj(L, record.get(), reply.body.data(),
                                      static_cast<int32_t>(reply.body.size())) != 0;
    reply.body.release();  // the record holds what is needed; a large reply is not kept twice
    if (!decoded) return;
    RunReplyValues values;
    if (!run_reply_read_value(L, record.get(), values)) return;
    d.errorno = values.status.code;
    if (d.errorno != 0) {
        d.errormsg = values.status.message.value_or("");
        return;
    }
    d.data = values.data;
    d.env = values.env;
}

WaitEnd wait_reply(Client& session, ResultFuture& future, VYX_State* L,
                   std::optional<std::chrono::steady_clock::time_point> deadline, std::size_t request_bytes,
                   int32_t request_id) {
    using Clock = std::chrono::steady_clock;
    if (future.is_ready()) return WaitEnd::ready;
    SpinWindow& window = session.reply_window();
    const auto stretch = SpinWindow::transit_time(request_bytes);
    const auto start = Clock::now();
    // While polling, the waiter also looks at the socket for its reply itself.
    ByteBuffer peeked;
    auto look = [&] {
        if (request_id != 0) session.take_reply_early(request_id, peeked);
    };
    if (window.poll([&] { return future.is_ready(); }, look, stretch)) return WaitEnd::ready;
    // A wait given up after a while also says that replies come late; one given up sooner
    // says nothing.
    auto give_up = [&](WaitEnd end) {
        const auto waited = Clock::now() - start;
        if (waited > SpinWindow::ceiling(stretch)) window.learn(waited, stretch);
        return end;
    };
    const auto slice = std::chrono::milliseconds(20);
    for (;;) {
        // Checked ahead of the deadline and the stop request, so a reply that arrived during the
        // last sleep still counts.
        if (future.is_ready()) {
            window.learn(Clock::now() - start, stretch);
            return WaitEnd::ready;
        }
        auto until = Clock::now() + slice;
        if (deadline) {
            if (Clock::now() >= *deadline) return give_up(WaitEnd::timed_out);
            // With 50 ms left the sleeps last about 20, 20 and 10 ms, so the deadline is not
            // overshot by a whole slice.
            until = std::min(until, *deadline);
        }
        if (VYX_StopRequested(L)) return give_up(WaitEnd::stopped);
        // The outcome is ignored because the next pass checks everything again.
        future.wait_until(until);
    }
}

// The length is passed along, so text needs no terminating NUL.
void write_pair(VYX_State* L, Hash* t, int32_t code, std::string_view text) {
    VYX_SetInt(L, VYX_HashSetInt(L, t, 0), code);
    VYX_SetStringEx(L, VYX_HashSetInt(L, t, 1), text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace vyx::remote
