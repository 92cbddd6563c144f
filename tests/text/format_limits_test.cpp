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
        "fmt(\"{:#.2147483647g}\", 1.5)",  // the alternate form keeps every trailing zero
        "fmt(\"{:#.2147483647}\", 1.5)",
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

// The general presentation (type g, G or none) writes a real's own digits whatever the precision,
// so a precision up to the largest is no reason to refuse the field; the fixed, exponent and
// alternate presentations write every digit asked for. Expected texts are Python's format and
// fmt's own for the same values (precisions above 308, where the host does not round first).
TEST(FormatLimits, HugePrecisionsWriteTheDigitsTheyAdd) {
    const std::string zeros699(699, '0');
    struct Case {
        const char* call;
        std::string expected;
    };
    const Case cases[] = {
        {"fmt(\"[{:.2147483647}]\", 1.5)", "[1.5]"},
        {"fmt(\"[{:.2147483647g}]\", 0.1)", "[0.1000000000000000055511151231257827021181583404541015625]"},
        {"fmt(\"[{:>10.2147483647G}]\", 1.5)", "[       1.5]"},
        {"len(fmt(\"{:.2147483647g}\", 1e300))", "301"},
        {"len(fmt(\"{:.1000000000g}\", 5e-324))", "757"},
        {"fmt(\"{:.700f}\", 1.5)", "1.5" + zeros699},
        {"fmt(\"{:.700e}\", 1.5)", "1.5" + zeros699 + "e+00"},
        {"fmt(\"{:#.700g}\", 1.5)", "1.5" + zeros699.substr(1)},
        {"template_render(\"[{{x:.2147483647}}]\", array(\"x\": 1.5))", "[1.5]"},
    };
    for (const Case& c : cases) {
        // A format is read ahead from its second call on: both calls must give the text.
        std::string out = run_ok(std::string("i := 0; while i < 2 do begin println(\"{}\", ") + c.call +
                                 "); i := i + 1; end;");
        EXPECT_EQ(out, c.expected + "\n" + c.expected + "\n") << c.call;
    }
}

TEST(FormatLimits, OversizedTemplateFieldsEndTheRender) {
    testing::internal::CaptureStderr();
    std::string out = run_ok("println(\"[{}]\", template_render(\"a{{x:2147483647}}b\", array(\"x\": 1)));");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kTooLong) + "\n");
    EXPECT_EQ(out, "[NIL]\n");
}

}  // namespace
}  // namespace vyx::text::test
