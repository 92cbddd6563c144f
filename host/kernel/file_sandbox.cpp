// VYX_FileSandBox: grants file paths inside the configured root only.
// Pass-through values: p1 the state, p2 the requested path (narrow text), p3 unused.
// Mode 0 (read) needs an existing regular file; mode 1 (write) an existing regular file or a
// new name in an existing directory. Symbolic links are resolved before the check, so a link
// that leads out of the root is refused; a dangling link is refused for writing.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>

#include "codepage/text_conversion.h"
#include "vyx/hostctl.h"

namespace codepage = vyx::codepage;

namespace {

struct Root {
    std::mutex mutex;
    std::string path;  // canonical, UTF-8; empty: nothing is granted
};

Root& root() {
    static Root* r = new Root;
    return *r;
}

bool canonical(const std::string& path, std::string& out) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    out = resolved;
    std::free(resolved);
    return true;
}

bool inside(const std::string& base, const std::string& path) {
    if (base == "/") return !path.empty() && path[0] == '/';
    return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                            path[base.size()] == '/');
}

bool is_regular(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The canonical path to grant, or false.
bool resolve(const std::string& base, const std::string& requested, int mode, std::string& out) {
    if (requested.empty() || requested.find('\0') != std::string::npos) return false;
    std::string full = requested[0] == '/' ? requested : base + "/" + requested;
    std::string real;
    if (canonical(full, real)) {
        if (!inside(base, real) || !is_regular(real)) return false;
        out = real;
        return true;
    }
    if (mode != 1 || errno != ENOENT) return false;
    // A new file: its directory must exist inside the root, and the name must be plain.
    if (full.back() == '/') return false;
    size_t slash = full.rfind('/');
    std::string leaf = full.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") return false;
    std::string parent;
    if (!canonical(slash == 0 ? "/" : full.substr(0, slash), parent) || !inside(base, parent))
        return false;
    struct stat st;
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::string candidate = (parent == "/" ? "" : parent) + "/" + leaf;
    if (lstat(candidate.c_str(), &st) == 0) return false;  // a dangling link, or a race
    out = candidate;
    return true;
}

}  // namespace

extern "C" {

VYX_API void vyx_set_sandbox_root(const char* path) {
    std::string resolved;
    if (path && *path && !canonical(path, resolved)) resolved.clear();
    Root& r = root();
    std::lock_guard lock(r.mutex);
    r.path = resolved;
}

VYX_API int VYX_FileSandBox(char** path_out, void** handle_out, int mode, intptr_t, intptr_t p2,
                            intptr_t, int) {
    if (handle_out) *handle_out = nullptr;
    if (path_out) *path_out = nullptr;
    if (!path_out || (mode != 0 && mode != 1) || !p2) return 0;
    try {
        std::string base;
        {
            Root& r = root();
            std::lock_guard lock(r.mutex);
            base = r.path;
        }
        if (base.empty()) return 0;
        const char* narrow = reinterpret_cast<const char*>(p2);
        std::string requested;
        if (!codepage::convert(codepage::Encoding::gb18030, codepage::Encoding::utf8, narrow, std::strlen(narrow),
                               requested, codepage::kFailOnBadInput))
            return 0;
        std::string granted;
        if (!resolve(base, requested, mode, granted)) return 0;
        std::string granted_narrow;
        if (!codepage::convert(codepage::Encoding::utf8, codepage::Encoding::gb18030, granted.data(), granted.size(),
                               granted_narrow, codepage::kFailOnBadInput))
            return 0;
        *path_out = VYX_StrdupEx(granted_narrow.data(), granted_narrow.size());
        return *path_out ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
