// client_info, client_admin and client_default_service.
#include "messages.h"
#include "plugin_state.h"
#include "run_support.h"
#include "script_functions.h"
#include "value/boundary.h"

namespace vyx::remote {

// Cuts the session's configuration text into lines and stores what stands before a line's first
// '=' as the key and the rest as the value. A line "mode=a=b" with a trailing carriage return
// gives the key mode with the value a=b; a line without '=' is skipped.
int client_info(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 1 || !VYX_AnyCheck(&args[0])) return write_pair(L, t, -1, msg::kBadArgument), 1;
        auto client = client_session_from_value(&args[0]);
        if (!client) return write_pair(L, t, -1, msg::kSessionNotFound), 1;
        const std::string config = client->user_config();
        std::size_t start = 0;
        // The bound includes size() itself, so empty text or text ending in a newline gets one
        // pass over an empty line and then reaches the break. For "a=1", newline, "b=2" the first
        // end is 3, start becomes 4, and the second end is 7, the size, which ends the loop.
        while (start <= config.size()) {
            std::size_t end = config.find('\n', start);
            if (end == std::string::npos) end = config.size();
            const std::string_view line(config.data() + start, end - start);
            const std::size_t eq = line.find('=');
            if (eq != std::string_view::npos) {
                const std::string name(line.substr(0, eq));
                std::string_view value = line.substr(eq + 1);
                if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
                VYX_SetStringEx(L, VYX_HashSetSZString(L, t, name.c_str()), value.data(),
                                static_cast<int32_t>(value.size()));
            }
            if (end == config.size()) break;
            start = end + 1;
        }
        return 1;
    });
}

int client_admin(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 2 || !VYX_AnyCheck(&args[0]) || !VYX_StringCheckCompatible(&args[1]))
            return write_pair(L, t, -1, msg::kBadArgument), 1;
        auto client = client_session_from_value(&args[0]);
        if (!client) return write_pair(L, t, -1, msg::kSessionNotFound), 1;
        const std::string command = VYX_AsString(&args[1]);  // up to its NUL
        int32_t id = 0;
        // The length is size() + 1, so the closing NUL travels with the command: "list" goes out
        // as 5 bytes.
        ResultFuture future = client->send_request(kMsgAdmin, command.c_str(), command.size() + 1,
                                                   std::string(), &id);
        // The stopped path leaves without calling future.get(), which would wait for the reply
        // after all; the request is cancelled by the id that send_request filled in.
        if (wait_reply(*client, future, L) == WaitEnd::stopped) {
            client->cancel_request(id);
            return write_pair(L, t, -1, msg::kStopped), 1;
        }
        const Result reply = future.get();
        client->send_request_done(reply.id);
        write_pair(L, t, 0, reply.body.view());
        return 1;
    });
}

int client_default_service(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 2 || !VYX_AnyCheck(&args[0]) || !VYX_StringCheckCompatible(&args[1]))
            return write_pair(L, t, -1, msg::kBadArgument), 1;
        auto client = client_session_from_value(&args[0]);
        if (!client) return write_pair(L, t, -1, msg::kSessionNotFound), 1;
        // Whatever the exchange returns becomes the second value of the pair, under status 0.
        write_pair(L, t, 0, client->exchange_default_service(VYX_AsString(&args[1])));
        return 1;
    });
}

}  // namespace vyx::remote
