// Position and state: io_seek, io_tell, io_flush, io_eof and io_error.
#include <cerrno>
#include <cstdio>

#include "common/errno_result.h"
#include "stream/script_functions.h"
#include "stream/stream_call.h"

namespace vyx::os::stream {

// whence: 0 from the start, 1 from the current position, 2 from the end. Answers the runtime's
// result (0 on success). A successful seek drops the bytes a stopped read handed back, as it
// drops what the stream had read ahead.
int io_seek(VYX_State* L, TObject* args, int argc, TObject* result) {
    const bool numbers = argc >= 3 && VYX_NumberCheck(&args[1]) && VYX_NumberCheck(&args[2]);
    return plain_call(L, args, argc, 3, numbers, [&](OpenFile& file) {
        std::FILE* fp = file.get();
        const int64_t offset = VYX_AsInt64(&args[1]);
        const int whence = VYX_AsInt(&args[2]);
        int rc = -1;
        if (whence == SEEK_SET || whence == SEEK_CUR || whence == SEEK_END)
            rc = fseeko(fp, static_cast<off_t>(offset), whence);
        else
            errno = EINVAL;
        if (rc == 0) file.held_back().clear();
        VYX_SetInt(L, result, rc);
    });
}

int io_tell(VYX_State* L, TObject* args, int argc, TObject* result) {
    return plain_call(L, args, argc, 1, true, [&](std::FILE* fp) {
        VYX_SetInt64(L, result, static_cast<int64_t>(ftello(fp)));
    });
}

int io_flush(VYX_State* L, TObject* args, int argc, TObject* result) {
    return plain_call(L, args, argc, 1, true,
                      [&](std::FILE* fp) { VYX_SetInt64(L, result, std::fflush(fp)); });
}

int io_eof(VYX_State* L, TObject* args, int argc, TObject* result) {
    return plain_call(L, args, argc, 1, true,
                      [&](std::FILE* fp) { VYX_SetInt64(L, result, std::feof(fp)); });
}

// [0] errno of this thread; [1] its message, only when errno is set.
int io_error(VYX_State* L, TObject*, int, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        const int err = errno;
        Hash* table = VYX_ForceTable(L, result, 4);
        VYX_SetInt(L, VYX_HashSetInt(L, table, 0), err);
        if (err != 0) {
            const std::string text = vyx::os::error_message(err);
            VYX_SetStringEx(L, VYX_HashSetInt(L, table, 1), text.data(),
                            static_cast<int32_t>(text.size()));
        }
        return 1;
    });
}

}  // namespace vyx::os::stream
