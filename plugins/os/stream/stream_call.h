// The frame shared by the functions that take a handle as argument 0.
#ifndef VYX_OS_STREAM_STREAM_CALL_H
#define VYX_OS_STREAM_STREAM_CALL_H

#include <cerrno>
#include <mutex>
#include <type_traits>

#include "common/errno_result.h"
#include "stream/handles.h"
#include "stream/messages.h"
#include "value/boundary.h"

namespace vyx::os::stream {

// A function whose result is a pair table. args_ok tests the arguments after the handle;
// it answers null or the message of a bad argument. body(FILE*, table), or body(OpenFile&, table)
// for reads that need more than the stream, runs with the stream held; an unknown or closed
// handle gives the missing-file pair.
template <class ArgsOk, class Body>
int pair_call(VYX_State* L, TObject* args, int argc, TObject* result, int min_args,
              ArgsOk args_ok, Body body) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* table = VYX_ForceTable(L, result, 4);
        const HandleArg h = argc >= 1 ? read_handle(&args[0]) : HandleArg{};
        if (argc < min_args || h.check == HandleCheck::not_an_object) {
            vyx::os::store_pair(L, table, -1, msg::kBadArgument);
            return 1;
        }
        if (const char* bad = args_ok()) {
            vyx::os::store_pair(L, table, -1, bad);
            return 1;
        }
        if (h.check == HandleCheck::foreign_object) return 0;
        auto file = stream_of(*h.payload);
        if (!file) {
            store_missing_file(L, table, *h.payload);
            return 1;
        }
        std::lock_guard<std::mutex> in_use(file->usage());
        errno = 0;
        if constexpr (std::is_invocable_v<Body, OpenFile&, Hash*>)
            body(*file, table);
        else
            body(file->get(), table);
        return 1;
    });
}

// A function that returns 0 for a bad, foreign, unknown or closed handle, and otherwise sets
// its result with body(FILE*) or body(OpenFile&).
template <class Body>
int plain_call(VYX_State* L, TObject* args, int argc, int min_args, bool numbers_ok, Body body) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < min_args || !numbers_ok) return 0;
        const HandleArg h = read_handle(&args[0]);
        if (h.check != HandleCheck::ok) return 0;
        auto file = stream_of(*h.payload);
        if (!file) return 0;
        std::lock_guard<std::mutex> in_use(file->usage());
        errno = 0;
        if constexpr (std::is_invocable_v<Body, OpenFile&>)
            body(*file);
        else
            body(file->get());
        return 1;
    });
}

}  // namespace vyx::os::stream

#endif
