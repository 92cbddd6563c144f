#include "sessions/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace sqldb {
namespace {

namespace pt = boost::property_tree;

std::mutex config_mutex;
pt::iptree config_tree;
std::string config_path;
std::string odbc_sql_encoding;
int64_t config_file_time = 0;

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
    std::string exe(buf, static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

bool file_mtime(const std::string& path, int64_t& seconds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    seconds = static_cast<int64_t>(st.st_mtime);
    return true;
}

void load_config() {
    const std::string folder = config_folder();
    if (folder.empty()) {
        print_stdout("ERROR can't get current path!\n");
        return;
    }
    const std::string path = folder + "/dbi.ini";
    int64_t mtime = 0;
    if (!file_mtime(path, mtime)) return;
    config_path = path;
    try {
        pt::iptree tree;
        pt::read_ini(path, tree);
        config_tree = std::move(tree);
        odbc_sql_encoding = config_tree.get<std::string>("default.odbc_sql_encoding", "UTF-8");
        config_file_time = mtime;
    } catch (const pt::ptree_error& e) {
        print_stdout("parse " + config_path + " error:" + e.what());
    }
}

void reload_config_if_changed() {
    if (config_path.empty()) return;
    int64_t mtime = 0;
    if (file_mtime(config_path, mtime) && mtime > config_file_time) load_config();
}

std::string lookup(const std::string& path) {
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
    if (!(in >> n)) return kDefaultMaxFieldSize;
    in >> std::ws;
    if (!in.eof()) return kDefaultMaxFieldSize;
    return n;
}

std::string config_odbc_sql_encoding() {
    std::lock_guard<std::mutex> guard(config_mutex);
    return odbc_sql_encoding;
}

}  // namespace sqldb
