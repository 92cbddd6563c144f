#include "journal/logger_registry.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "util/codepage.h"
#include "util/native_path.h"

namespace vyx::text {
namespace {

// Serialises log_init: the sink list and the replacement of the default logger.
std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

std::vector<spdlog::sink_ptr>& sink_list() {
    static std::vector<spdlog::sink_ptr> sinks;
    return sinks;
}

// What each sink of the list writes to: one console sink serves every log_init that wants the
// console, and one sink per file and kind, so that no line is written twice to one place.
std::vector<std::string>& sink_targets() {
    static std::vector<std::string> targets;
    return targets;
}

bool has_target(const std::string& target) {
    for (const std::string& t : sink_targets())
        if (t == target) return true;
    return false;
}

void add_sink(spdlog::sink_ptr sink, std::string target) {
    sink_list().push_back(std::move(sink));
    sink_targets().push_back(std::move(target));
}

std::string file_target(const char* kind, const std::string& utf8_path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(utf8_path, ec);
    if (!ec) p = std::filesystem::weakly_canonical(p, ec);
    return std::string(kind) + (ec ? utf8_path : p.string());
}

// spdlog would create missing folders on its own; a log file goes only into an existing one.
void require_existing_folder(const std::string& utf8_path) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(utf8_path).parent_path();
    if (parent.empty()) return;
    if (!std::filesystem::is_directory(parent, ec))
        throw spdlog::spdlog_ex("Failed opening file " + utf8_path + " for writing", ENOENT);
}

}  // namespace

void apply_pattern(spdlog::logger& logger, const std::string& pattern) {
    logger.set_formatter(
        std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::local, "\r\n"));
}

void install_console_logger() noexcept {
    try {
        auto console = spdlog::stdout_color_mt("console", spdlog::color_mode::automatic);
        spdlog::set_default_logger(console);
        apply_pattern(*console, kLinePattern);
    } catch (const spdlog::spdlog_ex& e) {
        std::fprintf(stderr, "loggger create default console loggger error: %s!\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "loggger create default console loggger error: %s!\n", "unknown error");
    }
}

void install_file_logger(const std::string& narrow_file_name, const LogInitOptions& options) {
    // A name that does not convert exactly would create a file under another name: refused
    // before anything changes.
    std::string path;
    if (!narrow_file_name.empty()) {
        std::optional<std::string> exact = native_path_from_mbcs(narrow_file_name.c_str());
        if (!exact)
            throw spdlog::spdlog_ex("Failed opening file " + mbcs_string_to_utf8(narrow_file_name) + " for writing",
                                    EINVAL);
        path = std::move(*exact);
    }
    std::lock_guard<std::mutex> lock(registry_mutex());
    if (options.console && !has_target("console")) {
        if (options.color)
            add_sink(std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::automatic), "console");
        else
            add_sink(std::make_shared<spdlog::sinks::stdout_sink_mt>(), "console");
    }
    require_existing_folder(path);
    std::string target = file_target(options.daily ? "daily:" : "file:", path);
    if (!has_target(target)) {
        if (options.daily)
            add_sink(std::make_shared<spdlog::sinks::daily_file_sink_mt>(path, 0, 0, false, 0), target);
        else
            add_sink(std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, false), target);
    }
    auto& sinks = sink_list();
    // The logger is not registered by name: "main" replaces the default logger each time.
    auto logger = std::make_shared<spdlog::logger>("main", sinks.begin(), sinks.end());
    logger->flush_on(spdlog::level::info);
    apply_pattern(*logger, kLinePattern);
    spdlog::set_default_logger(logger);
}

std::shared_ptr<spdlog::logger> current_logger() { return spdlog::default_logger(); }

}  // namespace vyx::text
