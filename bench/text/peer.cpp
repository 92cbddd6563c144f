// The C++ peers of the text benchmark, built from the Debian packages of spdlog and fmt:
//
//   bench_text_peer log FILE N FORM    spdlog logger over a basic file sink (appending), flushed
//                                      after every message of level info and above, with the
//                                      logging plug-in's line pattern and CR LF line ends
//   bench_text_peer print N FORM       fmt::print to standard output, flushed after every line
//
// FORM is the message of each line i, the same one the plug-in's side formats:
//   int     "line {}" with i
//   mixed   "request {} from {} took {} ms" with i, "client" and i + 0.5
//   spec    "id={} x={:.3f} name={} big={}" with i, i + 0.125, "client" and i * 1000000007 (64-bit)
//   padded  "[{:>8}] [{:<8}] {:08.2f} {:#x} {:+}" with i, "client", i + 0.25, i and i
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

namespace {

int usage() {
    std::fprintf(stderr, "usage: bench_text_peer log FILE N FORM | print N FORM (FORM: int, mixed, spec, padded)\n");
    return 2;
}

// Calls emit(format, values...) for every line i of the form, with the form's format followed by
// the suffix; false for an unknown form.
template <class Emit>
bool for_each_line(const char* form, long n, const char* suffix, Emit&& emit) {
    std::string f = form;
    if (f == "int") {
        auto format = std::string("line {}") + suffix;
        for (long i = 0; i < n; ++i) emit(fmt::runtime(format), i);
    } else if (f == "mixed") {
        auto format = std::string("request {} from {} took {} ms") + suffix;
        for (long i = 0; i < n; ++i) emit(fmt::runtime(format), i, "client", i + 0.5);
    } else if (f == "spec") {
        auto format = std::string("id={} x={:.3f} name={} big={}") + suffix;
        for (long i = 0; i < n; ++i) emit(fmt::runtime(format), i, i + 0.125, "client", i * 1000000007LL);
    } else if (f == "padded") {
        auto format = std::string("[{:>8}] [{:<8}] {:08.2f} {:#x} {:+}") + suffix;
        for (long i = 0; i < n; ++i) emit(fmt::runtime(format), i, "client", i + 0.25, i, i);
    } else {
        return false;
    }
    return true;
}

int log_lines(const char* file, long n, const char* form) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file, false);
    auto logger = std::make_shared<spdlog::logger>("main", sink);
    logger->flush_on(spdlog::level::info);
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d %H:%M:%S][%L] %v",
                                                                      spdlog::pattern_time_type::local, "\r\n"));
    bool known = for_each_line(form, n, "", [&](auto format, const auto&... values) { logger->info(format, values...); });
    return known ? 0 : usage();
}

// The line end is part of the format, as our side's println writes text and line end at once.
int print_lines(long n, const char* form) {
    bool known = for_each_line(form, n, "\n", [](auto format, const auto&... values) {
        fmt::print(stdout, format, values...);
        std::fflush(stdout);
    });
    return known ? 0 : usage();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "log") == 0) return log_lines(argv[2], std::atol(argv[3]), argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "print") == 0) return print_lines(std::atol(argv[2]), argv[3]);
    return usage();
}
