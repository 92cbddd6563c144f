// Runs scripts in this process with the text plug-ins loaded through the host.
#pragma once

#include <gtest/gtest.h>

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

// Runs the script and expects it to succeed; answers its captured output.
inline std::string run_ok(const std::string& source) {
    load_text_plugins();
    embed::RunResult r = embed::run_script(source);
    EXPECT_EQ(r.status, 0) << r.error;
    return r.output;
}

}  // namespace vyx::text::test
