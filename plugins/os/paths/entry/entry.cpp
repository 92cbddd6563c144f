// The library the host loads: registers the fs_ functions. They live in the body
// (modules/paths_addon_body.so, with Boost.Filesystem and POCO), opened when a script first
// calls one of them.
#include "deferred/entry_part.h"

namespace {

// The names the body registers (../plugin_entry.cpp), each once.
constexpr const char* kFunctionNames[] = {
    "fs_path", "fs_parent_path", "fs_root_directory", "fs_root_path", "fs_root_name",
    "fs_relative_path", "fs_filename", "fs_stem", "fs_remove_filename", "fs_replace_filename",
    "fs_replace_extension", "fs_extension", "fs_temp_directory_path", "fs_current_path",
    "fs_exists", "fs_is_empty", "fs_is_directory", "fs_file_size", "fs_creation_time",
    "fs_last_write_time", "fs_resize_file", "fs_copy", "fs_remove", "fs_remove_all", "fs_rename",
    "fs_create_directory", "fs_create_directories", "fs_list", "fs_list_all", "fs_glob",
    "fs_equivalent", "fs_space", "fs_permissions", "fs_canonical", "fs_lock", "fs_unlock",
};

const vyx::deferred::EntrySpec kSpec =
    vyx::deferred::entry_spec("paths_addon", "paths_addon_body.so", kFunctionNames);

}  // namespace

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void*) {
    return vyx::deferred::register_entry(kSpec, ctx, reg) ? 1 : 0;
}
