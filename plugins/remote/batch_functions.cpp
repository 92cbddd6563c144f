// The client_batch_ functions: submit jobs to the batch engine, take and wait for results,
// cancel jobs and set the bound of jobs in flight.
#include "batch_engine.h"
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

// Batch takers give up when the calling interpreter is asked to stop.
KQBatch::StopQuery stop_query(VYX_State* L) {
    // The query keeps the raw interpreter pointer, so it must not outlive the call it was made
    // for; the functions below hand it to the engine only for the length of one wait.
    return [L] { return VYX_StopRequested(L) != 0; };
}

// The length is passed along, so the text is taken by its size and not up to its first NUL.
void set_text(VYX_State* L, TObject* slot, const std::string& s) {
    VYX_SetStringEx(L, slot, s.data(), static_cast<int32_t>(s.size()));
}

// Serialises the request into a new job of the session and submits it; writes [0, job id].
void submit(VYX_State* L, const std::shared_ptr<Client>& client, TObject* request, std::string service,
            std::string key, std::string group, Hash* result) {
    auto job = std::make_shared<Task>();
    job->payload = Stream(VYX_ObjToStrm(L, request, 0, -1));
    // A request that cannot be serialised never reaches the engine: no job id is used up and the
    // caller gets the error pair instead.
    if (!job->payload) return write_pair(L, result, -1, "request cannot be encoded");
    job->service = std::move(service);
    job->key = std::move(key);
    job->group = std::move(group);
    job->session = client;
    batch().submit(job);
    // The id is 0 until the engine assigns it during submit, so the pair can only be written after
    // that call.
    VYX_SetInt(L, VYX_HashSetInt(L, result, 0), 0);
    VYX_SetInt(L, VYX_HashSetInt(L, result, 1), job->job_id);
}

// One finished job as a result element.
void write_element(VYX_State* L, Hash* t, const CallResult& r) {
    // A failure is written as [errorno, errormsg, key, group, status] and a success as [0, data,
    // env, key, group, status]. The key is therefore at index 2 after a failure and at index 3
    // after a success, and a reader has to look at index 0 first.
    VYX_SetInt(L, VYX_HashSetInt(L, t, 0), r.errorno);
    int32_t next = 1;
    if (r.errorno != 0) {
        set_text(L, VYX_HashSetInt(L, t, next++), r.errormsg);
    } else {
        // These are deep copies, because consume releases the record's own values as soon as this
        // function returns. A missing data or env leaves its index unset, but next is still set to
        // 3, so the fields behind it do not move up.
        if (r.data) VYX_DupObject(L, VYX_HashSetInt(L, t, 1), r.data, 1);
        if (r.env) VYX_DupObject(L, VYX_HashSetInt(L, t, 2), r.env, 1);
        next = 3;
    }
    set_text(L, VYX_HashSetInt(L, t, next++), r.key);
    set_text(L, VYX_HashSetInt(L, t, next++), r.group);
    VYX_SetInt(L, VYX_HashSetInt(L, t, next), r.status);
}

// Named form of client_batch_exec: argument 1 is the body and everything from argument 2 on is
// read as options. The caller has already checked the argument count and the type of the body.
int batch_exec_named(VYX_State* L, TObject* args, int argc, Hash* t) {
    auto client = client_session_from_value(&args[0]);
    if (!client) return write_pair(L, t, -1, msg::kSessionNotFound), 1;
    const vyx::ArgInfoMap options = collect_options(L, args, argc, 2);
    RequestValue request(L, VYX_AsString(&args[1]));
    // Without options the request keeps the sysparam it was built with; it is looked up here only
    // when there is something to apply.
    if (!options.empty()) apply_sys_params(L, options, run_request_sysparam(L, request.get()));
    std::string service = get_string_option(L, options, "service").value_or(client->default_service());
    submit(L, client, request.get(), std::move(service), get_string_option(L, options, "key").value_or(""),
           get_string_option(L, options, "group").value_or(""), t);
    return 1;
}

// Takes the call as an unevaluated expression, such as f(1, 2). The arguments are evaluated here,
// in the caller's interpreter and against the base parsed from the expression; the job carries a
// program text made from the function name and the argument count, with the values beside it. For
// f(1, 2), n is 2 and Paras holds the values at indexes 0 and 1.
int batch_call_expression(VYX_State* L, TObject* args, int argc, Hash* t) {
    auto client = client_session_from_value(&args[0]);
    if (!client) return write_pair(L, t, -1, msg::kSessionNotFound), 1;
    auto target = vyx::parse_call_target(&args[1]);
    if (!target) return write_pair(L, t, -1, msg::kBadBatchCallCapture), 1;
    vyx::ExprEvaluator e(L, target->base);
    e.keep_binaries = true;  // argument values travel as values: a binary stays a binary
    vyx::evaluate_arguments(e, target->args);
    const auto n = static_cast<int32_t>(e.values.size());
    const vyx::ArgInfoMap options = collect_options(L, args, argc, 2);
    RequestValue request(L, call_program_text(target->function_name, n));
    // Needed even without options, because the argument values are stored inside this table.
    Hash* sysparam = run_request_sysparam(L, request.get());
    if (!options.empty()) apply_sys_params(L, options, sysparam);
    // The arguments go in after the options have been applied, so they are the last to write the
    // Paras entry. A call without arguments creates no Paras here.
    if (n >= 1) {
        Hash* paras = VYX_ForceTable(L, VYX_HashSetSZString(L, sysparam, "Paras"), n);
        for (int32_t i = 0; i < n; ++i) vyx::typed_to_value(L, e.values[i], VYX_HashSetInt(L, paras, i));
    }
    // The tag option becomes the job's group, the same name by which client_batch_wait and
    // client_batch_cancel select jobs.
    std::string service = get_string_option(L, options, "service").value_or(client->default_service());
    submit(L, client, request.get(), std::move(service), get_string_option(L, options, "key").value_or(""),
           get_string_option(L, options, "tag").value_or(""), t);
    return 1;
}

}  // namespace

// Positional form: session, body, sysparam table, service, key. It has no place for a group, so
// such a job is submitted with an empty one. All type checks come before the session lookup and
// before anything is serialised, so a bad argument leaves no job behind.
int client_batch_exec(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 2) return write_pair(L, t, -1, msg::kTooFewArguments), 1;
        if (!VYX_AnyCheck(&args[0])) return write_pair(L, t, -1, msg::kBadSession), 1;
        if (!VYX_StringCheckCompatible(&args[1])) return write_pair(L, t, -1, msg::kBadBody), 1;
        if (argc >= 3) {
            // An expression in third place selects the named form, and the positional checks below
            // are then skipped; a table there keeps the positional form, and any other type is an
            // error.
            if (is_expr(&args[2])) return batch_exec_named(L, args, argc, t);
            if (!is_table(&args[2])) return write_pair(L, t, -1, msg::kBadSysparam), 1;
        }
        if (argc >= 4 && !VYX_StringCheckCompatible(&args[3])) return write_pair(L, t, -1, msg::kBadService), 1;
        if (argc >= 5 && !VYX_StringCheckCompatible(&args[4])) return write_pair(L, t, -1, msg::kBadKey), 1;
        auto client = client_session_from_value(&args[0]);
        if (!client) return write_pair(L, t, -1, msg::kSessionNotFound), 1;
        RequestValue request(L, VYX_AsString(&args[1]));
        if (argc >= 3) replace_sysparam(L, request.get(), &args[2]);
        std::string service = argc >= 4 ? VYX_AsString(&args[3]) : client->default_service();
        std::string key = argc >= 5 ? VYX_AsString(&args[4]) : "";
        submit(L, client, request.get(), std::move(service), std::move(key), "", t);
        return 1;
    });
}

// Positional form: session, function name, parameter table, sysparam table, service, key, group.
// An expression as the second argument goes to batch_call_expression instead, before the
// positional checks.
int client_batch_call(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 2) return write_pair(L, t, -1, msg::kTooFewArguments), 1;
        if (!VYX_AnyCheck(&args[0])) return write_pair(L, t, -1, msg::kBadSession), 1;
        if (is_expr(&args[1])) return batch_call_expression(L, args, argc, t);
        if (!VYX_StringCheckCompatible(&args[1])) return write_pair(L, t, -1, msg::kBadFunc), 1;
        if (argc >= 3 && !is_table(&args[2])) return write_pair(L, t, -1, msg::kBadParam), 1;
        if (argc >= 4 && !is_table(&args[3])) return write_pair(L, t, -1, msg::kBadSysparam), 1;
        if (argc >= 5 && !VYX_StringCheckCompatible(&args[4])) return write_pair(L, t, -1, msg::kBadService), 1;
        if (argc >= 6 && !VYX_StringCheckCompatible(&args[5])) return write_pair(L, t, -1, msg::kBadKey), 1;
        if (argc >= 7 && !VYX_StringCheckCompatible(&args[6])) return write_pair(L, t, -1, msg::kBadGroup), 1;
        auto client = client_session_from_value(&args[0]);
        if (!client) return write_pair(L, t, -1, msg::kSessionNotFound), 1;
        // The count shapes the program text, so it is held against kMaxCallArguments before that
        // text is built. Without a parameter table it stays 0.
        int64_t n = 0;
        if (argc >= 3) n = param_argument_count(static_cast<Hash*>(vyx_payload_ptr(&args[2])));
        if (n > kMaxCallArguments) return write_pair(L, t, -1, msg::kBadParam), 1;
        RequestValue request(L, call_program_text(VYX_AsString(&args[1]), n));
        // The sysparam is replaced first and the parameters are put in afterwards; in the other
        // order the replacement could discard them.
        if (argc >= 4) replace_sysparam(L, request.get(), &args[3]);
        if (argc >= 3) put_paras(L, request.get(), &args[2]);
        std::string service = argc >= 5 ? VYX_AsString(&args[4]) : client->default_service();
        std::string key = argc >= 6 ? VYX_AsString(&args[5]) : "";
        std::string group = argc >= 7 ? VYX_AsString(&args[6]) : "";
        submit(L, client, request.get(), std::move(service), std::move(key), std::move(group), t);
        return 1;
    });
}

int client_batch_any(VYX_State* L, TObject*, int, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        bool stopped = false;
        auto r = batch().take_any(stop_query(L), stopped);
        // An empty record has two causes, a stop or nothing to take, so the flag has to be tested
        // before the pointer.
        if (stopped) return write_pair(L, t, -1, msg::kStopped), 1;
        if (!r) return write_pair(L, t, -1, msg::kNoTask), 1;
        // The values are copied into t while the record is alive; afterwards consume releases them
        // through L and r is empty.
        batch().consume(L, r, [&](const CallResult& c) { write_element(L, t, c); });
        return 1;
    });
}

int client_batch_all(VYX_State* L, TObject*, int, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        // Nothing is taken before every job has finished, so that a stop meanwhile loses no
        // result: the call answers [-1, "stopped"] and the results stay for other takers.
        if (!batch().wait_idle(stop_query(L))) return write_pair(L, t, -1, msg::kStopped), 1;
        // Drains the finished list into rows numbered from 0 without gaps. If there is nothing to
        // take, the answer is an empty table and not an error pair.
        for (int32_t i = 0;; ++i) {
            bool stopped = false;
            // An empty stop query is passed on purpose here: once the first result has left the
            // engine, breaking off would lose the ones already taken.
            auto r = batch().take_any({}, stopped);
            if (!r) break;
            batch().consume(L, r, [&](const CallResult& c) {
                write_element(L, VYX_ForceTable(L, VYX_HashSetInt(L, t, i), 4), c);
            });
        }
        return 1;
    });
}

// Waits for one result, chosen by job id or by tag. A number first is a job id with options after
// it; an expression first means that the options start at once, and then a tag is required.
int client_batch_wait(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 1) return write_pair(L, t, -1, msg::kTooFewArguments), 1;
        std::optional<int32_t> job;
        // Index of the first option: 0 when the call begins with an expression, 1 when a job id
        // comes before the options.
        int first_option = 0;
        if (!is_expr(&args[0])) {
            if (!VYX_NumberCheck(&args[0])) return write_pair(L, t, -1, msg::kBadJob), 1;
            job = VYX_AsInt(&args[0]);
            first_option = 1;
        }
        const vyx::ArgInfoMap options = collect_options(L, args, argc, first_option);
        const int32_t timeout = get_int_option(L, options, "timeout").value_or(0);
        const auto tag = get_string_option(L, options, "tag");
        std::unique_ptr<CallResult> r;
        bool stopped = false;
        // A job id takes precedence; a tag given along with it is not used.
        if (job) r = batch().wait_job(*job, timeout, stop_query(L), stopped);
        else if (tag) r = batch().wait_group(*tag, timeout, stop_query(L), stopped);
        else return write_pair(L, t, -1, msg::kBadArgument), 1;
        if (stopped) return write_pair(L, t, -1, msg::kStopped), 1;
        // When the wait ends without a result and without a stop, t stays empty, which lets the
        // script tell this case from the [-1, message] pairs.
        if (r) batch().consume(L, r, [&](const CallResult& c) { write_element(L, t, c); });
        return 1;
    });
}

int client_batch_cancel(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc != 1) return write_pair(L, t, -1, msg::kTooFewArguments), 1;
        int32_t count = 0;
        // An expression is read for its tag and cancels by group; a number cancels the one job
        // with that id.
        if (is_expr(&args[0])) {
            const vyx::ArgInfoMap options = collect_options(L, args, argc, 0);
            const auto tag = get_string_option(L, options, "tag");
            if (!tag) return write_pair(L, t, -1, msg::kBadGroup), 1;
            count = batch().cancel_group(*tag);
        } else {
            if (!VYX_NumberCheck(&args[0])) return write_pair(L, t, -1, msg::kBadJob), 1;
            count = batch().cancel_job(VYX_AsInt(&args[0]));
        }
        // Index 0 reports only that the request was understood; how many jobs were affected is the
        // count at index 1, so a script has to read both.
        VYX_SetInt(L, VYX_HashSetInt(L, t, 0), 0);
        VYX_SetInt(L, VYX_HashSetInt(L, t, 1), count);
        return 1;
    });
}

// Answers a plain number, not a table. With the bound still at its initial 5, a call with 8
// answers 5, which a script can pass back later to restore it. A missing or non-numeric argument
// returns no value and leaves the bound alone.
int client_batch_setparallel(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || !VYX_NumberCheck(&args[0])) return 0;
        VYX_SetInt(L, result, batch().set_parallel(VYX_AsInt(&args[0])));
        return 1;
    });
}

}  // namespace vyx::remote
