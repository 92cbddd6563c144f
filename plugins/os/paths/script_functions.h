// The 36 script functions of paths_addon, in the order of its registration table.
#ifndef VYX_OS_PATHS_SCRIPT_FUNCTIONS_H
#define VYX_OS_PATHS_SCRIPT_FUNCTIONS_H

#include "vyx/abi.h"

namespace vyx::os::paths {

// One signature for all functions, as the registration table needs. It has to match the
// definitions: one with other parameters would be a separate overload and leave the declared
// function undefined at link time.
#define PATHS_FUNCTION(name) int name(VYX_State* L, TObject* args, int argc, TObject* result)

// Path text
PATHS_FUNCTION(fs_path);
PATHS_FUNCTION(fs_parent_path);
PATHS_FUNCTION(fs_root_directory);
PATHS_FUNCTION(fs_root_path);
PATHS_FUNCTION(fs_root_name);
PATHS_FUNCTION(fs_relative_path);
PATHS_FUNCTION(fs_filename);
PATHS_FUNCTION(fs_stem);
PATHS_FUNCTION(fs_remove_filename);
PATHS_FUNCTION(fs_replace_filename);
PATHS_FUNCTION(fs_replace_extension);
PATHS_FUNCTION(fs_extension);
PATHS_FUNCTION(fs_temp_directory_path);
// Takes no script arguments; args and argc are present only to fit the shared signature.
PATHS_FUNCTION(fs_current_path);
// Queries
PATHS_FUNCTION(fs_exists);
PATHS_FUNCTION(fs_is_empty);
PATHS_FUNCTION(fs_is_directory);
PATHS_FUNCTION(fs_file_size);
PATHS_FUNCTION(fs_creation_time);
PATHS_FUNCTION(fs_last_write_time);
// Changes
PATHS_FUNCTION(fs_resize_file);
PATHS_FUNCTION(fs_copy);
PATHS_FUNCTION(fs_remove);
PATHS_FUNCTION(fs_remove_all);
PATHS_FUNCTION(fs_rename);
PATHS_FUNCTION(fs_create_directory);
PATHS_FUNCTION(fs_create_directories);
// Listings
PATHS_FUNCTION(fs_list);
PATHS_FUNCTION(fs_list_all);
PATHS_FUNCTION(fs_glob);
// More queries and changes
PATHS_FUNCTION(fs_equivalent);
// Replaces the result with a table keyed from 0 to 2, but only after the system has answered.
PATHS_FUNCTION(fs_space);
PATHS_FUNCTION(fs_permissions);
// Unlike the other queries, it answers 0 when the path cannot be resolved.
PATHS_FUNCTION(fs_canonical);
// Locks
PATHS_FUNCTION(fs_lock);
PATHS_FUNCTION(fs_unlock);

#undef PATHS_FUNCTION

}  // namespace vyx::os::paths

#endif
