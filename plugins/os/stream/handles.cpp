/*
 * Turns a script's argument into a handle payload, the payload into its open stream, and failures
 * into result pairs.
 */
#include "stream/handles.h"

#include <cerrno>

#include "common/errno_result.h"

namespace vyx::os::stream {

void StreamHandleType::remove(const char* id) noexcept {
    try {
        // An id io_close already removed is ignored, so releasing a closed handle does nothing.
        open_files().close_open_file(id);
    } catch (...) {
    }
}

std::string StreamHandleType::shown_id(const HandlePayload& handle) {
    return handle.closed.load() ? "#CLOSED" + handle.id : handle.id;
}

HandleArg read_handle(const TObject* v) {
    HandleArg h;
    if (!VYX_AnyCheck(v)) return h;
    h.payload = vyx::session_from_any<StreamHandleType>(VYX_GetAny(v));
    h.check = h.payload ? HandleCheck::ok : HandleCheck::foreign_object;
    return h;
}

std::shared_ptr<OpenFile> stream_of(const HandlePayload& handle) {
    // io_close sets this flag before it removes the id, so the handle stops resolving at once.
    if (handle.closed.load()) return nullptr;
    return open_files().find_open_file(handle.id);
}

void store_missing_file(VYX_State* L, Hash* table, const HandlePayload& handle) {
    vyx::os::store_pair(L, table, -1, "can't found file " + StreamHandleType::shown_id(handle));
}

void store_runtime_error(VYX_State* L, Hash* table, const char* unset) {
    // Copied first, since the calls below may change errno.
    const int err = errno;
    vyx::os::store_pair(L, table, err != 0 ? err : -1,
                      err != 0 ? vyx::os::error_message(err) : std::string(unset));
}

}  // namespace vyx::os::stream
