// The plug-in's loggers: spdlog's default logger (the console logger "console" from load time,
// replaced by "main" on every successful log_init) and the process-wide list of sinks that every
// "main" logger is built over.
#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace vyx::text {

inline constexpr const char* kLinePattern = "[%Y-%m-%d %H:%M:%S][%L] %v";

struct LogInitOptions {
    bool daily = false;    // rotate the file at midnight
    bool color = false;    // colour console sink
    bool console = true;   // add a console sink
};

// Creates the console logger and makes it the default; failures go to standard error.
void install_console_logger() noexcept;

// Appends the sinks for the file (and the console) and makes a new logger "main" over every sink
// appended so far the default. Throws spdlog::spdlog_ex when a sink cannot be made.
void install_file_logger(const std::string& narrow_file_name, const LogInitOptions& options);

// The default logger at the time of the call (kept alive by the returned pointer).
std::shared_ptr<spdlog::logger> current_logger();

// Sets the standard line pattern style (local time, CRLF line ends) with the given pattern.
void apply_pattern(spdlog::logger& logger, const std::string& pattern);

}  // namespace vyx::text
