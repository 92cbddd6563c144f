// Paths at the operating-system boundary: the host's narrow (GB18030) and wide (UTF-16) paths
// are handed to the system as UTF-8. The conversion is strict: a path with bytes or units that do
// not convert exactly is refused rather than turned into the name of some other file.
#ifndef VYX_UTIL_NATIVE_PATH_H
#define VYX_UTIL_NATIVE_PATH_H

#include <optional>
#include <string>

namespace vyx {

std::optional<std::string> native_path_from_mbcs(const char* path);
std::optional<std::string> native_path_from_wide(const char16_t* path);

}  // namespace vyx

#endif
