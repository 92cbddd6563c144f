/*
 * Keeps the parsed dbi.ini in memory and answers from it; each public call takes config_mutex, and
 * the helpers rely on it being held. config_load_at_start fills config_tree. config_db_url first
 * checks the file's time and parses again when it is newer, while the other two getters answer
 * from what is already loaded. A new tree replaces the old one only after it has parsed in full,
 * so a broken edit leaves the earlier settings in force.
 */
#include "sessions/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace vyx::database {
namespace {

namespace pt = boost::property_tree;

std::mutex config_mutex;
pt::iptree config_tree;
std::string config_path;
std::string odbc_sql_encoding;
int64_t config_file_time = 0;

// The version of the file whose parse failed and was reported (its change time, size and
// inode): reported once, and read again only when it changes.
struct FileVersion {
    int64_t seconds = 0, nanoseconds = 0, size = 0, inode = 0;
    bool operator==(const FileVersion&) const = default;
};
std::optional<FileVersion> broken_file;

void print_stdout(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The folder holding dbi.ini; empty when it cannot be found.
std::string config_folder() {
    if (const char* dir = std::getenv("VYX_DBI_CONFIG_DIR"); dir && *dir) return dir;
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink adds no terminating zero, so the length comes from n. "/opt/app/host" gives
    // "/opt/app".
    std::string exe(buf, static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

bool file_version(const std::string& path, FileVersion& version) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    version = FileVersion{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec),
                          static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_ino)};
    return true;
}

void load_config() {
    const std::string folder = config_folder();
    if (folder.empty()) {
        print_stdout("ERROR can't get current path!\n");
        return;
    }
    const std::string path = folder + "/dbi.ini";
    FileVersion version;
    if (!file_version(path, version)) return;
    // Set before parsing, so that a file broken at the first load is read again once it changes.
    // Without a file at load it stays empty, and reload_config_if_changed then does nothing.
    config_path = path;
    try {
        pt::iptree tree;
        pt::read_ini(path, tree);
        config_tree = std::move(tree);
        odbc_sql_encoding = config_tree.get<std::string>("default.odbc_sql_encoding", "UTF-8");
        config_file_time = version.seconds;
        broken_file.reset();
    } catch (const pt::ptree_error& e) {
        // on a line of its own, so it is never glued to the script's output
        print_stdout("parse " + config_path + " error:" + e.what() + "\n");
        broken_file = version;
    }
}

void reload_config_if_changed() {
    if (config_path.empty()) return;
    FileVersion version;
    // config_file_time moves on only after a successful parse, so a broken file still looks newer
    // here; broken_file is what stops it being parsed and reported on every call.
    if (!file_version(config_path, version) || version.seconds <= config_file_time) return;
    if (broken_file && *broken_file == version) return;  // reported already, unchanged since
    load_config();
}

std::string lookup(const std::string& path) {
    // The path splits at the dot: "db:main.url" is key "url" in section "db:main".
    auto value = config_tree.get_optional<std::string>(pt::iptree::path_type(path, '.'));
    return value ? *value : std::string();
}

}  // namespace

void config_load_at_start() {
    std::lock_guard<std::mutex> guard(config_mutex);
    load_config();
}

std::string config_db_url(const char* name) {
    std::lock_guard<std::mutex> guard(config_mutex);
    reload_config_if_changed();
    return lookup(std::string("db:") + (name ? name : "") + ".url");
}

int64_t config_max_field_size(const char* name) {
    std::lock_guard<std::mutex> guard(config_mutex);
    auto value = config_tree.get_optional<std::string>(
        pt::iptree::path_type(std::string("db:") + (name ? name : "") + ".maxFieldSize", '.'));
    if (!value) return kDefaultMaxFieldSize;
    std::istringstream in(*value);
    int64_t n = 0;
    // The whole value must be one number: "4096" gives 4096, while "4096 KB" leaves text behind
    // and a number too large for int64_t fails to read, so both give the default.
    if (!(in >> n)) return kDefaultMaxFieldSize;
    in >> std::ws;
    if (!in.eof()) return kDefaultMaxFieldSize;
    return n;
}

std::string config_odbc_sql_encoding() {
    std::lock_guard<std::mutex> guard(config_mutex);
    return odbc_sql_encoding;
}

}  // namespace vyx::database
