// client_bgrun_exec, client_bgrun_list and client_bgrun_cancel: background runs on the service.
#include "messages.h"
#include "plugin_state.h"
#include "records.h"
#include "remote_run.h"
#include "script_functions.h"
#include "value/boundary.h"

namespace vyx::remote {

// Starts a run and waits only for the service's reply to the request. Success is a table with just
// 0 at index 0; no handle is returned here, and handles come from client_bgrun_list. The third
// argument may be a sysparam table or named options.
int client_bgrun_exec(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 2 || !VYX_AnyCheck(&args[0]) || !VYX_StringCheckCompatible(&args[1]))
            return write_pair(L, t, -1, msg::kBadArgument), 1;
        const bool named = argc >= 3 && vyx_type(&args[2]) == VT_EXPR;
        if (argc >= 3 && !named && vyx_type(&args[2]) != VT_TABLE)
            return write_pair(L, t, -1, msg::kBadArgument), 1;
        auto client = client_session_from_value(&args[0]);
        if (!client) return write_pair(L, t, -1, msg::kSessionNotFound), 1;

        RequestValue request(L, VYX_AsString(&args[1]));
        // The session's default service applies unless the named form gives one; the table form
        // has no argument for it.
        std::string service = client->default_service();
        if (named) {
            const vyx::ArgInfoMap options = collect_options(L, args, argc, 2);
            if (!options.empty()) apply_sys_params(L, options, run_request_sysparam(L, request.get()));
            if (auto s = get_string_option(L, options, "service")) service = *s;
        } else if (argc >= 3) {
            replace_sysparam(L, request.get(), &args[2]);
        }
        int32_t id = 0;
        ResultFuture future;
        {
            // The encoded request lives only in this block and is gone before the wait begins, so
            // send_request must be finished with the bytes when it returns.
            Stream stream(VYX_ObjToStrm(L, request.get(), 0, -1));
            if (!stream) return write_pair(L, t, -1, "request cannot be encoded"), 1;
            future = client->send_request(kMsgRunBackground, stream.data(), stream.size(), service, &id);
        }
        // There is no deadline here, so only a reply or a stop ends the wait. After a stop the
        // request is withdrawn with cancel_request; after a reply it is closed with
        // send_request_done. Each path must do one of the two for the id.
        if (wait_reply(*client, future, L) == WaitEnd::stopped) {
            client->cancel_request(id);
            return write_pair(L, t, -1, msg::kStopped), 1;
        }
        Result reply = future.get();
        client->send_request_done(id);
        CallResult d;
        decode_call_reply(L, d, reply);
        // Only the error code and text are used. The decoded values are released through L, the
        // state that decoded them, before either return can leave the function.
        d.release_values(L);
        if (d.errorno != 0) return write_pair(L, t, d.errorno, d.errormsg), 1;
        VYX_SetInt(L, VYX_HashSetInt(L, t, 0), 0);
        return 1;
    });
}

// Answers one row per run, [handle, name, submit time, elapsed time], numbered from 0. Errors use
// the same table as [code, message], so a script tells them apart by whether index 0 holds a table
// or a number.
int client_bgrun_list(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 1 || !VYX_AnyCheck(&args[0])) return write_pair(L, t, -1, msg::kBadArgument), 1;
        auto client = client_session_from_value(&args[0]);
        if (!client) return write_pair(L, t, -1, msg::kSessionNotFound), 1;
        int32_t id = 0;
        ResultFuture future = client->send_request(kMsgListBackground, nullptr, 0, std::string(), &id);
        if (wait_reply(*client, future, L) == WaitEnd::stopped) {
            client->cancel_request(id);
            return write_pair(L, t, -1, msg::kStopped), 1;
        }
        const Result reply = future.get();
        client->send_request_done(id);
        BackgroundRunList list;
        if (!bgrun_list_decode(reply.body.view(), list)) return 1;
        if (list.status.code != 0) return write_pair(L, t, list.status.code, list.status.message.value_or("")), 1;
        for (std::size_t i = 0; i < list.runs.size(); ++i) {
            const BackgroundRun& run = list.runs[i];
            Hash* row = VYX_ForceTable(L, VYX_HashSetInt(L, t, static_cast<int32_t>(i)), 4);
            // The handle is written as a real number because client_bgrun_cancel reads it back as
            // a double.
            VYX_SetReal(L, VYX_HashSetInt(L, row, 0), run.handle);
            VYX_SetStringEx(L, VYX_HashSetInt(L, row, 1), run.name.data(),
                            static_cast<int32_t>(run.name.size()));
            VYX_SetInt(L, VYX_HashSetInt(L, row, 2), run.submit_time);
            VYX_SetInt(L, VYX_HashSetInt(L, row, 3), run.elapsed_time);
        }
        return 1;
    });
}

// Asks the service to stop the run with the given handle. Failures before sending answer the [-1,
// message] table; once the request has been sent the answer is a plain 1.
int client_bgrun_cancel(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 2 || !VYX_AnyCheck(&args[0]) || !VYX_NumberCheck(&args[1]))
            return write_pair(L, t, -1, msg::kBadArgument), 1;
        auto client = client_session_from_value(&args[0]);
        if (!client) return write_pair(L, t, -1, msg::kSessionNotFound), 1;
        int32_t id = 0;
        ResultFuture future;
        {
            Stream stream = bgrun_handle_encode(VYX_AsDouble(&args[1]));
            if (!stream) return write_pair(L, t, -1, "request cannot be encoded"), 1;
            future = client->send_request(kMsgStopBackground, stream.data(), stream.size(),
                                          std::string(), &id);
        }
        // The wait is bounded to five seconds. Running out of time and being stopped are handled
        // alike: the request is withdrawn and the function still answers.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        if (wait_reply(*client, future, L, deadline) != WaitEnd::ready) {
            client->cancel_request(id);
        } else {
            // The reply is taken but its content is not looked at; the id is then closed as in the
            // other functions.
            future.get();
            client->send_request_done(id);
        }
        // This overwrites the table that was placed in result at the start, so t must not be used
        // after it.
        VYX_SetInt(L, result, 1);
        return 1;
    });
}

}  // namespace vyx::remote
