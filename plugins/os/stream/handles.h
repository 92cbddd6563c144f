// Handle values of the type "$iogcobject": object values that carry the id of an open stream.
#ifndef VYX_OS_STREAM_HANDLES_H
#define VYX_OS_STREAM_HANDLES_H

#include <atomic>
#include <memory>
#include <string>

#include "stream/open_file_registry.h"
#include "value/session_value.h"
#include "vyx/host.h"

namespace vyx::os::stream {

struct IOObect {};

// The payload of a handle value. Its id is set once, before the handle reaches a script, and
// never changes afterwards, so threads that use the handle while another one closes it always
// read a stable text. Closing is kept apart, as a flag; a closed handle reads as "#CLOSED" and
// its id. Ids are never reused, so a closed id names no stream in any case.
struct HandlePayload : vyx::TStringIDSession<IOObect> {
    std::atomic<bool> closed{false};
};

struct StreamHandleType {
    using Object = IOObect;
    using Payload = HandlePayload;
    static constexpr const char* type_name = "$iogcobject";
    // Releasing the last handle value closes its stream.
    static void remove(const char* id) noexcept;
    // The id as scripts see it: "#CLOSED" and the id once the handle has been closed.
    static std::string shown_id(const HandlePayload& handle);
};

// How a handle argument reads.
enum class HandleCheck {
    not_an_object,   // the argument is not an object value
    foreign_object,  // an object of another type
    ok,
};

struct HandleArg {
    HandleCheck check = HandleCheck::not_an_object;
    HandlePayload* payload = nullptr;
};

HandleArg read_handle(const TObject* v);

// The open stream the handle names, or null for a closed or unknown one.
std::shared_ptr<OpenFile> stream_of(const HandlePayload& handle);

// {-1, "can't found file <id>"}.
void store_missing_file(VYX_State* L, Hash* table, const HandlePayload& handle);

// {errno, message} of the last runtime call: errno and the runtime's message for it when errno is
// set, else -1 and `unset` (a short read at the end of a file, or a write of nothing, sets none).
inline constexpr const char* kEndOfFile = "end of file";
inline constexpr const char* kNothingWritten = "nothing written";
void store_runtime_error(VYX_State* L, Hash* table, const char* unset = kEndOfFile);

}  // namespace vyx::os::stream

#endif
