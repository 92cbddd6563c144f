// client_exec and client_call: run script text or a named function on the service.
#include "messages.h"
#include "plugin_state.h"
#include "remote_run.h"
#include "script_functions.h"
#include "value/boundary.h"
#include "value/expr_evaluator.h"
#include "value/typed_value.h"

namespace vyx::remote {

namespace {

bool is_expr(const TObject* v) { return vyx_type(v) == VT_EXPR; }
bool is_table(const TObject* v) { return vyx_type(v) == VT_TABLE; }

// A "service" option given by name wins over the client's default service.
std::string service_or_default(VYX_State* L, const vyx::ArgInfoMap& options, const Client& c) {
    if (auto s = get_string_option(L, options, "service")) return *s;
    return c.default_service();
}

// The form of client_exec whose third argument is an expression: settings come as named options
// instead of by position. Without a session it returns 0 and leaves the result table as it is.
int exec_named_options(VYX_State* L, TObject* args, int argc, Hash* result) {
    auto client = client_session_from_value(&args[0]);
    if (!client) return 0;
    // Options are collected from index 2, after the session and the script.
    const vyx::ArgInfoMap options = collect_options(L, args, argc, 2);
    RequestValue request(L, VYX_AsString(&args[1]));
    if (!options.empty()) apply_sys_params(L, options, run_request_sysparam(L, request.get()));
    remote_run(L, *client, request.get(), service_or_default(L, options, *client),
               get_int_option(L, options, "timeout"), result);
    return 1;
}

// Body of a call with n arguments, with the declarations of a "code" option in front.
std::string call_program(VYX_State* L, const vyx::ArgInfoMap& options, const std::string& function,
                         int64_t n) {
    // The count n shapes the generated text, so callers must know the number of arguments before
    // they build the request.
    std::string body = call_program_text(function, n);
    if (auto code = get_string_option(L, options, "code")) return program_with_code(*code, body);
    return body;
}

// Handles client_call when its second argument is an expression holding the whole call. The
// arguments are evaluated here, on the caller's side, and their values travel in the request's
// "Paras" table, while the program text carries the function name and the argument count.
int call_expression(VYX_State* L, TObject* args, int argc, Hash* result) {
    auto client = client_session_from_value(&args[0]);
    if (!client) return write_pair(L, result, -1, msg::kSessionNotFound), 1;
    auto target = vyx::parse_call_target(&args[1]);
    if (!target) return write_pair(L, result, -1, msg::kBadCallCapture), 1;
    vyx::ExprEvaluator e(L, target->base);
    e.keep_binaries = true;  // argument values travel as values: a binary stays a binary
    vyx::evaluate_arguments(e, target->args);
    const auto n = static_cast<int32_t>(e.values.size());
    const vyx::ArgInfoMap options = collect_options(L, args, argc, 2);
    RequestValue request(L, call_program(L, options, target->function_name, n));
    Hash* sysparam = run_request_sysparam(L, request.get());
    if (!options.empty()) apply_sys_params(L, options, sysparam);
    // Values are stored under keys counted from 0, so arguments 10 and 20 become Paras[0] = 10 and
    // Paras[1] = 20. A call without arguments gets no "Paras" from here.
    if (n >= 1) {
        Hash* paras = VYX_ForceTable(L, VYX_HashSetSZString(L, sysparam, "Paras"), n);
        for (int32_t i = 0; i < n; ++i) vyx::typed_to_value(L, e.values[i], VYX_HashSetInt(L, paras, i));
    }
    remote_run(L, *client, request.get(), service_or_default(L, options, *client),
               get_int_option(L, options, "timeout"), result);
    return 1;
}

}  // namespace

// Checks the arguments in order, then builds a request from the script and runs it. Failures found
// here are written into the result table as a pair with code -1, and the function still returns 1.
int client_exec(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 2) return write_pair(L, t, -1, msg::kTooFewArguments), 1;
        if (!VYX_AnyCheck(&args[0]) || !VYX_StringCheckCompatible(&args[1]))
            return write_pair(L, t, -1, msg::kBadArgument), 1;
        // An expression in third place switches to named options. Anything else there must be a
        // table, so a positional timeout can be given only after a sysparam table.
        if (argc >= 3) {
            if (is_expr(&args[2])) return exec_named_options(L, args, argc, t);
            if (!is_table(&args[2])) return write_pair(L, t, -1, msg::kBadParam), 1;
        }
        // Argument errors are reported before the session is looked up, so a call with both faults
        // gets the argument message.
        if (argc >= 4 && !VYX_NumberCheck(&args[3])) return write_pair(L, t, -1, msg::kBadTimeout), 1;
        auto client = client_session_from_value(&args[0]);
        if (!client) return write_pair(L, t, -1, msg::kSessionNotFound), 1;
        RequestValue request(L, VYX_AsString(&args[1]));
        if (argc >= 3) replace_sysparam(L, request.get(), &args[2]);
        // Stays empty without a fourth argument, so that remote_run can tell "not given" from a
        // timeout of 0.
        std::optional<int32_t> timeout;
        if (argc >= 4) timeout = VYX_AsInt(&args[3]);
        // The positional form has no place for a service and uses the client's default.
        remote_run(L, *client, request.get(), client->default_service(), timeout, t);
        return 1;
    });
}

// Accepts either a captured call expression, passed on to call_expression, or a function name
// followed by positional tables and a timeout, which may be mixed with named options.
int client_call(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 2) return write_pair(L, t, -1, msg::kTooFewArguments), 1;
        if (!VYX_AnyCheck(&args[0])) return write_pair(L, t, -1, msg::kBadSession), 1;
        if (is_expr(&args[1])) return call_expression(L, args, argc, t);
        if (!VYX_StringCheckCompatible(&args[1])) return write_pair(L, t, -1, msg::kBadFunc), 1;
        // An expression in one of these places is a named option, not the positional value. With a
        // parameter table at index 2 and an expression at index 3, has_param is true and
        // has_sysparam is false.
        const bool has_param = argc > 2 && !is_expr(&args[2]);
        const bool has_sysparam = argc > 3 && !is_expr(&args[3]);
        const bool has_timeout = argc > 4 && !is_expr(&args[4]);
        if (has_param && !is_table(&args[2])) return write_pair(L, t, -1, msg::kBadParam), 1;
        if (has_sysparam && !is_table(&args[3])) return write_pair(L, t, -1, msg::kBadSysparam), 1;
        if (has_timeout && !VYX_NumberCheck(&args[4])) return write_pair(L, t, -1, msg::kBadTimeout), 1;
        auto client = client_session_from_value(&args[0]);
        if (!client) return write_pair(L, t, -1, msg::kSessionNotFound), 1;

        // Collected from index 2 although positional values may stand there too; this form reads
        // "code" and "service" from the result.
        const vyx::ArgInfoMap options = collect_options(L, args, argc, 2);
        const std::string function = VYX_AsString(&args[1]);
        int64_t n = 0;
        if (has_param) n = param_argument_count(static_cast<Hash*>(vyx_payload_ptr(&args[2])));
        // The limit is tested before the program text is generated, since that text is built for n
        // arguments.
        if (n > kMaxCallArguments) return write_pair(L, t, -1, msg::kBadParam), 1;
        RequestValue request(L, call_program(L, options, function, n));
        // The caller's sysparam is put in place before the parameters are added. call_expression
        // keeps its arguments inside the sysparam table, so keep this order when changing either
        // step.
        if (has_sysparam) replace_sysparam(L, request.get(), &args[3]);
        if (has_param) put_paras(L, request.get(), &args[2]);
        std::optional<int32_t> timeout;
        if (has_timeout) timeout = VYX_AsInt(&args[4]);
        std::string service = client->default_service();
        if (auto s = get_string_option(L, options, "service")) service = *s;
        remote_run(L, *client, request.get(), service, timeout, t);
        return 1;
    });
}

}  // namespace vyx::remote
