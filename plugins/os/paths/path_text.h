// Script text to file-system paths and back, and the join rule of the path functions.
// Paths follow the native POSIX grammar: only the slash separates, there are no root names.
#ifndef VYX_OS_PATHS_PATH_TEXT_H
#define VYX_OS_PATHS_PATH_TEXT_H

#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>

#include "vyx/host.h"

namespace vyx::os::paths {

namespace fs = boost::filesystem;

inline bool is_text(const TObject* v) { return VYX_StringCheckAll(v) != 0; }
inline bool is_number(const TObject* v) { return VYX_NumberCheck(v) != 0; }

// A path for work on text alone: unconvertible bytes become U+FFFD.
fs::path text_path(const TObject* v);

// A path handed to the system: empty when the text does not convert exactly.
std::optional<fs::path> disk_path(const TObject* v);

// The path as narrow script text ("" for an empty path).
std::string path_text(const fs::path& p);

// result = the path's script text.
void set_path_result(VYX_State* L, TObject* result, const fs::path& p);

// Appends part to path: an empty part is skipped; a separator is inserted unless the path is
// empty or already ends in one, and is taken back when the part begins with one.
void join_part(std::string& path, const std::string& part);

}  // namespace vyx::os::paths

#endif
