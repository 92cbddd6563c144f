// Script threads logging while another replaces the default logger, changes its level and its
// pattern: every line reaches the files whole, and nothing crashes.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "vyx/host.h"

namespace {

namespace fs = std::filesystem;

// Six threads log through the plug-in's functions while the main thread keeps calling log_init,
// log_set_pattern and log_flush, and afterwards every line in both files must be whole. The
// plug-in is loaded directly, without the script host: PKG_Init passes its table to reg, which
// stores the functions by name, and each thread calls them through a Caller with its own
// VYX_State. The files are read only after the threads are joined and a last flush is done.
struct Functions {
    std::map<std::string, ScriptFunction> by_name;
    static void reg(void* ctx, int n, const FunctionEntry* table) {
        for (int i = 0; i < n; ++i) static_cast<Functions*>(ctx)->by_name[table[i].name] = table[i].fn;
    }
};

// One script thread's state and a call helper with text arguments.
struct Caller {
    Caller() { VYX_SInit(&state); }
    // A negative number means that no number argument is passed; 0 is a real argument, which the
    // first message of thread 0 needs.
    int call(ScriptFunction fn, std::vector<std::string> texts, int number = -1) {
        std::vector<TObject> args(texts.size() + (number >= 0 ? 1 : 0));
        // Every argument starts as nil, so the setters and the final freeing work on initialised
        // objects.
        for (auto& a : args) vyx_init_nil(&a);
        for (size_t i = 0; i < texts.size(); ++i) VYX_SetString(&state, &args[i], texts[i].c_str());
        if (number >= 0) VYX_SetInt(&state, &args.back(), number);
        TObject result;
        vyx_init_nil(&result);
        int rc = fn(&state, args.data(), static_cast<int>(args.size()), &result);
        VYX_FreeObjectContent(&state, &result);
        for (auto& a : args) VYX_FreeObjectContent(&state, &a);
        return rc;
    }
    VYX_State state{};
};

TEST(LogThreads, LoggingWhileLoggersAreReplaced) {
    void* plugin = dlopen(JOURNAL_ADDON_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    auto init = reinterpret_cast<PkgInitFn>(dlsym(plugin, "PKG_Init"));
    ASSERT_NE(init, nullptr);
    Functions f;
    ASSERT_EQ(init(&f, &Functions::reg, nullptr), 1);
    ASSERT_EQ(f.by_name.size(), 10u);

    char templ[] = "/tmp/vyx-logmt-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    fs::path dir = templ;
    std::string files[] = {(dir / "a.log").string(), (dir / "b.log").string()};

    testing::internal::CaptureStdout();  // the console sinks write here
    std::atomic<bool> done{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 6; ++t)
        loggers.emplace_back([&, t] {
            Caller c;
            // Each thread logs at least 200 messages even if the main thread finishes early, and
            // the break below caps a long run at i = 20001. Numbers of different threads therefore
            // never overlap: thread 5 stays within 500000 to 520001.
            for (int i = 0; !done.load() || i < 200; ++i) {
                EXPECT_EQ(c.call(f.by_name["log_warn"], {"msg {}"}, t * 100000 + i), 1);
                if (i % 97 == 0) c.call(f.by_name["log_set_level"], {"info"});
                if (i > 20000) break;
            }
        });
    {
        Caller c;
        for (int round = 0; round < 60; ++round) {
            // Rounds alternate between the two files, so both are opened again and again while
            // lines are being written.
            EXPECT_EQ(c.call(f.by_name["log_init"], {files[round % 2]}), 1);
            c.call(f.by_name["log_set_pattern"], {round % 3 ? "%v" : "[%L] %v"});
            c.call(f.by_name["log_flush"], {"x"});
        }
    }
    done = true;
    for (auto& t : loggers) t.join();
    Caller c;
    c.call(f.by_name["log_flush"], {"x"});
    testing::internal::GetCapturedStdout();

    // Three shapes are valid: stamp and level from the default pattern, which is in force between
    // log_init and log_set_pattern, "[W] msg 300012" from "[%L] %v", and the bare message from
    // "%v". Two lines run together or a cut one match none of them.
    const std::regex line(R"((\[2\d{3}-\d\d-\d\d \d\d:\d\d:\d\d\])?(\[W\] )?msg \d+\r)");
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string text;
        int count = 0;
        while (std::getline(in, text)) {
            ++count;
            ASSERT_TRUE(std::regex_match(text, line)) << file << ": " << text;
        }
        // Without this check an empty or missing file would pass, as the loop above would not run.
        EXPECT_GT(count, 0) << file;
    }
    fs::remove_all(dir);
}

}  // namespace
