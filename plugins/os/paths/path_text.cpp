/*
 * Converts script values to paths and back, leniently for text work and exactly for disk access,
 * and joins path parts as plain text.
 */
#include "paths/path_text.h"

#include "common/system_text.h"
#include "value/value_ops.h"

namespace vyx::os::paths {

fs::path text_path(const TObject* v) { return fs::path(vyx::os::system_text_lenient(v)); }

std::optional<fs::path> disk_path(const TObject* v) {
    auto text = vyx::os::system_text_exact(v);
    if (!text) return std::nullopt;
    return fs::path(*text);
}

std::string path_text(const fs::path& p) { return vyx::os::script_text(p.string()); }

void set_path_result(VYX_State* L, TObject* result, const fs::path& p) {
    vyx::value_set_std_string(L, result, path_text(p));
}

void join_part(std::string& path, const std::string& part) {
    if (part.empty()) return;
    const bool add_separator = !path.empty() && path.back() != '/';
    // "a" and "/b" give "a/b" without an extra slash, whereas "a/" and "/b" keep both of theirs.
    if (add_separator && part.front() != '/') path.push_back('/');
    path += part;
}

}  // namespace vyx::os::paths
