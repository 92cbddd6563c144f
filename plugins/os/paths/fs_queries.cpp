// Queries: each leaves the result exactly as it was passed when the system reports a failure.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include <boost/filesystem/operations.hpp>

#include "paths/path_text.h"
#include "paths/script_functions.h"
#include "util/date_serial.h"
#include "value/boundary.h"
#include "value/value_ops.h"

namespace vyx::os::paths {
namespace {

using boost::system::error_code;

// Runs query on the path argument when it is a text; answers 0 for a bad argument. A path that
// does not convert exactly to a system path is a failed query (result untouched).
template <class Query>
int path_query(VYX_State* L, TObject* args, int argc, Query query) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || !is_text(&args[0])) return 0;
        if (auto p = disk_path(&args[0])) query(*p);
        return 1;
    });
}

// Seconds since 1970 as a local date serial; a time the local-time conversion rejects gives 0.
double local_date_serial(std::time_t seconds) {
    std::tm fields{};
    if (!localtime_r(&seconds, &fields)) return 0.0;
    const auto part = [](int v) { return static_cast<uint16_t>(v); };
    return vyx::encode_datetime(part(fields.tm_year + 1900), part(fields.tm_mon + 1),
                                part(fields.tm_mday), part(fields.tm_hour), part(fields.tm_min),
                                part(fields.tm_sec), 0);
}

// Birth time of a file (following links) when the file system records one.
bool creation_seconds(const fs::path& p, std::time_t& seconds) {
    struct statx info {};
    if (statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME, &info) != 0) return false;
    if (!(info.stx_mask & STATX_BTIME)) return false;
    seconds = static_cast<std::time_t>(info.stx_btime.tv_sec);
    return true;
}

}  // namespace

// 1 for an existing file. A path that names nothing gives 0; any other failure (no access to a
// parent directory, for instance) leaves the result untouched.
int fs_exists(VYX_State* L, TObject* args, int argc, TObject* result) {
    return path_query(L, args, argc, [&](const fs::path& p) {
        error_code ec;
        const fs::file_status st = fs::status(p, ec);
        if (st.type() == fs::file_not_found) {
            VYX_SetInt(L, result, 0);
            return;
        }
        if (ec || st.type() == fs::status_error) return;
        VYX_SetInt(L, result, 1);
    });
}

int fs_is_empty(VYX_State* L, TObject* args, int argc, TObject* result) {
    return path_query(L, args, argc, [&](const fs::path& p) {
        error_code ec;
        const bool empty = fs::is_empty(p, ec);
        if (!ec) VYX_SetInt(L, result, empty ? 1 : 0);
    });
}

int fs_is_directory(VYX_State* L, TObject* args, int argc, TObject* result) {
    return path_query(L, args, argc, [&](const fs::path& p) {
        error_code ec;
        const fs::file_status st = fs::status(p, ec);
        if (!ec) VYX_SetInt(L, result, st.type() == fs::directory_file ? 1 : 0);
    });
}

int fs_file_size(VYX_State* L, TObject* args, int argc, TObject* result) {
    return path_query(L, args, argc, [&](const fs::path& p) {
        error_code ec;
        const boost::uintmax_t size = fs::file_size(p, ec);
        if (!ec) VYX_SetInt64(L, result, static_cast<int64_t>(size));
    });
}

int fs_creation_time(VYX_State* L, TObject* args, int argc, TObject* result) {
    return path_query(L, args, argc, [&](const fs::path& p) {
        std::time_t seconds = 0;
        if (creation_seconds(p, seconds)) VYX_SetReal(L, result, local_date_serial(seconds));
    });
}

int fs_last_write_time(VYX_State* L, TObject* args, int argc, TObject* result) {
    return path_query(L, args, argc, [&](const fs::path& p) {
        error_code ec;
        const std::time_t seconds = fs::last_write_time(p, ec);
        if (!ec) VYX_SetReal(L, result, local_date_serial(seconds));
    });
}

// 1 when both name the same file, 0 when they do not; untouched when neither can be examined.
int fs_equivalent(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 2 || !is_text(&args[0]) || !is_text(&args[1])) return 0;
        auto a = disk_path(&args[0]);
        auto b = disk_path(&args[1]);
        if (!a || !b) return 1;
        error_code ec;
        const bool same = fs::equivalent(*a, *b, ec);
        if (!ec) VYX_SetInt(L, result, same ? 1 : 0);
        return 1;
    });
}

// [capacity, free, available] in bytes.
int fs_space(VYX_State* L, TObject* args, int argc, TObject* result) {
    return path_query(L, args, argc, [&](const fs::path& p) {
        error_code ec;
        const fs::space_info info = fs::space(p, ec);
        if (ec) return;
        Hash* t = VYX_ForceTable(L, result, 4);
        VYX_SetInt64(L, VYX_HashSetInt(L, t, 0), static_cast<int64_t>(info.capacity));
        VYX_SetInt64(L, VYX_HashSetInt(L, t, 1), static_cast<int64_t>(info.free));
        VYX_SetInt64(L, VYX_HashSetInt(L, t, 2), static_cast<int64_t>(info.available));
    });
}

// The canonical absolute path (links resolved, "." and ".." removed); with a second argument
// relative paths are resolved against it. Answers 0 when the path cannot be resolved.
int fs_canonical(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || !is_text(&args[0])) return 0;
        if (argc >= 2 && !is_text(&args[1])) return 0;
        auto p = disk_path(&args[0]);
        if (!p) return 0;
        error_code ec;
        fs::path canonical;
        if (argc >= 2) {
            auto base = disk_path(&args[1]);
            if (!base) return 0;
            canonical = fs::canonical(*p, *base, ec);
        } else {
            canonical = fs::canonical(*p, ec);
        }
        if (ec) return 0;
        vyx::value_set_std_string(L, result, path_text(canonical));
        return 1;
    });
}

}  // namespace vyx::os::paths
