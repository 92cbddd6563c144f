// Worker and timer threads of task groups, seen from the operating system: their names, and
// that destroying a group joins its workers.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "vyx/embed.h"

namespace {

// Number of threads of this process whose name is `name`.
int threads_named(const std::string& name) {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++count;
    }
    closedir(dir);
    return count;
}

// A joined thread may stay listed for a moment while the kernel reaps it: polls for up to 5 s.
int threads_named_settled(const std::string& name, int expected) {
    int n = threads_named(name);
    for (int i = 0; i < 500 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = threads_named(name);
    }
    return n;
}

std::string run(const std::string& source) {
    vyx::embed::RunResult r = vyx::embed::run_script(source, "<threads>", true);
    EXPECT_EQ(r.status, 0) << r.error;
    return r.output;
}

class WorkerThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(vyx::embed::load_plugin(JOBS_PLUGIN_PATH, &error)) << error;
    }
};

TEST_F(WorkerThreads, AreNamedAndJoinedWhenTheGroupGoes) {
    const int before = threads_named("TaskGroup");
    EXPECT_EQ(run("g := taskgroup_create(3); echo(g);"), "\"taskgroup$1\"\n");
    EXPECT_EQ(threads_named("TaskGroup"), before + 3);
    EXPECT_EQ(threads_named("tg_timer"), 1);
    EXPECT_EQ(run("echo(taskgroup_destroy(\"taskgroup$1\"));"), "1\n");
    EXPECT_EQ(threads_named_settled("TaskGroup", before), before);
    EXPECT_EQ(threads_named("tg_timer"), 1);  // the timer thread stays for the process
}

TEST_F(WorkerThreads, SecondStartKeepsWorking) {
    // A second start binds the interpreter library again; tasks still run.
    std::string error;
    ASSERT_TRUE(vyx::embed::load_plugin(JOBS_PLUGIN_PATH, &error)) << error;
    EXPECT_EQ(run("function add(a, b); begin return a + b; end;"
                  "g := taskgroup_create(2); taskgroup_run(g, \"add\", 2, 3);"
                  "echo(taskgroup_wait_all(g)); taskgroup_destroy(g);"),
              "array(0,(5))\n");
    EXPECT_EQ(threads_named_settled("TaskGroup", 0), 0);
}

}  // namespace
