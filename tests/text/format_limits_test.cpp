// Widths and precisions that would make a text longer than the largest host string end the call
// with a script error before the memory is taken; the same fields inside a template end the
// render with the message on standard error and an empty result.
#include <gtest/gtest.h>

#include <string>

#include "plugin_host.h"

namespace vyx::text::test {
namespace {

constexpr const char* kTooLong = "formatted text longer than the largest host string";

TEST(FormatLimits, OversizedFieldsAreScriptErrors) {
    load_text_plugins();
    const char* calls[] = {
        "fmt(\"{:2147483647}\", 1)",
        "fmt(\"{:2147483647}\", 1L)",
        "fmt(\"{:2147483646}\", 1.5)",
        "fmt(\"{:2147483647}\", \"x\")",
        "fmt(\"{:2147483647}\", array(1))",
        "fmt(\"{:\xe4\xb8\xad>1500000000}\", 1)",  // a double-byte fill doubles the bytes
        "fmt(\"{:\xe4\xb8\xad<1500000000}\", \"x\")",
        "fmt(\"{:{}}\", 1, 2147483647)",
        "fmt(\"{:.2147483647f}\", 1.5)",
        "fmt(\"{:.2147483647e}\", 1.5)",
        "fmt(\"{:.2147483647a}\", 1.5)",
        "fmt(\"{:.{}f}\", 1.5, 2147483647L)",
        "fmt_join(\"{:2147483647}\", array(1, 2), \",\")",
        "print(\"{:2147483647}\", 1)",
        "log_info(\"{:2147483647}\", 1)",
        "log_info(\"{:.2147483647e}\", 1.5)",
    };
    for (const char* call : calls) {
        embed::RunResult r = embed::run_script(std::string("x := ") + call + ";");
        EXPECT_EQ(r.status, 1) << call;
        EXPECT_NE(r.error.find(kTooLong), std::string::npos) << call << ": " << r.error;
    }
}

TEST(FormatLimits, LargeFieldsWithinTheLimitAreFormatted) {
    std::string out = run_ok("println(\"{}\", len(fmt(\"{:1000000}|{:\xe4\xb8\xad<1000000}|{:.700f}\", 1, \"x\", 1.5)));");
    EXPECT_EQ(out, std::to_string(1000000 + 1 + (1 + 999999 * 2) + 1 + 702) + "\n");
}

TEST(FormatLimits, OversizedTemplateFieldsEndTheRender) {
    testing::internal::CaptureStderr();
    std::string out = run_ok("println(\"[{}]\", template_render(\"a{{x:2147483647}}b\", array(\"x\": 1)));");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kTooLong) + "\n");
    EXPECT_EQ(out, "[NIL]\n");
}

}  // namespace
}  // namespace vyx::text::test
