// io_open and io_close.
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "common/errno_result.h"
#include "common/system_text.h"
#include "stream/handles.h"
#include "stream/messages.h"
#include "stream/script_functions.h"
#include "stream/stream_open.h"
#include "value/boundary.h"

namespace vyx::os::stream {
namespace {

// The runtime's mode for a script's mode text: "r", "w" or "a", then '+', 'b' and 't' each at
// most once, and 'x' after a "w" mode. 't' (text mode) has no meaning here and is dropped. The
// stream is always opened close-on-exec, so no child process inherits it.
std::optional<std::string> runtime_mode(const std::string& mode) {
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return std::nullopt;
    std::string out(1, mode[0]);
    bool plus = false, binary = false, text = false, exclusive = false;
    for (size_t i = 1; i < mode.size(); ++i) {
        bool* seen = nullptr;
        switch (mode[i]) {
        case '+': seen = &plus; break;
        case 'b': seen = &binary; break;
        case 't': seen = &text; break;
        case 'x': seen = mode[0] == 'w' ? &exclusive : nullptr; break;
        default: break;
        }
        if (!seen || *seen) return std::nullopt;
        *seen = true;
        if (binary && text) return std::nullopt;
        if (mode[i] != 't') out.push_back(mode[i]);
    }
    out.push_back('e');
    return out;
}

}  // namespace

// A FIFO opened for reading or writing only waits for its other end; a stop request ends the
// wait with {-1, "stopped"}.
int io_open(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* table = VYX_ForceTable(L, result, 4);
        if (argc < 1 || !VYX_StringCheckAll(&args[0])) {
            vyx::os::store_pair(L, table, -1, msg::kBadArgument);
            return 1;
        }
        std::string mode_text = "r";
        if (argc > 1) {
            if (!VYX_StringCheckAll(&args[1])) {
                vyx::os::store_pair(L, table, -1, msg::kBadMode);
                return 1;
            }
            mode_text = VYX_AsString(&args[1]);
        }
        const auto mode = runtime_mode(mode_text);
        if (!mode) {
            vyx::os::store_pair(L, table, -1, msg::kBadMode);
            return 1;
        }
        const auto path = vyx::os::system_text_exact(&args[0]);
        if (!path || path->empty()) {
            vyx::os::store_errno_pair(L, table, path ? ENOENT : EINVAL);
            return 1;
        }
        errno = 0;
        std::FILE* fp = open_stream(L, *path, *mode);
        if (!fp && errno == ECANCELED) {
            vyx::os::store_stopped(L, table);
            return 1;
        }
        if (!fp) {
            vyx::os::store_errno_pair(L, table, errno);
            return 1;
        }
        // The handle is made before the stream is registered, so that no host call runs while
        // the registry is held.
        AnyBox* handle = vyx::session_value_new<StreamHandleType>(L, std::string());
        auto* payload = handle ? vyx::session_from_any<StreamHandleType>(handle) : nullptr;
        if (!payload) {
            if (handle) {
                TObject unused;
                vyx_init_nil(&unused);
                VYX_SetTypeAny(L, &unused, handle);
                VYX_FreeObjectContent(L, &unused);
            }
            std::fclose(fp);
            vyx::os::store_pair(L, table, -1, "can't create file handle");
            return 1;
        }
        payload->id = open_files().add(fp);
        VYX_SetInt(L, VYX_HashSetInt(L, table, 0), 0);
        VYX_SetTypeAny(L, VYX_HashSetInt(L, table, 1), handle);
        return 1;
    });
}

// Closes the stream; the handle is marked closed (it reads as "#CLOSED<id>") and names no
// stream any more. Calls that still use the stream on other threads finish first.
int io_close(VYX_State* L, TObject* args, int argc, TObject*) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1) return 0;
        const HandleArg h = read_handle(&args[0]);
        if (h.check != HandleCheck::ok) return 0;
        if (!h.payload->closed.exchange(true)) open_files().close_open_file(h.payload->id);
        return 1;
    });
}

}  // namespace vyx::os::stream
