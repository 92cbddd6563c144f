// sys_getenv, sys_search_path and sys_os. Names and values cross the system boundary as UTF-8.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "common/system_text.h"
#include "shell/script_functions.h"
#include "value/boundary.h"
#include "value/value_ops.h"

namespace vyx::os::shell {
namespace {

bool is_executable_file(const std::string& path) {
    struct stat st {};
    // Needs the regular-file test because access also grants X_OK on a directory that may be
    // searched. stat follows symbolic links, so a link to a program counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable regular file named `name` in the directories of PATH, in order (an empty
// entry is the current directory). A name with a slash is itself the candidate.
std::string search_path(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    if (!path) return {};
    const std::string_view dirs(path);
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        // With "/bin:/usr/bin" the first pass takes offsets 0 to 4 and the next starts at 5; the
        // last entry has no colon and runs to the end of the text.
        std::string_view dir = dirs.substr(start, end == std::string_view::npos ? dirs.size() - start : end - start);
        // Reached for an empty PATH and a trailing colon too: start then equals the size, which
        // substr accepts. It also makes sure that dir.back() below has a character to read.
        if (dir.empty()) dir = ".";
        std::string candidate;
        candidate.reserve(dir.size() + 1 + name.size());
        candidate.append(dir);
        if (dir.back() != '/') candidate.push_back('/');
        candidate.append(name);
        if (is_executable_file(candidate)) return candidate;
        // Tested only after the candidate, so that the last directory is tried as well.
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

}  // namespace

int sys_getenv(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || !VYX_StringCheckCompatible(&args[0])) return 0;
        std::string value;
        // A name that does not convert, an empty name and an unset variable all leave the value
        // empty, and the call still answers 1 with that empty string.
        if (auto name = vyx::os::system_text_exact(&args[0]); name && !name->empty()) {
            if (const char* found = std::getenv(name->c_str())) value = vyx::os::script_text(found);
        }
        vyx::value_set_std_string(L, result, std::move(value));
        return 1;
    });
}

int sys_search_path(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || !VYX_StringCheckCompatible(&args[0])) return 0;
        std::string found;
        // A name that does not convert gives the same empty string as a program that is not found.
        if (auto name = vyx::os::system_text_exact(&args[0]))
            found = vyx::os::script_text(search_path(*name));
        vyx::value_set_std_string(L, result, std::move(found));
        return 1;
    });
}

int sys_os(VYX_State* L, TObject*, int, TObject* result) {
    VYX_SetString(L, result, "Linux");
    return 1;
}

}  // namespace vyx::os::shell
