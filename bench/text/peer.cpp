// The C++ peers of the text benchmark, built from the Debian packages of spdlog and fmt:
//
//   bench_text_peer log FILE N FORM    spdlog logger over a basic file sink (appending), flushed
//                                      after every message of level info and above, with the
//                                      logging plug-in's line pattern and CR LF line ends
//   bench_text_peer print N FORM       fmt::print to standard output, flushed after every line
//
// FORM is the message of each line i, the same one the plug-in's side formats:
//   int    "line {}" with i
//   mixed  "request {} from {} took {} ms" with i, "client" and i + 0.5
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
    std::fprintf(stderr, "usage: bench_text_peer log FILE N int|mixed | print N int|mixed\n");
    return 2;
}

int log_lines(const char* file, long n, bool mixed) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file, false);
    auto logger = std::make_shared<spdlog::logger>("main", sink);
    logger->flush_on(spdlog::level::info);
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d %H:%M:%S][%L] %v",
                                                                      spdlog::pattern_time_type::local, "\r\n"));
    for (long i = 0; i < n; ++i) {
        if (mixed) logger->info("request {} from {} took {} ms", i, "client", i + 0.5);
        else logger->info("line {}", i);
    }
    return 0;
}

int print_lines(long n, bool mixed) {
    for (long i = 0; i < n; ++i) {
        if (mixed) fmt::print(stdout, "request {} from {} took {} ms\n", i, "client", i + 0.5);
        else fmt::print(stdout, "line {}\n", i);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "log") == 0)
        return log_lines(argv[2], std::atol(argv[3]), std::strcmp(argv[4], "mixed") == 0);
    if (argc == 4 && std::strcmp(argv[1], "print") == 0)
        return print_lines(std::atol(argv[2]), std::strcmp(argv[3], "mixed") == 0);
    return usage();
}
