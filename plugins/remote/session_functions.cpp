// client_session, client_session_alias and client_destroy: open a session (connect, log in,
// register) and close it.

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "deferred/body_part.h"
#include "messages.h"
#include "plugin_state.h"
#include "records.h"
#include "run_support.h"
#include "script_functions.h"
#include "value/boundary.h"
#include "value/session_value.h"
#include "value/table_writers.h"
#include "value/typed_value.h"

namespace vyx::remote {

namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

// The folder of the plug-in file the host loaded.
fs::path module_directory() {
    const char* file = vyx::deferred::plugin_file();
    return *file ? fs::path(file).parent_path() : fs::path();
}

// The configuration file: only the folder named by VYX_CLIENT_CONFIG_DIR when that is set;
// otherwise the current directory, its "plugin" folder, then this library's folder.
std::optional<fs::path> config_file_locate() {
    const char* name = "vyxclient.ini";
    if (const char* dir = std::getenv("VYX_CLIENT_CONFIG_DIR"); dir && *dir) {
        fs::path p = fs::path(dir) / name;
        if (path_exists(p)) return p;
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    for (const fs::path& p : {cwd / name, cwd / "plugin" / name, module_directory() / name})
        if (path_exists(p)) return p;
    return std::nullopt;
}

// An integer key counts only when its whole value reads as a decimal 32-bit integer.
int32_t ini_int(const boost::property_tree::ptree& tree, const std::string& path) {
    auto text = tree.get_optional<std::string>(boost::property_tree::ptree::path_type(path, '.'));
    if (!text) return 0;
    const std::string& s = *text;
    std::size_t b = s.find_first_not_of(" \t");
    std::size_t e = s.find_last_not_of(" \t");
    if (b == std::string::npos) return 0;
    const std::string digits = s.substr(b, e - b + 1);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(digits.c_str(), &end, 10);
    if (end == digits.c_str() || *end != '\0' || errno == ERANGE) return 0;
    if (v < INT32_MIN || v > INT32_MAX) return 0;
    return static_cast<int32_t>(v);
}

std::string ini_text(const boost::property_tree::ptree& tree, const std::string& path) {
    return tree.get<std::string>(boost::property_tree::ptree::path_type(path, '.'), "");
}

// "TimeLimit": seconds (a decimal number, 0 for no limit) that connecting, the proxy exchange
// and the login may take together, and that a frame may stay incomplete. An alias's own key
// comes first, then the one at the top of the file (before any section); a value that does not
// read as a number of seconds counts as absent. A positive limit always limits: below a
// millisecond it is one millisecond; above the largest limit the timers hold it is that one.
std::optional<std::chrono::milliseconds> ini_time_limit(const boost::property_tree::ptree& tree,
                                                        const std::string& path) {
    auto text = tree.get_optional<std::string>(boost::property_tree::ptree::path_type(path, '.'));
    if (!text) return std::nullopt;
    const char* begin = text->c_str();
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(begin, &end);
    const bool out_of_range = errno == ERANGE;  // too large, or a positive value too small
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (end == begin || !end || *end != '\0' || std::isnan(seconds)) return std::nullopt;
    if (std::signbit(seconds) && (seconds != 0 || out_of_range)) return std::nullopt;  // negative
    const double largest_seconds = static_cast<double>(kLargestTimeLimit.count()) / 1000.0;
    if (seconds >= largest_seconds) return kLargestTimeLimit;
    if (seconds == 0 && !out_of_range) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::max<int64_t>(1, std::llround(seconds * 1000.0)));
}

std::chrono::milliseconds time_limit_of(const boost::property_tree::ptree& tree, const std::string& alias) {
    if (!alias.empty())
        if (auto limit = ini_time_limit(tree, alias + ".TimeLimit")) return *limit;
    if (auto limit = ini_time_limit(tree, "TimeLimit")) return *limit;
    return kDefaultTimeLimit;
}

// The time limit for a session opened by address: the file's top-level TimeLimit when a
// readable configuration file is found, else the default.
std::chrono::milliseconds configured_time_limit() {
    const auto path = config_file_locate();
    if (!path) return kDefaultTimeLimit;
    try {
        boost::property_tree::ptree tree;
        boost::property_tree::ini_parser::read_ini(path->string(), tree);
        return time_limit_of(tree, {});
    } catch (const boost::property_tree::ptree_error&) {
        return kDefaultTimeLimit;
    }
}

// Connects, logs in and registers; writes the result pair. A stop request of L while it waits
// closes the connection and answers [-1, "stopped"].
void client_session_open(VYX_State* L, const ConnectionSettings& settings, Hash* result) {
    auto client = std::make_shared<Client>(network().io(), client_handler(), settings);
    auto promise = std::make_shared<ResultPromise>();
    ResultFuture connected = promise->get_future();
    client->connect(promise);
    // the connector keeps the time limit itself
    if (wait_reply(*client, connected, L) == WaitEnd::stopped) {
        client->close();
        return write_pair(L, result, -1, msg::kStopped);
    }
    const Result c = connected.get();
    if (c.error != 0) return write_pair(L, result, c.error, "connect error");

    ResultFuture login = client->login(settings.user, settings.password);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (settings.time_limit.count() > 0) deadline = std::chrono::steady_clock::now() + settings.time_limit;
    const WaitEnd end = wait_reply(*client, login, L, deadline);
    if (end == WaitEnd::stopped) {
        client->close();
        return write_pair(L, result, -1, msg::kStopped);
    }
    // A login that is not answered in time ends the connection, which fails it with error 1.
    if (end == WaitEnd::timed_out) client->refuse_connection();
    Result reply = login.get();
    if (reply.error != 0) {
        client->close();
        return write_pair(L, result, reply.error, "login error");
    }
    client->send_request_done(reply.id);
    LoginReply decoded;
    if (!login_reply_decode(reply.body.view(), decoded)) {
        client->close();
        return write_pair(L, result, 1, "decode error");
    }
    if (decoded.status.code != 0) {
        client->close();
        return write_pair(L, result, decoded.status.code, decoded.status.message.value_or(""));
    }
    client->set_user_config(decoded.user_config.value_or(""));
    client->set_logged_in();
    session_registry().add(client, [&](const std::string& id) {
        VYX_SetInt(L, VYX_HashSetInt(L, result, 0), 0);
        AnyBox* box = vyx::session_value_new<ClientSessionType>(L, id);
        VYX_SetTypeAny(L, VYX_HashSetInt(L, result, 1), box);
    });
}

}  // namespace

int client_session(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 4) return write_pair(L, t, -1, msg::kTooFewArguments), 1;
        if (!VYX_StringCheckCompatible(&args[0]) || !VYX_NumberCheck(&args[1]) ||
            !VYX_StringCheckCompatible(&args[2]) || !VYX_StringCheckCompatible(&args[3]))
            return write_pair(L, t, -1, msg::kBadArgument), 1;
        if (argc >= 5 && vyx_type(&args[4]) != VT_TABLE)
            return write_pair(L, t, -1, msg::kBadProxyArgument), 1;
        ConnectionSettings s;
        s.host = VYX_AsString(&args[0]);
        s.port = VYX_AsInt(&args[1]);
        s.user = VYX_AsString(&args[2]);
        s.password = VYX_AsString(&args[3]);
        s.time_limit = configured_time_limit();
        if (argc >= 5) {
            vyx::TableRef proxy(L, static_cast<Hash*>(vyx_payload_ptr(&args[4])));
            if (auto address = proxy.table_get_string("Address")) s.proxy_address = *address;
            TObject* port = VYX_HashGetSZString(L, proxy.table, "Port");
            if (port && VYX_NumberCheck(port)) s.proxy_port = VYX_AsInt(port);
        }
        client_session_open(L, s, t);
        return 1;
    });
}

int client_session_alias(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        Hash* t = VYX_ForceTable(L, result, 4);
        if (argc < 1) return write_pair(L, t, -1, msg::kTooFewArguments), 1;
        if (!VYX_StringCheckCompatible(&args[0])) return write_pair(L, t, -1, msg::kBadArgument), 1;
        const std::string alias = VYX_AsString(&args[0]);
        const auto path = config_file_locate();
        if (!path) return write_pair(L, t, -1, msg::kConfigNotFound), 1;
        boost::property_tree::ptree tree;
        try {
            boost::property_tree::ini_parser::read_ini(path->string(), tree);
        } catch (const boost::property_tree::ptree_error& e) {
            std::string what = e.what();
            if (what.empty()) what = "Unknown exception";
            return write_pair(L, t, -1, "read " + path->string() + " error " + what), 1;
        }
        ConnectionSettings s;
        try {
            s.user = ini_text(tree, alias + ".LoginName");
            s.password = ini_text(tree, alias + ".LoginPass");
            s.host = ini_text(tree, alias + ".Address");
            s.port = ini_int(tree, alias + ".Port");
            s.proxy_address = ini_text(tree, alias + ".ProxyAddress");
            s.proxy_port = ini_int(tree, alias + ".ProxyPort");
            s.time_limit = time_limit_of(tree, alias);
        } catch (const boost::property_tree::ptree_error& e) {
            return write_pair(L, t, -1, "read " + path->string() + " error " + e.what()), 1;
        }
        client_session_open(L, s, t);
        return 1;
    });
}

int client_destroy(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        if (argc < 1 || !VYX_AnyCheck(&args[0])) return 0;
        if (auto client = client_session_from_value(&args[0])) client->close();
        if (auto* payload = vyx::session_from_any<ClientSessionType>(VYX_GetAny(&args[0])))
            session_registry().remove(payload->id);
        VYX_SetInt(L, result, 1);
        return 1;
    });
}

}  // namespace vyx::remote
