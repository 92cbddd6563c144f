// The script functions of the logging plug-in.
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "format/direct_format.h"
#include "format/double_byte_braces.h"
#include "format/format_arguments.h"
#include "format/host_text_args.h"
#include "format/narrow_chars.h"
#include "format/text_boundary.h"
#include "format/text_buffer.h"
#include "journal/log_functions.h"
#include "journal/logger_registry.h"
#include "util/codepage.h"
#include "value/arg_info.h"
#include "value/expr_evaluator.h"
#include "vyx/host.h"

namespace vyx::text {
namespace {

// Turns script calls into log lines and logger settings. A message call passes through
// log_at_level, which fetches the current logger, builds the text with format_directly or, when
// that declines, with log_with_fmt, and hands it to write_log for conversion to UTF-8. The int a
// function returns is apart from the script's answer, which goes into result: without a text first
// argument it is 0 and result stays untouched. Exceptions that get past the local handlers end in
// guarded_text_call.
bool text_argument(TObject* args, int argc) { return argc >= 1 && is_host_text(&args[0]); }

// A named option such as @daily(1): its first value when that is a 32-bit integer.
std::optional<int32_t> get_int_option(VYX_State* L, const ArgInfoMap& options, std::string_view name) {
    const ArgInfo* info = arg_info_map_find(options, name);
    if (!info) return std::nullopt;
    ExprEvaluator e(L, info->base);
    evaluate_arguments(e, info->value_ref);
    // Testing the alternative first keeps std::get from throwing; an option without a value, or
    // with one of another type, counts as absent.
    if (e.values.empty() || e.values[0].index() != kTypedInt32) return std::nullopt;
    return std::get<int32_t>(e.values[0]);
}

// An absent option and a zero both count as not set, while a negative number counts as set.
bool option_set(const std::optional<int32_t>& v) { return v && *v != 0; }

// Messages are host text; log files and the terminal get UTF-8.
void write_log(spdlog::logger& logger, spdlog::level::level_enum level, std::string_view message) {
    if (is_ascii(message)) {
        // The string view overload logs the text as it stands, so braces in a finished message are
        // not read as fields again.
        logger.log(level, spdlog::string_view_t(message.data(), message.size()));
        return;
    }
    std::string utf8 = mbcs_string_to_utf8(std::string(message));
    logger.log(level, spdlog::string_view_t(utf8.data(), utf8.size()));
}

// The message through fmt (the first call of a format, errors); a format error is logged at
// error level instead, and the call answers 0.
[[gnu::noinline]] void log_with_fmt(spdlog::logger& logger, spdlog::level::level_enum level, VYX_State* L,
                                    std::string_view format, TObject* values, int count, TObject* result) {
    FormatArguments arguments(L, format, values, count);
    std::string storage;
    std::string_view protected_format = protect_double_byte_braces(format, storage);
    TextBuffer message;
    arguments.set_output(&message);
    try {
        fmt::vformat_to(fmt::appender(message), fmt::string_view(protected_format.data(), protected_format.size()),
                        arguments.store());
    } catch (const fmt::format_error& e) {
        // A fresh buffer, since message may already hold the text written before the error was
        // met.
        TextBuffer error;
        fmt::format_to(fmt::appender(error), "logger format {} error: {}\n", format, e.what());
        write_log(logger, spdlog::level::err, buffer_text(error));
        // Replaces the 1 that log_at_level stored before formatting.
        VYX_SetInt(L, result, 0);
        return;
    }
    write_log(logger, level, buffer_text(message));
}

int log_at_level(spdlog::level::level_enum level, VYX_State* L, TObject* args, int argc, TObject* result) {
    if (!text_argument(args, argc)) return 0;
    // Stored before any formatting so that log_with_fmt can still overwrite it with 0; it also
    // stands when there is no logger.
    VYX_SetInt(L, result, 1);
    std::string_view format = c_text(&args[0]);
    // The shared pointer keeps this logger alive through the call even if another thread's
    // log_init replaces the default one.
    auto logger = current_logger();
    if (!logger) return 1;
    // A lone argument is not a format: its braces are written unchanged, so "{}" is logged as "{}"
    // and "{{" stays doubled.
    if (argc == 1) {
        write_log(*logger, level, format);
        return 1;
    }
    TextBuffer message;
    if (format_directly(L, format, args + 1, argc - 1, message)) write_log(*logger, level, buffer_text(message));
    else log_with_fmt(*logger, level, L, format, args + 1, argc - 1, result);
    return 1;
}

// Exact level names, then the short aliases; anything else turns logging off.
spdlog::level::level_enum level_from_name(std::string_view name) {
    // The order must match spdlog's level_enum, because the index is cast to the level: "warning"
    // is at 3, which is warn. The comparison is case-sensitive, so "INFO" yields off.
    static constexpr const char* kNames[] = {"trace", "debug", "info", "warning", "error", "critical", "off"};
    for (int i = 0; i < 7; ++i)
        if (name == kNames[i]) return static_cast<spdlog::level::level_enum>(i);
    if (name == "warn") return spdlog::level::warn;
    if (name == "err") return spdlog::level::err;
    return spdlog::level::off;
}

}  // namespace

int fn_log_init(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (!text_argument(args, argc)) return 0;
        ArgInfoMap options = collect_arg_infos(L, args + 1, argc - 1);
        LogInitOptions o;
        o.daily = option_set(get_int_option(L, options, "daily"));
        o.color = option_set(get_int_option(L, options, "color"));
        // The console is on by default, and a non-zero value leaves it out; daily and color are
        // off until given a non-zero value.
        o.console = !option_set(get_int_option(L, options, "console"));
        try {
            install_file_logger(std::string(c_text(&args[0])), o);
            VYX_SetInt(L, result, 1);
        } catch (const spdlog::spdlog_ex& e) {
            // The default logger is replaced as the last step of install_file_logger, so after a
            // failure the previous one goes on serving the log calls.
            VYX_SetInt(L, result, 0);
            std::fprintf(stderr, "create loggger error: %s!\n", e.what());
        }
        return 1;
    });
}

int fn_log_trace(VYX_State* L, TObject* a, int n, TObject* r) {
    return guarded_text_call(L, [&] { return log_at_level(spdlog::level::trace, L, a, n, r); });
}
int fn_log_debug(VYX_State* L, TObject* a, int n, TObject* r) {
    return guarded_text_call(L, [&] { return log_at_level(spdlog::level::debug, L, a, n, r); });
}
int fn_log_info(VYX_State* L, TObject* a, int n, TObject* r) {
    return guarded_text_call(L, [&] { return log_at_level(spdlog::level::info, L, a, n, r); });
}
int fn_log_warn(VYX_State* L, TObject* a, int n, TObject* r) {
    return guarded_text_call(L, [&] { return log_at_level(spdlog::level::warn, L, a, n, r); });
}
int fn_log_error(VYX_State* L, TObject* a, int n, TObject* r) {
    return guarded_text_call(L, [&] { return log_at_level(spdlog::level::err, L, a, n, r); });
}
int fn_log_critical(VYX_State* L, TObject* a, int n, TObject* r) {
    return guarded_text_call(L, [&] { return log_at_level(spdlog::level::critical, L, a, n, r); });
}

int fn_log_flush(VYX_State* L, TObject* args, int argc, TObject*) {
    return guarded_text_call(L, [&] {
        if (!text_argument(args, argc)) return 0;
        // The logger made by log_init flushes by itself from info upwards, so there this matters
        // for trace and debug lines.
        if (auto logger = current_logger()) logger->flush();
        return 1;
    });
}

int fn_log_set_level(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (!text_argument(args, argc)) return 0;
        auto logger = current_logger();
        if (!logger) return 1;
        // The level belongs to this logger object; a later successful log_init installs a new one
        // at spdlog's default level.
        logger->set_level(level_from_name(c_text(&args[0])));
        // Read back from the logger as spdlog's one-letter name: "warn" answers "W", and an
        // unknown name answers "O" for off.
        auto name = spdlog::level::to_short_c_str(logger->level());
        VYX_SetString(L, result, name);
        return 1;
    });
}

int fn_log_set_pattern(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (!text_argument(args, argc)) return 0;
        VYX_SetInt(L, result, 1);
        // Holds until the next successful log_init, which applies kLinePattern again.
        if (auto logger = current_logger()) apply_pattern(*logger, std::string(c_text(&args[0])));
        return 1;
    });
}

}  // namespace vyx::text
