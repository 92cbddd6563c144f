// Expands a wildcard pattern over the file system.
//
// The pattern is a POSIX path (UTF-8) whose folder and file names may hold the wildcards of
// GlobPattern. Names are matched by listing each folder on the way, so every name, wildcard or
// not, is compared without regard to case. Empty names and "." are skipped; ".." takes back the
// name before it, and leading ".." names (of a relative pattern) stay as they are and lead out of
// the working folder. No first name is special: "a:" or "~" is a folder like any other. A
// pattern that ends in "/" or "/." matches folders only.
//
// Matches are the paths as the pattern spells them, with the names as they are on disk; a
// folder (links followed) gets a trailing "/". Links to folders are followed on the way down.
#ifndef VYX_OS_PATHS_GLOB_SEARCH_H
#define VYX_OS_PATHS_GLOB_SEARCH_H

#include <functional>
#include <set>
#include <string>

namespace vyx::os::paths {

enum class GlobEnd { complete, stopped };

// Adds the matches of pattern to matches. stop_requested is asked before each folder entry is
// looked at; once it answers true the search ends at once with GlobEnd::stopped.
GlobEnd glob_search(const std::string& utf8_pattern, std::set<std::string>& matches,
                    const std::function<bool()>& stop_requested);

}  // namespace vyx::os::paths

#endif
