/*
 * Expands a wildcard pattern by walking the file system depth first, one pattern name per folder
 * level. The text is first split into a literal prefix and the names to match; Search then
 * compiles each name once, lists a folder, filters its entries by that level's pattern and
 * descends until the last name. Matches go straight into the caller's set, so those found before a
 * stop remain there.
 */
#include "paths/glob_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "paths/glob_pattern.h"

namespace vyx::os::paths {
namespace {

struct PatternPath {
    std::string prefix;                // "/", or the leading "../" names, or ""
    std::vector<std::string> names;    // the names to match, in order
    bool folders_only = false;
};

PatternPath parse_pattern_path(std::string_view text) {
    PatternPath path;
    const bool absolute = !text.empty() && text.front() == '/';
    std::vector<std::string> names;
    size_t leading_parents = 0;
    std::string_view last;
    size_t pos = 0;
    // The "<=" gives a trailing slash one more round with an empty name: "a/" ends with pos 2
    // equal to the size, which leaves last empty and so sets folders_only.
    while (pos <= text.size()) {
        size_t slash = text.find('/', pos);
        if (slash == std::string_view::npos) slash = text.size();
        const std::string_view name = text.substr(pos, slash - pos);
        last = name;
        pos = slash + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // Only a real name can be taken back, never a kept "..": "../a/../../b" ends with the
            // prefix "../../" and the single name "b". At the root of an absolute pattern ".." is
            // dropped.
            if (names.size() > leading_parents) names.pop_back();
            else if (!absolute) ++leading_parents, names.emplace_back(name);
            continue;
        }
        names.emplace_back(name);
    }
    path.folders_only = last.empty() || last == ".";
    if (absolute) path.prefix.push_back('/');
    for (size_t i = 0; i < leading_parents; ++i) path.prefix += "../";
    path.names.assign(names.begin() + static_cast<std::ptrdiff_t>(leading_parents), names.end());
    return path;
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct FolderCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

class Search {
public:
    Search(const PatternPath& path, std::set<std::string>& matches, const std::function<bool()>& stop)
        : folders_only_(path.folders_only), matches_(matches), stop_(stop) {
        patterns_.reserve(path.names.size());
        for (const auto& name : path.names) patterns_.emplace_back(name);
    }

    // Matches the names of the folder at `folder` (as the pattern spells it, "" for the working
    // folder) against the pattern's name number `level`. False once asked to stop.
    bool visit(const std::string& folder, size_t level) {
        std::unique_ptr<DIR, FolderCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
        // A folder that cannot be opened simply has no matches. This also covers plain files met
        // before the last level, which are passed down unchecked.
        if (!dir) return true;
        const bool last = level + 1 == patterns_.size();
        while (const dirent* entry = ::readdir(dir.get())) {
            if (stop_ && stop_()) return false;
            const char* name = entry->d_name;
            // Without this "*" would match both entries and lead the walk back into the same
            // folder or its parent.
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            if (!patterns_[level].matches(name)) continue;
            std::string path = folder + name;
            if (!last) {
                path += '/';
                // Depth is bounded by the number of pattern names, so a cycle of links cannot
                // recurse forever; each level keeps its folder open meanwhile.
                if (!visit(path, level + 1)) return false;
            } else if (is_folder(path)) {
                matches_.insert(path + '/');
            } else if (!folders_only_) {
                matches_.insert(std::move(path));
            }
        }
        return true;
    }

private:
    std::vector<GlobPattern> patterns_;
    bool folders_only_;
    std::set<std::string>& matches_;
    const std::function<bool()>& stop_;
};

}  // namespace

GlobEnd glob_search(const std::string& utf8_pattern, std::set<std::string>& matches,
                    const std::function<bool()>& stop_requested) {
    const PatternPath path = parse_pattern_path(utf8_pattern);
    // Patterns such as "/" or ".." leave no name to match, and visit needs at least one pattern to
    // index.
    if (path.names.empty()) return GlobEnd::complete;
    Search search(path, matches, stop_requested);
    return search.visit(path.prefix, 0) ? GlobEnd::complete : GlobEnd::stopped;
}

}  // namespace vyx::os::paths
