// Template files written by the template plug-in, and the errors it reports: answers of 0 and
// lines on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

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
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mismatched end section tag at line 1, column 8: {{/b}}\n");
    EXPECT_EQ(read("out.txt"), "previous");
    EXPECT_EQ(write_file("ok.tpl", path("no/such/out.txt")), "0 1\n");
    EXPECT_EQ(write_file("ok.tpl", path("out.txt"), ", 5"), "0 1\n");  // partials not a table
    EXPECT_EQ(read("out.txt"), "previous");
    EXPECT_EQ(write_file("missing.tpl", path("out.txt")), "NIL 1\n");  // result untouched
    EXPECT_EQ(run_ok("vprintln(template_write_file(\"a\", 1), lastrc(), template_write_file(1, 1, \"b\"), lastrc());"),
              "NIL 0 NIL 0\n");
}

TEST_F(TemplateFiles, FilesAreUtf8AndHostTextInside) {
    // Template and output files are UTF-8 on disk, names included; the script's literals are
    // host text (GB18030) inside, so the rendered file must not mix the two.
    write("\xe6\xa8\xa1\xe6\x9d\xbf.tpl", "\xe5\x90\x8d: {{name}} \xe4\xb8\xad|{{name:\xe4\xb8\xad^5}}");
    std::string tpl = path("\xe6\xa8\xa1\xe6\x9d\xbf.tpl");
    std::string out = path("\xe8\xbe\x93\xe5\x87\xba.txt");
    EXPECT_EQ(run_ok("vprintln(template_write_file(\"" + tpl + "\", array(\"name\": \"\xe6\x96\x87\"), \"" + out +
                     "\"), lastrc());"),
              "1 1\n");
    EXPECT_EQ(read("\xe8\xbe\x93\xe5\x87\xba.txt"),
              "\xe5\x90\x8d: \xe6\x96\x87 \xe4\xb8\xad|\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe4\xb8\xad");
    // Rendered into a host string, the text is host text: printing converts it back to UTF-8 and
    // hex shows the GB18030 bytes.
    EXPECT_EQ(run_ok("x := template_render_file(\"" + tpl + "\", array(\"name\": \"\xe6\x96\x87\"));\n"
                     "println(x); println(hex(x));"),
              "\xe5\x90\x8d: \xe6\x96\x87 \xe4\xb8\xad|\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe4\xb8\xad\n"
              "C3FB3A20CEC420D6D07CD6D0CEC4D6D0D6D0\n");
}

TEST_F(TemplateFiles, OnlyRegularFilesWithinTheLargestHostStringAreRead) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    {
        // Sparse: one byte more than the largest host string, without using the space.
        std::ofstream(dir / "huge.tpl").put('x');
        fs::resize_file(dir / "huge.tpl", std::uintmax_t{INT32_MAX});
    }
    write("empty.tpl", "");
    // A failed read leaves the result untouched (nil) and the call answers 1.
    for (std::string name : {std::string("/dev/zero"), std::string("/dev/null"), path("pipe"), path("folder"),
                             path("huge.tpl")}) {
        EXPECT_EQ(run_ok("vprintln(template_render_file(\"" + name + "\", 1), lastrc());"), "NIL 1\n") << name;
        EXPECT_EQ(write_file(name, path("out.txt")), "NIL 1\n") << name;
        EXPECT_FALSE(fs::exists(dir / "out.txt")) << name;
    }
    EXPECT_EQ(run_ok("println(\"<{}>\", template_render_file(\"" + path("empty.tpl") + "\", 1));"), "<>\n");
}

// A syntax error answers 0 (the result nil, lastrc() 0) and writes one line on standard error:
// the error, the line and column (in characters) of the tag at fault and the tag as written, in
// UTF-8 as all output, a long tag cut after whole characters.
TEST(TemplateErrors, AnswerZeroAndNameTheTagAndItsPosition) {
    struct Case {
        const char* tpl;
        const char* message;
    };
    const std::string long_name(80, 'n');
    const std::string long_tag = "{{" + long_name;
    const std::string long_message =
        "mismatched delimiter at line 1, column 2: " + long_tag.substr(0, 60) + "...\n";
    // 30 double-byte characters: the 60 bytes shown end after the 28th, not inside the 29th.
    std::string wide_tag = "{{a", wide_message = "mismatched delimiter at line 1, column 1: {{a";
    for (int i = 0; i < 30; ++i) wide_tag += "\xe4\xb8\xad";
    for (int i = 0; i < 28; ++i) wide_message += "\xe4\xb8\xad";
    wide_message += "...\n";
    const Case cases[] = {
        {"{{#rows}}{{name}}", "mismatched end section tag at line 1, column 1: {{#rows}}\n"},
        {"{{#a}}x{{/b}}", "mismatched end section tag at line 1, column 8: {{/b}}\n"},
        {"{{/a}}", "mismatched end section tag at line 1, column 1: {{/a}}\n"},
        {"ab\\n  {{#a}}\\n{{#b}}{{/b}}\\n x {{/c}}", "mismatched end section tag at line 4, column 4: {{/c}}\n"},
        {"{{x", "mismatched delimiter at line 1, column 1: {{x\n"},
        {"a\\n{{x\\nb", "mismatched delimiter at line 2, column 1: {{x...\n"},
        {"{{{x}}", "mismatched delimiter at line 1, column 1: {{{x}}\n"},
        {"{{=<% %>}}", "mismatched '=' at line 1, column 1: {{=<% %>}}\n"},
        {"{{=<%=}}", "invalid delimiter at line 1, column 1: {{=<%=}}\n"},
        {"{{=<% a %>=}}", "invalid delimiter at line 1, column 1: {{=<% a %>=}}\n"},
        {"{{=<% %>=}}<%x", "mismatched delimiter at line 1, column 12: <%x\n"},
        {"{{}}", "invalid key at line 1, column 1: {{}}\n"},
        {"{{x:}}", "invalid key at line 1, column 1: {{x:}}\n"},
        {"x{{:x}}", "invalid key at line 1, column 2: {{:x}}\n"},
        {"{{#}}{{/}}", "invalid key at line 1, column 1: {{#}}\n"},
        {"{{>}}", "invalid key at line 1, column 1: {{>}}\n"},
        {"\\xd6\\xd0{{>}}", "invalid key at line 1, column 2: {{>}}\n"},
        {"\xe4\xb8\xad\\n\xe4\xb8\xad\xe6\x96\x87 {{#\xe5\x90\x8d}}", "mismatched end section tag at line 2, column 4: {{#\xe5\x90\x8d}}\n"},
        {wide_tag.c_str(), wide_message.c_str()},
        {"ab{{x:q}}", "invalid type specifier\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        std::string out = run_ok(std::string("vprintln(template_render(\"") + c.tpl + "\", array(\"x\": 1)), lastrc());");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.tpl;
        EXPECT_EQ(out, "NIL 0\n") << c.tpl;
    }
    testing::internal::CaptureStderr();
    std::string out = run_ok("vprintln(template_render(\"x" + long_tag + "\", 1), lastrc());");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), long_message);
    EXPECT_EQ(out, "NIL 0\n");
}

// An error in a partial names the partial; every partial is compiled, used or not.
TEST(TemplateErrors, InAPartialNameThePartial) {
    testing::internal::CaptureStderr();
    std::string out = run_ok("vprintln(template_render(\"x\", 1, array(\"ok\": \"y\", \"p\": \"a\\n{{#s}}\")), lastrc());");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "partial \"p\": mismatched end section tag at line 2, column 1: {{#s}}\n");
    EXPECT_EQ(out, "NIL 0\n");
}

TEST_F(TemplateFiles, ErrorsInTemplateFilesAnswerZero) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_ok("vprintln(template_render_file(\"" + path("bad.tpl") + "\", 1), lastrc());"), "NIL 0\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mismatched end section tag at line 1, column 8: {{/b}}\n");
}

// Under --strict a template error stops the script, as every answer of 0 does.
TEST(TemplateErrors, StopAStrictScript) {
    load_text_plugins();
    embed::set_strict(true);
    testing::internal::CaptureStderr();
    embed::RunResult r = embed::run_script("x := template_render(\"{{#rows}}{{name}}\", 1);\nprintln(\"not reached\");\n");
    testing::internal::GetCapturedStderr();
    embed::set_strict(false);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.error.find("answered 0"), std::string::npos) << r.error;
    EXPECT_EQ(run_ok("println(template_render(\"{{#rows}}{{.}}{{/rows}}\", array(\"rows\": array(1, 2))));"), "12\n");
}

}  // namespace
}  // namespace vyx::text::test
