// The functions of the plug-in, by name: what the entry part registers at load. The body's table
// (../plugin_entry.cpp) is checked against this list when the body is compiled
// (deferred/name_check.h), so the two cannot drift apart.
#pragma once

namespace vyx::os::paths::entry {

inline constexpr const char* kFunctionNames[] = {
    "fs_path", "fs_parent_path", "fs_root_directory", "fs_root_path", "fs_root_name",
    "fs_relative_path", "fs_filename", "fs_stem", "fs_remove_filename", "fs_replace_filename",
    "fs_replace_extension", "fs_extension", "fs_temp_directory_path", "fs_current_path",
    "fs_exists", "fs_is_empty", "fs_is_directory", "fs_file_size", "fs_creation_time",
    "fs_last_write_time", "fs_resize_file", "fs_copy", "fs_remove", "fs_remove_all", "fs_rename",
    "fs_create_directory", "fs_create_directories", "fs_list", "fs_list_all", "fs_glob",
    "fs_equivalent", "fs_space", "fs_permissions", "fs_canonical", "fs_lock", "fs_unlock",
};

}  // namespace vyx::os::paths::entry
