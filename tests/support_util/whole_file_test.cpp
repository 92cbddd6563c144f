/*
 * Exercises whole-file writing, reading and sizing on real files in a temporary directory. Written
 * files are read back through a separate ifstream, so a fault shared by the writer and the reader
 * cannot cancel out. Output strings are preloaded with stale text where a failed read has to clear
 * them. Narrow paths are given in GB18030 and wide ones in UTF-16, while the names on disk are
 * UTF-8.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>

#include "temp_dir.h"
#include "util/codepage.h"
#include "util/whole_file.h"

namespace {

// gtest builds a new fixture for each test, so each one works in its own TempDir object.
class WholeFile : public ::testing::Test {
protected:
    TempDir dir;
    // Opened in binary mode so that CR LF comes back as two bytes. A file that cannot be opened
    // gives an empty string.
    std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(WholeFile, WriteThenReadKeepsEveryByte) {
    const std::string path = dir.file("data.bin");
    // Zero, FF and CR LF are the bytes that terminator-based or text-mode handling would lose or
    // alter.
    const std::string data("a\0\xFF\r\nz", 6);
    ASSERT_TRUE(vyx::write_whole_file_string(path.c_str(), data));
    EXPECT_EQ(contents(path), data);
    std::string out = "stale";
    EXPECT_TRUE(vyx::read_whole_file(path.c_str(), out));
    EXPECT_EQ(out, data);
    EXPECT_EQ(vyx::file_size(path.c_str()), 6);
    // Writing again truncates.
    ASSERT_TRUE(vyx::write_whole_file(path.c_str(), "xy", 2));
    EXPECT_EQ(contents(path), "xy");
}

TEST_F(WholeFile, EmptyMissingAndNonRegularFilesFail) {
    const std::string empty = dir.file("empty");
    // Null data with count 0 succeeds and creates the file, yet reading it back reports failure. A
    // caller that must tell empty from missing needs file_size, which gives 0 against -1.
    ASSERT_TRUE(vyx::write_whole_file(empty.c_str(), nullptr, 0));
    std::string out = "stale";
    EXPECT_FALSE(vyx::read_whole_file(empty.c_str(), out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(vyx::file_size(empty.c_str()), 0);

    const std::string missing = dir.file("missing");
    out = "stale";
    EXPECT_FALSE(vyx::read_whole_file(missing.c_str(), out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(vyx::file_size(missing.c_str()), -1);

    const std::string sub = dir.path().string();
    EXPECT_FALSE(vyx::read_whole_file(sub.c_str(), out));
    EXPECT_EQ(vyx::file_size(sub.c_str()), -1);

    const std::string fifo = dir.file("fifo");
    // The ASSERT matters: without a fifo on disk the read below would fail merely because the name
    // is missing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(vyx::read_whole_file(fifo.c_str(), out));  // refused, without waiting for a writer

    EXPECT_FALSE(vyx::read_whole_file(nullptr, out));
    EXPECT_FALSE(vyx::read_whole_file("", out));
    EXPECT_EQ(vyx::file_size(nullptr), -1);
}

TEST_F(WholeFile, WriteFailures) {
    EXPECT_FALSE(vyx::write_whole_file(dir.file("no/such/dir").c_str(), "x", 1));
    EXPECT_FALSE(vyx::write_whole_file(dir.file("neg").c_str(), "x", -1));
    // Null data passes with a count of 0 but fails when 3 bytes are claimed.
    EXPECT_FALSE(vyx::write_whole_file(dir.file("null").c_str(), nullptr, 3));
    EXPECT_FALSE(vyx::write_whole_file(dir.path().string().c_str(), "x", 1));
}

TEST_F(WholeFile, NarrowPathsAreMultibyteAndWidePathsUtf16) {
    // The narrow name is GB18030; on disk the name is UTF-8.
    const std::string utf8_name = dir.file("\xE4\xB8\xAD.txt");
    const std::string mbcs_name = vyx::utf8_string_to_mbcs(utf8_name);
    ASSERT_TRUE(vyx::write_whole_file(mbcs_name.c_str(), "abc", 3));
    EXPECT_EQ(contents(utf8_name), "abc");

    const std::u16string wide_name = vyx::utf8_string_to_wide(utf8_name);
    std::string out;
    EXPECT_TRUE(vyx::read_whole_file_wide(wide_name.c_str(), out));
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(vyx::file_size_wide(wide_name.c_str()), 3);
    ASSERT_TRUE(vyx::write_whole_file_wide_string(wide_name.c_str(), "de"));
    EXPECT_EQ(contents(utf8_name), "de");
    ASSERT_TRUE(vyx::write_whole_file_wide(wide_name.c_str(), "f", 1));
    EXPECT_EQ(contents(utf8_name), "f");

    // A name that does not convert exactly is refused, never mapped to some other file.
    const std::string bad = dir.file("bad\xFF");
    EXPECT_FALSE(vyx::write_whole_file(bad.c_str(), "x", 1));
    // 0xD800 is a high surrogate with no partner, so it has no valid UTF-8 form.
    const char16_t lone[] = {u'/', 0xD800, 0};
    EXPECT_FALSE(vyx::write_whole_file_wide(lone, "x", 1));
    EXPECT_EQ(vyx::file_size_wide(lone), -1);
}

}  // namespace
