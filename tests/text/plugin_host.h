// Runs scripts in this process with the text plug-ins loaded through the host.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vyx/embed.h"

namespace vyx::text::test {

inline void load_text_plugins() {
    static bool loaded = [] {
        std::string error;
        for (const char* path : {JOURNAL_ADDON_PATH, TEXTOUT_ADDON_PATH, RENDER_ADDON_PATH})
            if (*path && !embed::load_plugin(path, &error)) ADD_FAILURE() << path << ": " << error;
        return true;
    }();
    (void)loaded;
}

// The task-group plug-in as well, for tests whose scripts run work on worker threads.
inline void load_jobs_plugin() {
    load_text_plugins();
    std::string error;
    ASSERT_TRUE(embed::load_plugin(JOBS_ADDON_PATH, &error)) << error;
}

// A fresh folder under /tmp, removed with everything in it when the object ends.
class TempDir {
public:
    explicit TempDir(const char* prefix) {
        std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
        if (mkdtemp(name.data())) path_ = name;
        EXPECT_FALSE(path_.empty()) << "no folder for " << prefix;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs the script and expects it to succeed; answers its captured output.
inline std::string run_ok(const std::string& source) {
    load_text_plugins();
    embed::RunResult r = embed::run_script(source);
    EXPECT_EQ(r.status, 0) << r.error;
    return r.output;
}

}  // namespace vyx::text::test
