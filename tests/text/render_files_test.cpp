// Template files written by the template plug-in, and the error texts it reports on standard
// error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugin_host.h"

namespace vyx::text::test {
namespace {

namespace fs = std::filesystem;

class TemplateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/vyx-tpl-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        write("ok.tpl", "Hi {{name}}!");
        write("bad.tpl", "{{#a}}x{{/b}}");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string write_file(const std::string& tpl, const std::string& out, const std::string& extra = "") {
        return run_ok("vprintln(template_write_file(\"" + path(tpl) + "\", array(\"name\": \"<x>\"), \"" + out + "\"" +
                      extra + "), lastrc());");
    }

    fs::path dir;
};

TEST_F(TemplateFiles, WritesTheRenderedText) {
    EXPECT_EQ(write_file("ok.tpl", path("out.txt")), "1 1\n");
    EXPECT_EQ(read("out.txt"), "Hi &lt;x&gt;!");
    write("out.txt", "old and longer");
    EXPECT_EQ(write_file("ok.tpl", path("out.txt")), "1 1\n");
    EXPECT_EQ(read("out.txt"), "Hi &lt;x&gt;!");
}

TEST_F(TemplateFiles, FailuresAreReportedAndKeepThePreviousOutput) {
    write("out.txt", "previous");
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_file("bad.tpl", path("out.txt")), "0 1\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mismatched end section tag");
    EXPECT_EQ(read("out.txt"), "previous");
    EXPECT_EQ(write_file("ok.tpl", path("no/such/out.txt")), "0 1\n");
    EXPECT_EQ(write_file("ok.tpl", path("out.txt"), ", 5"), "0 1\n");  // partials not a table
    EXPECT_EQ(read("out.txt"), "previous");
    EXPECT_EQ(write_file("missing.tpl", path("out.txt")), "NIL 1\n");  // result untouched
    EXPECT_EQ(run_ok("vprintln(template_write_file(\"a\", 1), lastrc(), template_write_file(1, 1, \"b\"), lastrc());"),
              "NIL 0 NIL 0\n");
}

TEST(TemplateErrors, MessagesGoToStandardErrorWithoutLineEnd) {
    struct Case {
        const char* tpl;
        const char* message;
    };
    const Case cases[] = {
        {"{{#a}}x{{/b}}", "mismatched end section tag"},
        {"{{/a}}", "mismatched end section tag"},
        {"{{#a}}x", "mismatched end section tag"},
        {"{{x", "mismatched delimiter"},
        {"{{{x}}", "mismatched delimiter"},
        {"{{=<% %>}}", "mismatched '='"},
        {"{{=<%=}}", "invalid delimiter"},
        {"{{=<% a %>=}}", "invalid delimiter"},
        {"{{}}", "invalid key"},
        {"{{x:}}", "invalid key"},
        {"{{:x}}", "invalid key"},
        {"{{#}}{{/}}", "invalid key"},
        {"{{>}}", "invalid key"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        std::string out = run_ok(std::string("println(\"<{}>\", template_render(\"") + c.tpl + "\", 1));");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.tpl;
        EXPECT_EQ(out, "<>\n") << c.tpl;
    }
}

}  // namespace
}  // namespace vyx::text::test
