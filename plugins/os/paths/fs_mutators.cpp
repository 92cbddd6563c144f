// Changes to the file system: the result is int 0 right after the argument test and becomes 1
// when the operation reports no failure.
#include <boost/filesystem/operations.hpp>

#include "paths/path_text.h"
#include "paths/script_functions.h"
#include "value/boundary.h"

namespace vyx::os::paths {
namespace {

using boost::system::error_code;

// One path argument; op returns true on success.
template <class Op>
int change_one(VYX_State* L, TObject* args, int argc, TObject* result, Op op) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || !is_text(&args[0])) return 0;
        VYX_SetInt(L, result, 0);
        auto p = disk_path(&args[0]);
        if (p && op(*p)) VYX_SetInt(L, result, 1);
        return 1;
    });
}

// Two path arguments.
template <class Op>
int change_two(VYX_State* L, TObject* args, int argc, TObject* result, Op op) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 2 || !is_text(&args[0]) || !is_text(&args[1])) return 0;
        VYX_SetInt(L, result, 0);
        auto from = disk_path(&args[0]);
        auto to = disk_path(&args[1]);
        if (from && to && op(*from, *to)) VYX_SetInt(L, result, 1);
        return 1;
    });
}

// Permission bits a script may set: read, write and execute for owner, group and others, with
// the add, remove and symbolic-link modifiers. Set-user-id, set-group-id and sticky are refused.
constexpr unsigned kScriptPermissionBits =
    fs::all_all | fs::add_perms | fs::remove_perms | fs::symlink_perms;

}  // namespace

int fs_resize_file(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 2 || !is_text(&args[0]) || !is_number(&args[1])) return 0;
        VYX_SetInt(L, result, 0);
        const int64_t size = VYX_AsInt64(&args[1]);
        auto p = disk_path(&args[0]);
        if (!p || size < 0) return 1;
        error_code ec;
        fs::resize_file(*p, static_cast<boost::uintmax_t>(size), ec);
        if (!ec) VYX_SetInt(L, result, 1);
        return 1;
    });
}

int fs_copy(VYX_State* L, TObject* args, int argc, TObject* result) {
    return change_two(L, args, argc, result, [](const fs::path& from, const fs::path& to) {
        error_code ec;
        fs::copy(from, to, fs::copy_options::none, ec);
        return !ec;
    });
}

int fs_remove(VYX_State* L, TObject* args, int argc, TObject* result) {
    return change_one(L, args, argc, result, [](const fs::path& p) {
        error_code ec;
        fs::remove(p, ec);
        return !ec;
    });
}

int fs_remove_all(VYX_State* L, TObject* args, int argc, TObject* result) {
    return change_one(L, args, argc, result, [](const fs::path& p) {
        error_code ec;
        fs::remove_all(p, ec);
        return !ec;
    });
}

int fs_rename(VYX_State* L, TObject* args, int argc, TObject* result) {
    return change_two(L, args, argc, result, [](const fs::path& from, const fs::path& to) {
        error_code ec;
        fs::rename(from, to, ec);
        return !ec;
    });
}

int fs_create_directory(VYX_State* L, TObject* args, int argc, TObject* result) {
    return change_one(L, args, argc, result, [](const fs::path& p) {
        error_code ec;
        fs::create_directory(p, ec);
        return !ec;
    });
}

int fs_create_directories(VYX_State* L, TObject* args, int argc, TObject* result) {
    return change_one(L, args, argc, result, [](const fs::path& p) {
        error_code ec;
        fs::create_directories(p, ec);
        return !ec;
    });
}

// Bits outside the script permission set, and add together with remove (which the library
// would silently ignore), leave 0.
int fs_permissions(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 2 || !is_text(&args[0]) || !is_number(&args[1])) return 0;
        VYX_SetInt(L, result, 0);
        const auto bits = static_cast<unsigned>(VYX_AsInt(&args[1]));
        if (bits & ~kScriptPermissionBits) return 1;
        if ((bits & fs::add_perms) && (bits & fs::remove_perms)) return 1;
        auto p = disk_path(&args[0]);
        if (!p) return 1;
        error_code ec;
        fs::permissions(*p, static_cast<fs::perms>(bits), ec);
        if (!ec) VYX_SetInt(L, result, 1);
        return 1;
    });
}

}  // namespace vyx::os::paths
