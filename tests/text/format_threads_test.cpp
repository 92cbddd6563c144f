// Task-group workers print and log lines whose formats hold specs, all at the same time: the
// formats are read once and kept for every thread of a plug-in, and every line is whole and
// right, from the first call on.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "plugin_host.h"

namespace vyx::text::test {
namespace {

TEST(FormatThreads, WorkersFormatTheSameFormatsAtOnce) {
    load_jobs_plugin();
    TempDir dir("vyx-fmtthreads");
    std::string file = dir.file("t.log");

    constexpr int kTasks = 4, kLines = 300;
    const char* format = "task {} id={} x={:.3f} [{:>6}] big={:+} h={:#x}";
    std::string out = run_ok(
        std::string("function work(n); var i; begin\n"
                    "  sleep(100); i := 0;\n"
                    "  while i < ") + std::to_string(kLines) + " do begin\n"
        "    println(\"" + format + "\", n, i, i + 0.125, \"w\", i * 1000000007L, i);\n"
        "    log_info(\"" + format + "\", n, i, i + 0.125, \"w\", i * 1000000007L, i);\n"
        "    i := i + 1;\n"
        "  end;\n"
        "  return n;\n"
        "end;\n"
        "log_init(\"" + file + "\", @console(1));\n"
        "log_set_pattern(\"%v\");\n"
        "g := taskgroup_create(" + std::to_string(kTasks) + ");\n"
        "taskgroup_run(g, \"work\", 1); taskgroup_run(g, \"work\", 2);\n"
        "taskgroup_run(g, \"work\", 3); taskgroup_run(g, \"work\", 4);\n"
        "taskgroup_wait_all(g);\n"
        "taskgroup_destroy(g);\n");

    // Every line exactly once, whatever the order the workers wrote them in.
    std::map<std::string, int> expected;
    for (int n = 1; n <= kTasks; ++n)
        for (long long i = 0; i < kLines; ++i)
            ++expected[fmt::format(fmt::runtime(format), n, i, i + 0.125, "w", i * 1000000007LL, i)];
    auto lines_of = [](const std::string& text, const char* line_end) {
        std::map<std::string, int> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (*line_end && !line.empty() && line.back() == '\r') line.pop_back();
            ++lines[line];
        }
        return lines;
    };
    EXPECT_EQ(lines_of(out, ""), expected);
    std::ifstream in(file, std::ios::binary);
    std::stringstream logged;
    logged << in.rdbuf();
    EXPECT_EQ(lines_of(logged.str(), "\r"), expected);
}

}  // namespace
}  // namespace vyx::text::test
