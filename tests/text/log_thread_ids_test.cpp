// %t in a log pattern is the id the system gives the logging thread: lines that task-group
// workers log at the same time can be told apart, and each id is one of this process's threads.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "plugin_host.h"

namespace vyx::text::test {
namespace {

std::string thread_name(const std::string& tid) {
    std::ifstream comm("/proc/self/task/" + tid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(LogThreadIds, WorkerLinesCarryTheirThreadIds) {
    load_jobs_plugin();
    TempDir dir("vyx-logtid");
    std::string file = dir.file("t.log");

    // Four tasks on four workers; each waits first so that every worker takes one of them.
    run_ok("function work(n); var i; begin\n"
           "  sleep(200); i := 0;\n"
           "  while i < 50 do begin log_info(\"task {} line {}\", n, i); i := i + 1; end;\n"
           "  return n;\n"
           "end;\n"
           "log_init(\"" + file + "\", @console(1));\n"
           "log_set_pattern(\"%t|%v\");\n"
           "log_info(\"main\");\n"
           "g := taskgroup_create(4);\n"
           "taskgroup_run(g, \"work\", 1); taskgroup_run(g, \"work\", 2);\n"
           "taskgroup_run(g, \"work\", 3); taskgroup_run(g, \"work\", 4);\n"
           "taskgroup_wait_all(g);\n");

    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::map<std::string, std::set<std::string>> ids_of_task;
    std::string main_id;
    const std::regex task_line(R"((\d+)\|task (\d) line \d+\r)");
    const std::regex main_line(R"((\d+)\|main\r)");
    int lines = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, task_line)) ids_of_task[m[2]].insert(m[1]);
        else if (std::regex_match(line, m, main_line)) main_id = m[1];
        else ADD_FAILURE() << "unexpected line: " << line;
        ++lines;
    }
    EXPECT_EQ(lines, 201);
    EXPECT_EQ(main_id, std::to_string(syscall(SYS_gettid)));
    std::set<std::string> workers;
    for (const auto& [task, ids] : ids_of_task) {
        ASSERT_EQ(ids.size(), 1u) << "task " << task;
        workers.insert(*ids.begin());
        EXPECT_EQ(thread_name(*ids.begin()), "TaskGroup") << "task " << task;
    }
    EXPECT_EQ(ids_of_task.size(), 4u);
    EXPECT_EQ(workers.size(), 4u);
    EXPECT_EQ(workers.count(main_id), 0u);
    run_ok("taskgroup_destroy(\"taskgroup$1\");");
}

}  // namespace
}  // namespace vyx::text::test
