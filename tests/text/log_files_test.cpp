// Log files written by the logging plug-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace vyx::text::test {
namespace {

namespace fs = std::filesystem;

// Each test here runs scripts through run_ok and then compares the bytes left in a fresh folder,
// and where needed the captured standard output or standard error, with exact expected text. The
// fixture makes and removes that folder, builds file names inside it and cuts off time stamps, so
// that the expectations do not depend on the clock. The logger belongs to the process and outlives
// a single run_ok call, so a test calls log_init before it logs and does not rely on what an
// earlier test set up.
class LogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable array.
        char templ[] = "/tmp/vyx-log-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    // Binary mode keeps the "\r\n" endings visible to the comparisons. A file that cannot be
    // opened reads as "", just like an empty one.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every log line without its time stamp ("[YYYY-MM-DD hh:mm:ss]" is 21 characters).
    static std::string without_stamps(const std::string& text) {
        // getline splits at '\n' alone, so the '\r' stays in each piece: "[2024-01-02 03:04:05][I]
        // one\r\n" becomes "[I] one\r\n". Shorter lines, such as the lone "\r" after a format
        // error, pass unchanged. Any line of 21 or more characters that starts with '[' is cut, so
        // text logged under a pattern without stamps is compared through read() directly.
        std::string out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) out += (line.size() >= 21 && line[0] == '[' ? line.substr(21) : line) + "\n";
        return out;
    }

    fs::path dir;
};

// Formats with specs are read at their second call and kept: every call logs the same text,
// and a format error is logged on every call. The texts are Python's format of the same values.
TEST_F(LogFiles, RepeatedFormatsWithSpecsLogTheSameLines) {
    // Three rounds cover the call before the format is kept, the call that reads it and one that
    // reuses the reading. The huge precision is the largest 32-bit int, and 1.5 must still come
    // out without padding zeros.
    run_ok("log_init(\"" + path("s.log") + "\", @console(1));\n"
           "i := 0;\n"
           "while i < 3 do begin\n"
           "  log_info(\"id={} x={:.3f} name={:>7} big={} p=[{:.2147483647}]\", i, i + 0.125, \"client\", "
           "i * 1000000007L, 1.5);\n"
           "  log_warn(\"[{:d}]\", \"x\");\n"
           "  i := i + 1;\n"
           "end;\n");
    std::string expected;
    const char* big[] = {"0", "1000000007", "2000000014"};
    for (int i = 0; i < 3; ++i) {
        // i + 0.125 is exact in binary, so three decimals involve no rounding; "client" has six
        // letters, so a width of 7 puts one space before it.
        expected += "[I] id=" + std::to_string(i) + " x=" + std::to_string(i) + ".125 name= client big=" + big[i] +
                    " p=[1.5]\r\n";
        // The error text ends in its own '\n' and the logger then adds "\r\n", which leaves a line
        // holding only '\r'. The level is E although the script called log_warn.
        expected += "[E] logger format [{:d}] error: invalid type specifier\n\r\n";
    }
    EXPECT_EQ(without_stamps(read(path("s.log"))), expected);
}

TEST_F(LogFiles, FileOnlyLoggerWritesStampedCrLfLines) {
    std::string out = run_ok("println(\"{}\", log_init(\"" + path("a.log") + "\", @console(1)));\n"
                             "log_info(\"v={} d={:T}\", 1, 45000.5);\n"
                             "log_debug(\"below the level\");\n"
                             "log_warn(\"{} {}\", 1);\n"
                             "log_error(\"\xe4\xb8\xad {}\", \"\xe6\x96\x87\");\n");
    EXPECT_EQ(out, "1\n");  // nothing on the console
    std::string text = read(path("a.log"));
    // This has to be fatal, because the fixed positions read below need a text at least this long.
    ASSERT_GE(text.size(), 21u);
    EXPECT_EQ(text[0], '[');
    EXPECT_EQ(text[11], ' ');
    // Position 20 is the bracket that closes the stamp, so this also confirms the 21 characters
    // that without_stamps removes.
    EXPECT_EQ(text.substr(20, 4), "][I]");
    // Serial 45000 is 2023-03-15 and the half day makes it noon. The debug line is missing because
    // it lies below the default level.
    EXPECT_EQ(without_stamps(text),
              "[I] v=1 d=2023-03-15 12:00:00\r\n"
              "[E] logger format {} {} error: argument not found\n"
              "\r\n"
              "[E] \xe4\xb8\xad \xe6\x96\x87\r\n");  // host text reaches the file as UTF-8
}

// A name that is not valid host text is refused (as io_open refuses it), rather than creating a
// file under another name; the logger in force stays.
TEST_F(LogFiles, NameThatIsNotValidTextIsRefused) {
    // This logger is set up in a run of its own, and the next run must still find it in force.
    run_ok("log_init(\"" + path("kept.log") + "\", @console(1));\n");
    testing::internal::CaptureStderr();
    // The doubled backslash hands the escape \xff to the script's own string literal instead of
    // putting the byte into the script source.
    std::string out = run_ok("println(\"{}\", log_init(\"" + path("bad\\xff.log") + "\", @console(1)));\n"
                             "log_info(\"still here\");\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "0\n");
    EXPECT_NE(err.find("create loggger error: Failed opening file "), std::string::npos) << err;
    EXPECT_NE(err.find(": Invalid argument!\n"), std::string::npos) << err;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename().string());
    // Exactly one entry is expected, so the unspecified order of directory_iterator does not
    // matter.
    EXPECT_EQ(files, std::vector<std::string>{"kept.log"});
    EXPECT_EQ(without_stamps(read(path("kept.log"))), "[I] still here\r\n");
}

TEST_F(LogFiles, SecondInitWritesLaterMessagesIntoBothFiles) {
    run_ok("log_init(\"" + path("one.log") + "\", @console(1));\n"
           "log_info(\"first\");\n"
           "log_init(\"" + path("two.log") + "\", @console(1));\n"
           "log_info(\"second\");\n"
           "log_set_level(\"error\");\n"
           "log_warn(\"filtered\");\n"
           "log_init(\"" + path("three.log") + "\", @console(1));\n"
           "log_info(\"third at the default level again\");\n");
    // A later log_init adds its file to the earlier ones, so one.log receives the messages of all
    // three. The last info line gets through although the level was "error", which shows that
    // log_init also restores the default level.
    EXPECT_EQ(without_stamps(read(path("one.log"))),
              "[I] first\r\n[I] second\r\n[I] third at the default level again\r\n");
    EXPECT_EQ(without_stamps(read(path("two.log"))), "[I] second\r\n[I] third at the default level again\r\n");
    EXPECT_EQ(without_stamps(read(path("three.log"))), "[I] third at the default level again\r\n");
}

TEST_F(LogFiles, TheSameFileTwiceGetsEachLineOnce) {
    // The second name reaches the same file through "/./", so comparing the two strings would not
    // reveal the duplicate.
    run_ok("log_init(\"" + path("same.log") + "\", @console(1));\n"
           "log_info(\"one\");\n"
           "log_init(\"" + dir.string() + "/./same.log\", @console(1));\n"
           "log_info(\"two\");\n");
    // "one" must survive too: opening the file again may not empty it.
    EXPECT_EQ(without_stamps(read(path("same.log"))), "[I] one\r\n[I] two\r\n");
}

TEST_F(LogFiles, ConsoleLinesAppearOnceAfterSeveralInits) {
    testing::internal::CaptureStdout();
    run_ok("log_init(\"" + path("c1.log") + "\");\n"
           "log_init(\"" + path("c2.log") + "\", @color(1));\n"
           "log_set_pattern(\"%v\");\n"
           "log_warn(\"once {}\", 1);\n");
    // Text still held in the stdio buffer has to reach the redirected descriptor before the
    // capture is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "once 1\r\n");
    EXPECT_EQ(read(path("c1.log")), "once 1\r\n");
    EXPECT_EQ(read(path("c2.log")), "once 1\r\n");
}

TEST_F(LogFiles, MissingFolderFailsWithoutCreatingIt) {
    testing::internal::CaptureStderr();
    std::string out = run_ok("println(\"{}\", log_init(\"" + path("no/such/dir/x.log") + "\", @console(1)));");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "0\n");
    // Checking the topmost missing folder is enough, since none of the deeper ones can exist
    // without it.
    EXPECT_FALSE(fs::exists(dir / "no"));
    // One line on standard error: "create loggger error: <spdlog's text>!"
    EXPECT_EQ(err, "create loggger error: Failed opening file " + path("no/such/dir/x.log") +
                       " for writing: No such file or directory!\n");
}

TEST_F(LogFiles, DailyFileCarriesTheDateAndPatternChangesApply) {
    run_ok("log_init(\"" + path("d.log") + "\", @daily(1), @console(1), @color(1));\n"
           "log_set_pattern(\"<%l> %v\");\n"
           "log_critical(\"{}|{}\", array(\"k\": 1), 3L);\n");
    // The file name contains the current date, so the test lists the folder instead of predicting
    // the name.
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    std::string name = files[0].filename().string();
    EXPECT_EQ(name.substr(0, 2), "d_");
    // Only the length of the date part is compared, so a run that crosses midnight still passes.
    EXPECT_EQ(name.size(), std::string("d_YYYY-MM-DD.log").size());
    EXPECT_EQ(read(files[0]), "<critical> array(\"k\":1)|3\r\n");
}

TEST_F(LogFiles, OptionsCountOnlyAsIntegers) {
    // A non-integer console option keeps the console sink: the line shows on standard output,
    // and the non-integer daily option keeps the plain file.
    testing::internal::CaptureStdout();
    run_ok("log_init(\"" + path("o.log") + "\", @console(\"1\"), @daily(1.0));\n"
           "log_set_pattern(\"%v\");\n"
           "log_info(\"plain file\");\n");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain file\r\n");
    EXPECT_EQ(read(path("o.log")), "plain file\r\n");
    // A single entry rules out a dated file next to the plain one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vyx::text::test
