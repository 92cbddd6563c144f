// paths_addon: file-system paths, queries, operations, listings and whole-file locks.
#include "deferred/name_check.h"
#include "entry/function_names.h"
#include "paths/script_functions.h"
#include "vyx/host.h"

namespace vyx::os::paths {
namespace {

// Pairs the name a script calls with the function that serves it. A new function needs its
// declaration in script_functions.h, an entry here and its name in entry/function_names.h.
constexpr FunctionEntry kFunctions[] = {
    {"fs_path", fs_path},
    {"fs_parent_path", fs_parent_path},
    {"fs_root_directory", fs_root_directory},
    {"fs_root_path", fs_root_path},
    {"fs_root_name", fs_root_name},
    {"fs_relative_path", fs_relative_path},
    {"fs_filename", fs_filename},
    {"fs_stem", fs_stem},
    {"fs_remove_filename", fs_remove_filename},
    {"fs_replace_filename", fs_replace_filename},
    {"fs_replace_extension", fs_replace_extension},
    {"fs_extension", fs_extension},
    {"fs_temp_directory_path", fs_temp_directory_path},
    {"fs_current_path", fs_current_path},
    {"fs_exists", fs_exists},
    {"fs_is_empty", fs_is_empty},
    {"fs_is_directory", fs_is_directory},
    {"fs_file_size", fs_file_size},
    {"fs_creation_time", fs_creation_time},
    {"fs_last_write_time", fs_last_write_time},
    {"fs_resize_file", fs_resize_file},
    {"fs_copy", fs_copy},
    {"fs_remove", fs_remove},
    {"fs_remove_all", fs_remove_all},
    {"fs_rename", fs_rename},
    {"fs_create_directory", fs_create_directory},
    {"fs_create_directories", fs_create_directories},
    {"fs_list", fs_list},
    {"fs_list_all", fs_list_all},
    {"fs_glob", fs_glob},
    {"fs_equivalent", fs_equivalent},
    {"fs_space", fs_space},
    {"fs_permissions", fs_permissions},
    {"fs_canonical", fs_canonical},
    {"fs_lock", fs_lock},
    {"fs_unlock", fs_unlock},
};
// Compares the two name lists while compiling, so a function added to or removed from only one of
// them stops the build instead of surfacing when a script calls it.
static_assert(vyx::deferred::names_agree(kFunctions, entry::kFunctionNames),
              "entry/function_names.h must list exactly the functions of this table");

}  // namespace
}  // namespace vyx::os::paths

// C linkage keeps the symbol name unmangled, and default visibility exports it even when the
// library is built with hidden symbols, so that a host can look it up by name.
extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void* /*user*/) {
    // The count is derived from the table itself and follows every change to it. The table has
    // static storage, so the pointer handed over stays valid while the library is loaded.
    reg(ctx, static_cast<int>(sizeof vyx::os::paths::kFunctions / sizeof vyx::os::paths::kFunctions[0]),
        vyx::os::paths::kFunctions);
    return 1;
}
