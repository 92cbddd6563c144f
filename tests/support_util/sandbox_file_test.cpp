/*
 * Checks that file access through the host stays below the sandbox root and that failed reads
 * leave no stale output. The fixture sets the root to a fresh directory for each test and clears
 * it afterwards. Paths travel as integers holding a char pointer, so the string behind each must
 * live until the call returns.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"
#include "util/sandbox_file.h"
#include "vyx/host.h"
#include "vyx/hostctl.h"

namespace {

// The host reads the second pass-through value as the requested (multibyte) path.
intptr_t path_arg(const char* p) { return reinterpret_cast<intptr_t>(p); }

// The two directories are members, so they exist before SetUp and are removed after TearDown has
// cleared the root. outside is the place that refused writes try to reach.
class SandboxFile : public ::testing::Test {
protected:
    TempDir root;
    TempDir outside;
    intptr_t state = reinterpret_cast<intptr_t>(vyx_current_state());

    void SetUp() override { vyx_set_sandbox_root(root.path().string().c_str()); }
    void TearDown() override { vyx_set_sandbox_root(nullptr); }
};

TEST_F(SandboxFile, WriteAndReadInsideTheRoot) {
    // The zero byte in the middle shows that the length is honoured in both directions.
    ASSERT_TRUE(vyx::sandbox_write_file(state, path_arg("a.txt"), 0, std::string("x\0y", 3)));
    std::string out;
    EXPECT_TRUE(vyx::sandbox_read_file(state, path_arg("a.txt"), 0, out));
    EXPECT_EQ(out, std::string("x\0y", 3));

    char* copy = nullptr;
    int64_t length = -1;
    ASSERT_TRUE(vyx::sandbox_read_file_copy(state, path_arg("a.txt"), 0, &copy, &length));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy, static_cast<size_t>(length)), std::string("x\0y", 3));
    // The copy belongs to the caller and goes back through the host's own allocator.
    VYX_Free(copy);

    // D6 D0 is the multibyte form of the character whose UTF-8 name is looked up on disk.
    ASSERT_TRUE(vyx::sandbox_write_bytes(state, path_arg("\xD6\xD0.bin"), 0, "zz", 2));
    EXPECT_TRUE(std::filesystem::exists(root.path() / "\xE4\xB8\xAD.bin"));
}

TEST_F(SandboxFile, RefusedRequestsTouchNothing) {
    // Both directories have the same parent, so this path would really lead into outside if it
    // were followed.
    const std::string escape = "../" + outside.path().filename().string() + "/x";
    EXPECT_FALSE(vyx::sandbox_write_file(state, path_arg(escape.c_str()), 0, "data"));
    const std::string absolute = outside.file("y");
    EXPECT_FALSE(vyx::sandbox_write_file(state, path_arg(absolute.c_str()), 0, "data"));
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));

    std::string out = "stale";
    EXPECT_FALSE(vyx::sandbox_read_file(state, path_arg("missing"), 0, out));
    EXPECT_EQ(out, "");
    // A marker that is never dereferenced; the failed call has to replace it with null.
    char* copy = reinterpret_cast<char*>(1);
    int64_t length = 5;
    EXPECT_FALSE(vyx::sandbox_read_file_copy(state, path_arg("missing"), 0, &copy, &length));
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(length, 0);

    vyx_set_sandbox_root(nullptr);  // no root: nothing is granted
    EXPECT_FALSE(vyx::sandbox_write_file(state, path_arg("b.txt"), 0, "data"));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "b.txt"));
}

// Writing zero bytes succeeds and creates the file, but reading it returns false, so the result
// alone does not tell an empty file from a missing one.
TEST_F(SandboxFile, EmptyFileReadsAsFailure) {
    ASSERT_TRUE(vyx::sandbox_write_bytes(state, path_arg("empty"), 0, nullptr, 0));
    std::string out = "stale";
    EXPECT_FALSE(vyx::sandbox_read_file(state, path_arg("empty"), 0, out));
    EXPECT_EQ(out, "");
}

}  // namespace
