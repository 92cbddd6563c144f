// VYX_FileSandBox: only paths inside the configured root are granted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own tree: root holds a file and a directory, base holds a file just outside
// it, and three links inside root lead out to that file, to a missing name and to base itself. A
// check that looked only at the path text would miss the links.
struct SandboxFixture : ::testing::Test {
    fs::path base;
    fs::path root;
    void SetUp() override {
        // A writable array is needed because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/vyx-sandbox-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        root = base / "root";
        fs::create_directories(root / "sub");
        std::ofstream(root / "file.txt") << "inside";
        std::ofstream(base / "secret.txt") << "outside";
        fs::create_symlink(base / "secret.txt", root / "escape");
        fs::create_symlink(base / "missing.txt", root / "dangling");
        fs::create_symlink(base, root / "updir");
        vyx_set_sandbox_root(root.c_str());
    }
    void TearDown() override {
        vyx_set_sandbox_root(nullptr);
        fs::remove_all(base);
    }
    // The granted path, or "" when refused.
    std::string grant(const std::string& path, int mode) {
        char* out = nullptr;
        // Starting from a non-null value shows that the call itself clears the handle, whether it
        // grants or refuses.
        void* handle = reinterpret_cast<void*>(1);
        int ok = VYX_FileSandBox(&out, &handle, mode, 0, reinterpret_cast<intptr_t>(path.c_str()), 0, 0);
        EXPECT_EQ(handle, nullptr);
        std::string s = ok == 1 && out ? out : "";
        if (ok != 1) {
            EXPECT_EQ(out, nullptr);
        }
        VYX_Free(out);
        return s;
    }
};

}  // namespace

TEST_F(SandboxFixture, GrantsFilesInsideTheRoot) {
    // Granted paths come back fully resolved, so the expected prefix has to be the canonical root.
    std::string real_root = fs::canonical(root).string();
    EXPECT_EQ(grant("file.txt", 0), real_root + "/file.txt");
    EXPECT_EQ(grant(root.string() + "/sub/../file.txt", 0), real_root + "/file.txt");
    // Mode 1 also grants a name that does not exist yet, as long as its directory is there.
    EXPECT_EQ(grant("sub/new.txt", 1), real_root + "/sub/new.txt");
    EXPECT_EQ(grant("file.txt", 1), real_root + "/file.txt");
}

TEST_F(SandboxFixture, RefusesEverythingElse) {
    const struct {
        const char* path;
        int mode;
    } cases[] = {
        {"missing.txt", 0},         // reading needs an existing file
        {"sub", 0},                 // not a regular file
        {"sub", 1},
        {"../secret.txt", 0},       // outside the root
        {"../new.txt", 1},
        {"escape", 0},              // a link out of the root
        {"updir/secret.txt", 0},
        {"updir/new.txt", 1},
        {"dangling", 1},            // writing through a dangling link
        {"nodir/new.txt", 1},       // no such directory
        {"sub/", 1},
        {"", 0},
        {"/etc/passwd", 0},
        {"file.txt", 2},            // unknown mode
    };
    for (const auto& c : cases) EXPECT_EQ(grant(c.path, c.mode), "") << c.path << " mode " << c.mode;
}

TEST_F(SandboxFixture, NoRootGrantsNothing) {
    vyx_set_sandbox_root(nullptr);
    EXPECT_EQ(grant("file.txt", 0), "");
    // A configured root that does not exist grants nothing, just like no root.
    vyx_set_sandbox_root((base / "no-such-root").c_str());
    EXPECT_EQ(grant("file.txt", 0), "");
}

TEST_F(SandboxFixture, NarrowPathsAreGb18030) {
    std::ofstream(root / "\xE4\xB8\xAD.txt") << "x";  // UTF-8 name on disk
    std::string narrow = utf8_to_mbcs("\xE4\xB8\xAD.txt");
    std::string granted = grant(narrow, 0);
    ASSERT_FALSE(granted.empty());
    // Only the tail is compared: it shows that the granted path is in the narrow encoding,
    // whatever the root in front of it is.
    EXPECT_EQ(granted.substr(granted.size() - narrow.size()), narrow);
}
