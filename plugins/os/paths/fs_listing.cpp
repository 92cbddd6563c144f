// Directory listings and wildcard patterns. The result is a table of path texts under the keys
// 0, 1, 2, ...; a directory that cannot be read gives what was listed before the failure.
#include <sys/stat.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "common/errno_result.h"
#include "common/system_text.h"
#include "paths/glob_search.h"
#include "paths/path_text.h"
#include "paths/script_functions.h"
#include "util/codepage.h"
#include "value/boundary.h"
#include "value/table_writers.h"

namespace vyx::os::paths {
namespace {

using boost::system::error_code;

// Directories are entered at most this deep below the listed one.
constexpr int kMaxListingDepth = 256;

// Calls visit(entry path) for each entry of dir in the order the system enumerates them.
// Entry paths are dir joined with the entry name.
template <class Visit>
void for_each_entry(const std::string& dir, Visit visit) {
    error_code ec;
    fs::directory_iterator it(fs::path(dir), ec);
    const fs::directory_iterator end;
    while (!ec && it != end) {
        std::string entry = dir;
        join_part(entry, it->path().filename().string());
        visit(entry);
        it.increment(ec);
    }
}

// Identity of a directory, links followed.
using DirectoryId = std::pair<dev_t, ino_t>;

bool directory_id(const std::string& path, DirectoryId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// The whole-tree listing: every file once, every directory before and after its contents.
// Links to directories are followed, but never into a directory that is already being listed
// further up (a cycle of links), and never deeper than kMaxListingDepth; such a directory is
// listed once, like a file.
class TreeLister {
public:
    explicit TreeLister(vyx::TableAppender& out) : out_(out) {}

    void list_entries(const std::string& dir, int depth) {
        for_each_entry(dir, [&](const std::string& entry) {
            DirectoryId id;
            if (directory_id(entry, id) && depth < kMaxListingDepth && !is_open(id)) {
                open_.push_back(id);
                append(entry);
                list_entries(entry, depth + 1);
                open_.pop_back();
            }
            append(entry);
        });
    }

    void list_root(const std::string& dir) {
        DirectoryId id;
        if (directory_id(dir, id)) open_.push_back(id);
        list_entries(dir, 0);
    }

private:
    bool is_open(const DirectoryId& id) const {
        for (const auto& open : open_)
            if (open == id) return true;
        return false;
    }
    void append(const std::string& path) { out_.table_append_string(vyx::os::script_text(path)); }

    vyx::TableAppender& out_;
    std::vector<DirectoryId> open_;
};

}  // namespace

int fs_list(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || !is_text(&args[0])) return 0;
        vyx::TableAppender out(L, VYX_ForceTable(L, result, 4));
        auto dir = disk_path(&args[0]);
        if (!dir) return 1;
        for_each_entry(dir->string(), [&](const std::string& entry) {
            out.table_append_string(vyx::os::script_text(entry));
        });
        return 1;
    });
}

int fs_list_all(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || !is_text(&args[0])) return 0;
        vyx::TableAppender out(L, VYX_ForceTable(L, result, 4));
        auto dir = disk_path(&args[0]);
        if (!dir) return 1;
        TreeLister(out).list_root(dir->string());
        return 1;
    });
}

// Matches in ascending byte order of their UTF-8 text. A stop request of the calling interpreter
// (a canceled task, the end of the process) ends a long search with {-1, "stopped"}.
int fs_glob(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || !is_text(&args[0])) return 0;
        const std::string pattern = vyx::mbcs_string_to_utf8(VYX_AsString(&args[0]));
        std::set<std::string> matches;
        const std::function<bool()> stop_requested = [L] { return VYX_StopRequested(L) != 0; };
        if (glob_search(pattern, matches, stop_requested) == GlobEnd::stopped) {
            vyx::os::store_stopped(L, VYX_ForceTable(L, result, 4));
            return 1;
        }
        vyx::TableAppender out(L, VYX_ForceTable(L, result, 4));
        for (const auto& match : matches) out.table_append_string(vyx::utf8_string_to_mbcs(match));
        return 1;
    });
}

}  // namespace vyx::os::paths
